/*
 * Turns a PEM private key into a SignHash callable that signs a finished SHA-256 digest through
 * OpenSSL. fromKeyFile() loads the key once; each call of the result then runs signDigest() and,
 * for an EC key in raw form, rawFromDER(). A Record shared with the test receives the call count
 * and the last digest and signature.
 */
#include "test_signers.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace TestSigners {

namespace {

constexpr std::size_t kP256CoordinateSize = 32;

std::shared_ptr<EVP_PKEY> loadKey(const std::filesystem::path &file) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
  if (!bio) throw std::runtime_error("cannot open " + file.string());
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!key) throw std::runtime_error("cannot read key " + file.string());
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// The DER ECDSA-Sig-Value as r||s, each padded to the P-256 coordinate size.
Bytes rawFromDER(const Bytes &der) {
  const unsigned char *cursor = der.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), ECDSA_SIG_free);
  if (!sig) throw std::runtime_error("bad ECDSA signature");
  Bytes raw(2 * kP256CoordinateSize);
  // The padding keeps leading zeros: an r of 31 significant bytes becomes 00 and those 31, so s
  // still starts at offset 32.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), kP256CoordinateSize);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + kP256CoordinateSize, kP256CoordinateSize);
  return raw;
}

Bytes signDigest(EVP_PKEY *key, BytesView digest) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) throw std::runtime_error("sign init");
  // RSA needs the hash named so that OpenSSL wraps the digest in a DigestInfo; an EC key signs the
  // digest as it is.
  if (EVP_PKEY_is_a(key, "RSA")) {
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1)
      throw std::runtime_error("rsa setup");
  }
  // The call without a buffer gives an upper bound only. A DER ECDSA signature can be shorter,
  // hence the resize after signing.
  std::size_t size = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) != 1)
    throw std::runtime_error("sign size");
  Bytes signature(size);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &size, digest.data(), digest.size()) != 1)
    throw std::runtime_error("sign");
  signature.resize(size);
  return signature;
}

} // namespace

SignHash fromKeyFile(const std::filesystem::path &keyFile, ECForm form, std::shared_ptr<Record> record) {
  std::shared_ptr<EVP_PKEY> key = loadKey(keyFile);
  // The captured shared_ptr keeps the key alive as long as a copy of the callable exists.
  return [key, form, record](BytesView digest) {
    if (digest.size() != 32) throw std::runtime_error("the card expects a SHA-256 digest");
    Bytes signature = signDigest(key.get(), digest);
    if (EVP_PKEY_is_a(key.get(), "EC") && form == ECForm::raw) signature = rawFromDER(signature);
    if (record) {
      ++record->calls;
      record->lastDigest.assign(digest.begin(), digest.end());
      record->lastSignature = signature;
    }
    return signature;
  };
}

} // namespace TestSigners
