/*
 * Checks signatures through OpenSSL's EVP interface. isSignedBy takes the algorithm, signed bytes
 * and signature from the certificate and the key from the issuer, and passes them to verify, which
 * runs verifyWithOpenSSL. Key and context are held by unique_ptr, so early returns release them.
 */
#include "platform_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace PlatformSignature {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

const EVP_MD *evpDigest(DigestAlgorithm digest) {
  switch (digest) {
  case DigestAlgorithm::sha1: return EVP_sha1();
  case DigestAlgorithm::sha256: return EVP_sha256();
  case DigestAlgorithm::sha384: return EVP_sha384();
  case DigestAlgorithm::sha512: return EVP_sha512();
  }
  return nullptr;
}

// EVP takes the signature scheme from the key, so without this check an RSA key could verify under
// an algorithm that names ECDSA.
bool keyMatches(const SignatureAlgorithm &algorithm, const EVP_PKEY *key) {
  switch (algorithm.scheme) {
  case SignatureAlgorithm::Scheme::rsaPkcs1v15: return EVP_PKEY_is_a(key, "RSA") == 1;
  case SignatureAlgorithm::Scheme::ecdsa: return EVP_PKEY_is_a(key, "EC") == 1;
  }
  return false;
}

bool verifyWithOpenSSL(const SignatureAlgorithm &algorithm, BytesView publicKeyInfo, BytesView message,
                       BytesView signature) {
  // d2i_PUBKEY moves this pointer past what it read; comparing it with the end rejects trailing
  // bytes.
  const unsigned char *cursor = publicKeyInfo.data();
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(publicKeyInfo.size())));
  if (!key || cursor != publicKeyInfo.data() + publicKeyInfo.size() || !keyMatches(algorithm, key.get())) return false;
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context) return false;
  // RSA keys default to PKCS #1 v1.5 padding for verification.
  if (EVP_DigestVerifyInit(context.get(), nullptr, evpDigest(algorithm.digest), nullptr, key.get()) != 1) return false;
  // Zero means a mismatch and negative values mean errors; both become false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace

bool verify(const SignatureAlgorithm &algorithm, BytesView publicKeyInfo, BytesView message, BytesView signature) {
  // Stored first, so the queue is cleared after success and failure alike, including entries left
  // by earlier OpenSSL calls on this thread.
  const bool verified = verifyWithOpenSSL(algorithm, publicKeyInfo, message, signature);
  ERR_clear_error(); // no stale entries stay in the per-thread error queue
  return verified;
}

bool isSignedBy(const X509Cert &certificate, const X509Cert &issuer) {
  const auto algorithm = X509Cert::algorithm(certificate.signatureAlgorithm);
  return algorithm && verify(*algorithm, issuer.publicKeyInfo, certificate.tbs, certificate.signature);
}

} // namespace PlatformSignature
