#pragma once

#include "der.h"

#include <optional>

// The fields of a certificate (RFC 5280, 4.1) read in schema order, each checked for its identifier,
// as views into the encoding they were read from; they live as long as that buffer. This is the one
// reader of the certificate's structure: everything else that needs a field of a certificate
// (X509Cert, CertificateFields, the validity reader) takes it from here. Every failure is DER::DERError.

// TBSCertificate ::= SEQUENCE {
//   version [0] EXPLICIT Version DEFAULT v1, serialNumber CertificateSerialNumber,
//   signature AlgorithmIdentifier, issuer Name, validity Validity, subject Name,
//   subjectPublicKeyInfo SubjectPublicKeyInfo,
//   issuerUniqueID [1] IMPLICIT UniqueIdentifier OPTIONAL,
//   subjectUniqueID [2] IMPLICIT UniqueIdentifier OPTIONAL,
//   extensions [3] EXPLICIT Extensions OPTIONAL }
struct TbsCertificate {
  BytesView raw;                            // complete encoding: the bytes the issuer signed
  std::optional<DER::View> version;         // INTEGER inside the [0] wrapper; absent for version 1
  DER::View serialNumber;                   // INTEGER
  DER::View signature;                      // AlgorithmIdentifier SEQUENCE
  DER::View issuer;                         // Name SEQUENCE
  DER::View validity;                       // Validity SEQUENCE
  DER::View subject;                        // Name SEQUENCE
  DER::View subjectPublicKeyInfo;           // SEQUENCE
  std::optional<DER::View> issuerUniqueID;  // [1] primitive (BIT STRING contents)
  std::optional<DER::View> subjectUniqueID; // [2] primitive
  std::optional<DER::View> extensions;      // Extensions SEQUENCE inside the [3] wrapper

  // Reads exactly one TBSCertificate spanning `encoding`; no field may follow the extensions.
  static TbsCertificate read(BytesView encoding);
};

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, signatureAlgorithm AlgorithmIdentifier,
//                            signatureValue BIT STRING }
struct CertificateElements {
  TbsCertificate tbs;
  DER::View signatureAlgorithm; // AlgorithmIdentifier SEQUENCE
  DER::View signatureValue;     // BIT STRING

  // Reads exactly one Certificate spanning `der`; trailing bytes are an error.
  static CertificateElements read(BytesView der);
};
