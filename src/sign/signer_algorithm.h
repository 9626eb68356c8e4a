#pragma once

#include "asn1/der.h"
#include "common/bytes.h"
#include "common/digest.h"

#include <optional>
#include <span>
#include <string_view>

// The signature scheme of a CMS SignerInfo as OpenSSL's EVP interface checks it, and the check itself
// over signed bytes given in pieces (hashed in place, never joined).
namespace SignerAlgorithm {

struct Algorithm {
  enum class Scheme { rsaPkcs1v15, rsaPss, ecdsa };
  Scheme scheme = Scheme::rsaPkcs1v15;
  DigestAlgorithm digest = DigestAlgorithm::sha256;
  // RSASSA-PSS only (RFC 4055, 3.1): the mask generation digest and the salt length.
  DigestAlgorithm maskDigest = DigestAlgorithm::sha1;
  int saltLength = 0;
};

// The digest of a digest algorithm OID: SHA-384, SHA-512 and SHA-1 by their OIDs, SHA-256 for every
// other OID (SHA-256's own included).
DigestAlgorithm digestOf(std::string_view oid);

// The scheme of a SignerInfo's signature algorithm OID and parameters with its digestAlgorithm OID:
// the combined PKCS #1 v1.5 and ECDSA OIDs by themselves; rsaEncryption and id-ecPublicKey with a
// SHA-1/256/384/512 digest OID; id-RSASSA-PSS by its parameters (RFC 4055), whatever the digest OID.
// Nothing for anything else, including PSS parameters naming another digest, mask or trailer. Throws
// DER::DERError for PSS parameters that are not a well-formed RSASSA-PSS-params.
std::optional<Algorithm> select(std::string_view signatureOid, const std::optional<DER::View> &parameters,
                                std::string_view digestOid);

enum class Outcome { verified, notVerified, keyUnreadable };

// Checks `signature` over the concatenation of `message` with the key of `publicKeyInfo` (a complete
// SubjectPublicKeyInfo). ECDSA signatures are in DER form. Never throws for bad input: a key that
// cannot be read is `keyUnreadable`; a key of the wrong type or a bad signature is `notVerified`.
Outcome verify(const Algorithm &algorithm, BytesView publicKeyInfo, std::span<const BytesView> message,
               BytesView signature);

} // namespace SignerAlgorithm
