/*
 * Maps the algorithm identifiers of a CMS signer to a scheme with its digests, then checks a
 * signature under that scheme with OpenSSL. Callers run select() first and pass its result to
 * verify(); a combination that select() does not recognise yields nothing instead of a guess. For
 * RSASSA-PSS the digest, mask digest and salt length come from the DER parameters, for the other
 * schemes from the OIDs. verify() wraps the OpenSSL work so that the thread's error queue is
 * emptied whichever outcome is returned.
 */
#include "signer_algorithm.h"

#include "asn1/der_cursor.h"
#include "asn1/x509_cert.h"
#include "common/evp_digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace SignerAlgorithm {

namespace {

namespace Tag = DER::Tag;

constexpr std::string_view kSha1 = "1.3.14.3.2.26";
constexpr std::string_view kSha256 = "2.16.840.1.101.3.4.2.1";
constexpr std::string_view kSha384 = "2.16.840.1.101.3.4.2.2";
constexpr std::string_view kSha512 = "2.16.840.1.101.3.4.2.3";
constexpr std::string_view kRsaEncryption = "1.2.840.113549.1.1.1";
constexpr std::string_view kRsaPss = "1.2.840.113549.1.1.10";
constexpr std::string_view kMgf1 = "1.2.840.113549.1.1.8";
constexpr std::string_view kEcPublicKey = "1.2.840.10045.2.1";

// RSASSA-PSS-params fields are EXPLICIT context tags [0] to [3].
constexpr std::uint8_t kPssHash = 0xA0;
constexpr std::uint8_t kPssMask = 0xA1;
constexpr std::uint8_t kPssSalt = 0xA2;
constexpr std::uint8_t kPssTrailer = 0xA3;
// The defaults of RSASSA-PSS-params: salt length 20, trailer field 1 (0xBC).
constexpr std::int64_t kDefaultSaltLength = 20;
constexpr std::int64_t kTrailerFieldBC = 1;
// No RSA key we accept has room for a longer salt; a larger number is not a real signature.
constexpr std::int64_t kMaxSaltLength = 1024;

// The strict lookup: an unlisted OID gives nothing. select() and the PSS parameters rely on this,
// while digestOf() adds a fallback on top.
std::optional<DigestAlgorithm> knownDigest(std::string_view oid) {
  if (oid == kSha1) return DigestAlgorithm::sha1;
  if (oid == kSha256) return DigestAlgorithm::sha256;
  if (oid == kSha384) return DigestAlgorithm::sha384;
  if (oid == kSha512) return DigestAlgorithm::sha512;
  return std::nullopt;
}

// The digest named by a HashAlgorithm, an AlgorithmIdentifier whose parameters (NULL or absent) carry
// nothing.
std::optional<DigestAlgorithm> hashAlgorithm(BytesView content) {
  // `content` has to be the complete encoding including its SEQUENCE header. An OID without
  // readable text matches no known digest, and the parameters behind the OID are not read.
  DER::Cursor fields(DER::parseView(content, Tag::sequence).content);
  return knownDigest(fields.read(Tag::oid).oidString().value_or(""));
}

// RSASSA-PSS-params ::= SEQUENCE { hashAlgorithm [0] HashAlgorithm DEFAULT sha1,
//   maskGenAlgorithm [1] MaskGenAlgorithm DEFAULT mgf1SHA1, saltLength [2] INTEGER DEFAULT 20,
//   trailerField [3] TrailerField DEFAULT trailerFieldBC }
std::optional<Algorithm> pssAlgorithm(const std::optional<DER::View> &parameters) {
  // Absent parameters are refused, but an empty SEQUENCE is accepted and means all defaults:
  // SHA-1, MGF1 with SHA-1, salt length 20, trailer field 1.
  if (!parameters || parameters->tag != Tag::sequence) return std::nullopt;
  Algorithm algorithm{Algorithm::Scheme::rsaPss, DigestAlgorithm::sha1, DigestAlgorithm::sha1, kDefaultSaltLength};
  DER::Cursor fields(parameters->content);
  // The optional fields are asked for in ascending tag order, the order in which the SEQUENCE
  // lists them; finish() below then insists that nothing is left over.
  if (const auto hash = fields.optional(kPssHash)) {
    // The content of the EXPLICIT tag is itself a whole AlgorithmIdentifier, header included,
    // which is what hashAlgorithm() expects.
    const auto digest = hashAlgorithm(hash->content);
    if (!digest) return std::nullopt;
    algorithm.digest = *digest;
  }
  if (const auto mask = fields.optional(kPssMask)) {
    // MaskGenAlgorithm ::= AlgorithmIdentifier { mgf1, HashAlgorithm }
    DER::Cursor maskFields(DER::parseView(mask->content, Tag::sequence).content);
    if (maskFields.read(Tag::oid).oidString() != kMgf1) return std::nullopt;
    // `raw` and not `content`, because hashAlgorithm() parses the SEQUENCE header itself.
    const auto digest = hashAlgorithm(maskFields.read(Tag::sequence).raw);
    maskFields.finish();
    if (!digest) return std::nullopt;
    algorithm.maskDigest = *digest;
  }
  std::int64_t salt = kDefaultSaltLength;
  if (const auto field = fields.optional(kPssSalt))
    salt = DER::parseView(field->content, Tag::integer).intValue().value_or(-1);
  std::int64_t trailer = kTrailerFieldBC;
  if (const auto field = fields.optional(kPssTrailer))
    trailer = DER::parseView(field->content, Tag::integer).intValue().value_or(-1);
  fields.finish();
  // A salt or trailer too large for an integer was turned into -1 above and is refused here
  // together with real out-of-range values. The upper bound also makes the cast to int below
  // lossless: 32 passes, 1025 does not.
  if (salt < 0 || salt > kMaxSaltLength || trailer != kTrailerFieldBC) return std::nullopt;
  algorithm.saltLength = static_cast<int>(salt);
  return algorithm;
}

// OpenSSL chooses the operation by the key's type, not by our scheme, so a mismatch has to be
// stopped before the check starts. An "RSA-PSS" key is restricted to that padding and therefore
// does not fit PKCS #1 v1.5.
bool keyFits(Algorithm::Scheme scheme, const EVP_PKEY *key) {
  switch (scheme) {
  case Algorithm::Scheme::rsaPkcs1v15: return EVP_PKEY_is_a(key, "RSA") == 1;
  case Algorithm::Scheme::rsaPss: return EVP_PKEY_is_a(key, "RSA") == 1 || EVP_PKEY_is_a(key, "RSA-PSS") == 1;
  case Algorithm::Scheme::ecdsa: return EVP_PKEY_is_a(key, "EC") == 1;
  }
  return false;
}

struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

bool usePss(EVP_PKEY_CTX *context, const Algorithm &algorithm) {
  // The padding mode goes first because OpenSSL accepts the salt length only once PSS is selected.
  // The length is set explicitly, so a signature made with a different salt length does not
  // verify.
  return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(context, algorithm.saltLength) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(context, evpDigest(algorithm.maskDigest)) == 1;
}

Outcome verifyWithOpenSSL(const Algorithm &algorithm, BytesView publicKeyInfo, std::span<const BytesView> message,
                          BytesView signature) {
  const unsigned char *cursor = publicKeyInfo.data();
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(publicKeyInfo.size())));
  // d2i_PUBKEY moves `cursor` past what it consumed. Requiring it to stand at the end refuses a
  // key followed by extra bytes.
  if (!key || cursor != publicKeyInfo.data() + publicKeyInfo.size()) return Outcome::keyUnreadable;
  if (!keyFits(algorithm.scheme, key.get())) return Outcome::notVerified;
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();
  // Filled by EVP_DigestVerifyInit and owned by `context`; it must not be freed separately.
  EVP_PKEY_CTX *keyContext = nullptr;
  if (EVP_DigestVerifyInit(context.get(), &keyContext, evpDigest(algorithm.digest), nullptr, key.get()) != 1)
    return Outcome::notVerified;
  // Has to come after the init call, which creates `keyContext`, and before the final check. PKCS
  // #1 v1.5 needs no such step, being OpenSSL's default padding for RSA keys.
  if (algorithm.scheme == Algorithm::Scheme::rsaPss && !usePss(keyContext, algorithm)) return Outcome::notVerified;
  // Updating piece by piece gives the same digest as hashing the joined bytes, so the two ranges
  // of a PDF need no common buffer; their order matters.
  for (const BytesView piece : message)
    if (EVP_DigestVerifyUpdate(context.get(), piece.data(), piece.size()) != 1) return Outcome::notVerified;
  // Only 1 means a match. 0 (mismatch) and negative values (other errors, such as a malformed
  // ECDSA encoding) both become notVerified.
  return EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1 ? Outcome::verified
                                                                                       : Outcome::notVerified;
}

} // namespace

