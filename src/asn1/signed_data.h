#pragma once

#include "der.h"

#include <optional>

// CMS SignedData (RFC 5652) read in schema order, each field checked for its identifier, as views
// into the encoding it was read from; they live as long as that buffer. This is the one place that
// unwraps a ContentInfo: signatures, time-stamp tokens and certs-only bundles are all read here.
// Every failure is DER::DERError.
namespace CMS {

// ContentInfo ::= SEQUENCE { contentType ContentType, content [0] EXPLICIT ANY DEFINED BY contentType }
// SignedData ::= SEQUENCE {
//   version CMSVersion, digestAlgorithms SET OF DigestAlgorithmIdentifier,
//   encapContentInfo EncapsulatedContentInfo,
//   certificates [0] IMPLICIT CertificateSet OPTIONAL,
//   crls [1] IMPLICIT RevocationInfoChoices OPTIONAL,
//   signerInfos SET OF SignerInfo }
struct SignedData {
  DER::View element;                     // the SignedData SEQUENCE itself
  DER::View version;                     // INTEGER
  DER::View digestAlgorithms;            // SET
  DER::View encapContentInfo;            // SEQUENCE
  std::optional<DER::View> certificates; // [0] constructed, holding CertificateChoices
  std::optional<DER::View> crls;         // [1] constructed
  DER::View signerInfos;                 // SET

  // Reads the SignedData inside a ContentInfo spanning all of `contentInfo`. The content type is not
  // checked: callers know what they hold, and certs-only bundles in the wild carry either type.
  static SignedData read(BytesView contentInfo);
};

// EncapsulatedContentInfo ::= SEQUENCE { eContentType ContentType,
//                                        eContent [0] EXPLICIT OCTET STRING OPTIONAL }
struct EncapsulatedContent {
  DER::View type;                   // OBJECT IDENTIFIER
  std::optional<DER::View> content; // the OCTET STRING inside [0]; absent for a detached signature

  static EncapsulatedContent read(const DER::View &encapContentInfo);
};

// SignerInfo ::= SEQUENCE {
//   version CMSVersion,
//   sid SignerIdentifier (issuerAndSerialNumber SEQUENCE | subjectKeyIdentifier [0] IMPLICIT),
//   digestAlgorithm DigestAlgorithmIdentifier, signedAttrs [0] IMPLICIT SignedAttributes OPTIONAL,
//   signatureAlgorithm SignatureAlgorithmIdentifier, signature OCTET STRING,
//   unsignedAttrs [1] IMPLICIT UnsignedAttributes OPTIONAL }
struct SignerInfo {
  DER::View element;                      // the SignerInfo SEQUENCE itself
  DER::View version;                      // INTEGER
  DER::View sid;                          // SEQUENCE or [0] primitive
  DER::View digestAlgorithm;              // SEQUENCE
  std::optional<DER::View> signedAttrs;   // [0] constructed; its `raw` with a SET tag is what was signed
  DER::View signatureAlgorithm;           // SEQUENCE
  DER::View signature;                    // OCTET STRING
  std::optional<DER::View> unsignedAttrs; // [1] constructed

  // Reads `element`, which must be a SignerInfo SEQUENCE.
  static SignerInfo read(const DER::View &element);
};

// The first SignerInfo of a SignedData; nothing when its signerInfos SET is empty.
std::optional<SignerInfo> firstSignerInfo(const SignedData &signedData);

} // namespace CMS
