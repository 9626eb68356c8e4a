#pragma once

#include "bytes.h"

#include <memory>
#include <string>

// Message digests over OpenSSL's EVP interface.
enum class DigestAlgorithm { sha1, sha256, sha384, sha512 };

// Incremental digest; feed byte ranges in place with `update`, then take `finish` once.
class Digest {
public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(const Digest &) = delete;
  Digest &operator=(const Digest &) = delete;

  Digest &update(BytesView data);
  Bytes finish();

private:
  struct Context;
  std::unique_ptr<Context> context_;
};

Bytes digest(DigestAlgorithm algorithm, BytesView data);
Bytes sha256(BytesView data);

// Lowercase hexadecimal SHA-256 of `data` (64 characters).
std::string hash(BytesView data);
