#include "update_verification.h"

#include "common/digest.h"
#include "common/encoding.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace UpdateVerification {

namespace {

// The package is read in pieces of this size, never whole.
constexpr std::size_t kReadChunkBytes = 1024 * 1024;
// A PEM public key is well under a kilobyte or two; a larger file is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO *bio) const { BIO_free(bio); }
};

// The raw SHA-256 of the file, read chunk by chunk; a read error ends the reading as the end would.
std::optional<Bytes> fileSHA256(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Digest digest(DigestAlgorithm::sha256);
  std::vector<char> chunk(kReadChunkBytes);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(chunk.data());
    digest.update(BytesView(bytes, static_cast<std::size_t>(in.gcount())));
    if (in.eof()) break;
  }
  return digest.finish();
}

std::unique_ptr<EVP_PKEY, KeyFree> readPublicKey(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::string pem(kMaxKeyFileBytes + 1, '\0');
  in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
  const auto size = static_cast<std::size_t>(in.gcount());
  if (size == 0 || size > kMaxKeyFileBytes) return nullptr;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(size)));
  if (!bio) return nullptr;
  return std::unique_ptr<EVP_PKEY, KeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// The signature is checked over the digest already taken, so the package is read only once.
bool signatureMatches(BytesView digest, BytesView signature, const std::filesystem::path &publicKey) {
  const auto key = readPublicKey(publicKey);
  if (!key || !(EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_is_a(key.get(), "EC"))) return false;
  std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(key.get(), nullptr));
  return context && EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

} // namespace

bool verify(const std::filesystem::path &package, std::string_view sha256, BytesView signature,
            const std::filesystem::path &publicKey) {
  const std::optional<Bytes> digest = fileSHA256(package);
  if (!digest || hexLower(*digest) != sha256) return false;
  const bool signatureValid = signatureMatches(*digest, signature, publicKey);
  ERR_clear_error(); // no stale entries stay in the thread's error queue
  return signatureValid;
}

} // namespace UpdateVerification
