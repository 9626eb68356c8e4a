#pragma once

#include "common/bytes.h"
#include "sign/signer_identity.h"

#include <filesystem>
#include <memory>

// Card stand-ins for the tests: OpenSSL signs the digest it is handed with a key of the test PKI,
// as a card would (RSA PKCS #1 v1.5 over the SHA-256 DigestInfo, ECDSA raw r||s or DER).
namespace TestSigners {

enum class ECForm { raw, der };

// A signHash over the PEM private key `keyFile`. `calls`, when given, counts the calls and keeps the
// last digest.
struct Record {
  int calls = 0;
  Bytes lastDigest;
  Bytes lastSignature;
};
SignHash fromKeyFile(const std::filesystem::path &keyFile, ECForm form = ECForm::raw,
                     std::shared_ptr<Record> record = nullptr);

} // namespace TestSigners
