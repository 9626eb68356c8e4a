#pragma once

#include "common/bytes.h"

#include <functional>
#include <string>

// Signs a 32-byte SHA-256 digest on the card: RSA PKCS #1 v1.5 over the digest's DigestInfo, or
// ECDSA as raw r||s (or already DER). May throw the card layer's errors.
using SignHash = std::function<Bytes(BytesView digest)>;

// What every signer needs from a card: its signing certificate, its key type, the owner's name and
// the operation that signs a digest (it captures the PIN).
struct SignerIdentity {
  Bytes certificateDER;
  bool isEC = false;
  std::string ownerName;
  SignHash signHash;
};
