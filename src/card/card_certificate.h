#pragma once

#include "common/bytes.h"

#include <openssl/types.h>

#include <memory>
#include <optional>
#include <string>

// The signing certificate read from a token: its DER bytes exactly as stored and the same certificate
// as an OpenSSL object. The derived values are computed on each use.
class CardCertificate {
public:
  // Nothing when OpenSSL does not accept `der` as a certificate.
  static std::optional<CardCertificate> parse(Bytes der);

  const Bytes &der() const { return der_; }
  X509 *ref() const { return ref_.get(); }

  // A key-usage extension with nonRepudiation (contentCommitment) set; false when absent or unreadable.
  // Other extensions play no part, however damaged or duplicated.
  bool hasNonRepudiation() const;
  // The issuer's common name; empty when it has none.
  std::string issuerName() const;
  // A short display name of the subject: its common name, else its first organisation or e-mail
  // attribute, else empty.
  std::string subjectSummary() const;
  // The public key's size in bits; 0 when the key cannot be read.
  int keySizeBits() const;
  // An elliptic-curve key over a prime field.
  bool isEC() const;

private:
  CardCertificate(Bytes der, std::shared_ptr<X509> ref) : der_(std::move(der)), ref_(std::move(ref)) {}
  Bytes der_;
  std::shared_ptr<X509> ref_;
};
