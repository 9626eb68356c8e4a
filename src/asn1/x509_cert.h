#pragma once

#include "common/bytes.h"
#include "common/digest.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A certificate signature algorithm the system can check, in the terms of OpenSSL's EVP interface:
// the key's signature scheme and the digest the signed bytes are hashed with. The bytes handed to the
// check are the message itself (for a certificate, its `tbs`); OpenSSL hashes them.
struct SignatureAlgorithm {
  enum class Scheme { rsaPkcs1v15, ecdsa };
  Scheme scheme;
  DigestAlgorithm digest;

  bool operator==(const SignatureAlgorithm &) const = default;
};

// The named bits of the keyUsage extension (RFC 5280, 4.2.1.3), by bit number.
enum class KeyUsage {
  digitalSignature = 0,
  nonRepudiation = 1, // contentCommitment
  keyEncipherment = 2,
  dataEncipherment = 3,
  keyAgreement = 4,
  keyCertSign = 5,
  cRLSign = 6,
  encipherOnly = 7,
  decipherOnly = 8,
};

// A parsed X.509 certificate (RFC 5280). A plain value: equality and hashing use `der` alone. Every
// field is a copy, so the value does not depend on the buffer it was read from.
struct X509Cert {
  Bytes der;                      // the complete encoding as received
  Bytes tbs;                      // TBSCertificate, complete encoding (the bytes the issuer signed)
  std::string signatureAlgorithm; // dotted OID of the outer signatureAlgorithm
  Bytes signature;                // signatureValue contents without the unused-bits octet
  Bytes serialMagnitude;          // serialNumber contents as stored (a leading 0x00 stays)
  Bytes issuerRaw;                // issuer Name, complete encoding
  Bytes subjectRaw;               // subject Name, complete encoding
  Bytes publicKeyInfo;            // SubjectPublicKeyInfo, complete encoding
  Bytes publicKeyBits;            // subjectPublicKey contents without the unused-bits octet
  std::map<std::string, Bytes, std::less<>> extensions; // extension OID -> extnValue contents; of a
                                                        // duplicated extension the later one

  // Parses a complete certificate encoding, every field checked for its identifier; trailing bytes are
  // not allowed. Throws DER::DERError.
  explicit X509Cert(BytesView der);

  // One certificate, or the readable certificates of a certs-only PKCS #7 bundle, in order. Never
  // fails: unreadable input gives an empty list. PEM text is not recognised.
  static std::vector<X509Cert> parseBundle(BytesView data);

  // The checkable algorithm of a signature algorithm OID: PKCS #1 v1.5 with SHA-1/256/384/512 and
  // ECDSA with SHA-256/384/512. Anything else (PSS, SHA-224, EdDSA) gives nothing.
  static std::optional<SignatureAlgorithm> algorithm(std::string_view oid);

  // Whether the keyUsage extension has `usage` set; false when the extension is absent or its value is
  // not one BIT STRING. Other extensions play no part, however damaged or duplicated they are.
  bool hasKeyUsage(KeyUsage usage) const;

  // The http(s) addresses of the Authority Information Access entries with access method `method`
  // (OID::accessOCSP or OID::accessCAIssuers), in extension order. Never fails.
  std::vector<std::string> accessLocations(std::string_view method) const;

  // The http(s) addresses of the CRL distribution points' full names, in order. Never fails.
  std::vector<std::string> crlLocations() const;

  bool operator==(const X509Cert &other) const { return der == other.der; }
};

template <> struct std::hash<X509Cert> {
  std::size_t operator()(const X509Cert &cert) const noexcept {
    return std::hash<std::string_view>()(asText(cert.der));
  }
};