// The SHA-256 fallback does not influence select(), which calls knownDigest() itself and refuses
// an unknown digest.
DigestAlgorithm digestOf(std::string_view oid) { return knownDigest(oid).value_or(DigestAlgorithm::sha256); }

std::optional<Algorithm> select(std::string_view signatureOid, const std::optional<DER::View> &parameters,
                                std::string_view digestOid) {
  // A combined OID already names its digest, so `digestOid` is not consulted on this path.
  if (const auto combined = X509Cert::algorithm(signatureOid)) {
    const auto scheme = combined->scheme == SignatureAlgorithm::Scheme::ecdsa ? Algorithm::Scheme::ecdsa
                                                                              : Algorithm::Scheme::rsaPkcs1v15;
    return Algorithm{scheme, combined->digest};
  }
  // Decided before `digestOid` is looked up, because an unknown digest there must not reject a PSS
  // signature whose own parameters are sound.
  if (signatureOid == kRsaPss) return pssAlgorithm(parameters);
  const auto digest = knownDigest(digestOid);
  if (!digest) return std::nullopt;
  // The plain key OIDs say nothing about hashing: rsaEncryption with the SHA-384 OID becomes PKCS
  // #1 v1.5 over SHA-384.
  if (signatureOid == kRsaEncryption) return Algorithm{Algorithm::Scheme::rsaPkcs1v15, *digest};
  if (signatureOid == kEcPublicKey) return Algorithm{Algorithm::Scheme::ecdsa, *digest};
  return std::nullopt;
}

Outcome verify(const Algorithm &algorithm, BytesView publicKeyInfo, std::span<const BytesView> message,
               BytesView signature) {
  const Outcome outcome = verifyWithOpenSSL(algorithm, publicKeyInfo, message, signature);
  ERR_clear_error(); // no stale entries stay in the per-thread error queue
  return outcome;
}

} // namespace SignerAlgorithm
