/*
 * Computes message digests through OpenSSL: a context is set up for one algorithm, fed piece by
 * piece and finished into a byte vector, and the one-call helpers run on that same path. A failed
 * OpenSSL call becomes an exception.
 */
#include "digest.h"

#include "encoding.h"
#include "evp_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Digest::Context {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

const EVP_MD *evpDigest(DigestAlgorithm algorithm) {
  switch (algorithm) {
  case DigestAlgorithm::sha1: return EVP_sha1();
  case DigestAlgorithm::sha256: return EVP_sha256();
  case DigestAlgorithm::sha384: return EVP_sha384();
  case DigestAlgorithm::sha512: return EVP_sha512();
  }
  throw std::logic_error("unknown digest algorithm");
}

Digest::Digest(DigestAlgorithm algorithm) : context_(std::make_unique<Context>()) {
  // A null context is caught here, as Context keeps whatever EVP_MD_CTX_new returned; on a throw
  // the finished `context_` member still frees it.
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, evpDigest(algorithm), nullptr) != 1)
    throw std::runtime_error("digest initialisation failed");
}

Digest::~Digest() = default;

Digest &Digest::update(BytesView data) {
  if (EVP_DigestUpdate(context_->ctx, data.data(), data.size()) != 1) throw std::runtime_error("digest update failed");
  return *this;
}

Bytes Digest::finish() {
  // Sized for the longest digest, then cut to the reported length, 32 for SHA-256.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1) throw std::runtime_error("digest failed");
  out.resize(length);
  return out;
}

Bytes digest(DigestAlgorithm algorithm, BytesView data) { return Digest(algorithm).update(data).finish(); }

Bytes sha256(BytesView data) { return digest(DigestAlgorithm::sha256, data); }

std::string hash(BytesView data) { return hexLower(sha256(data)); }
