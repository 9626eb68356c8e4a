#include "signature_verifier.h"

#include "cms_signer.h"
#include "signer_algorithm.h"

#include "asn1/cms_inspect.h"
#include "asn1/oids.h"
#include "asn1/signed_data.h"
#include "common/digest.h"
#include "common/errors.h"
#include "common/localized.h"

#include <algorithm>

// The CMS core of the verifier (RFC 5652, 5.4 and 5.6): the first SignerInfo's signature over its
// signed attributes, or over the content itself when it has none, and the message digest that binds
// the attributes to the content.
namespace SignatureVerifier {

namespace {

constexpr std::string_view kEcdsaArc = "1.2.840.10045";

// The OID of an AlgorithmIdentifier and its parameters; a missing OID is empty text.
struct Identifier {
  std::string oid;
  std::optional<DER::View> parameters;
};

Identifier readIdentifier(const DER::View &algorithm) {
  const std::vector<DER::View> fields = DER::parseAllViews(algorithm.content);
  if (fields.empty()) throw DER::DERError(DER::DERError::malformed);
  Identifier identifier{fields[0].oidString().value_or(""), std::nullopt};
  if (fields.size() > 1) identifier.parameters = fields[1];
  return identifier;
}

Bytes contentDigest(DigestAlgorithm algorithm, std::span<const BytesView> content) {
  Digest digest(algorithm);
  for (const BytesView piece : content) digest.update(piece);
  return digest.finish();
}

// Reads the signed attributes in order: the signing time into `result`, and whether the message digest
// matches the content. A later message-digest attribute overrides an earlier one; none at all means
// the attributes do not bind the content.
bool readSignedAttributes(Result &result, const DER::View &signedAttrs, BytesView expectedDigest) {
  bool matches = false;
  for (const DER::View &attribute : DER::parseAllViews(signedAttrs.content)) {
    // Attribute ::= SEQUENCE { attrType OBJECT IDENTIFIER, attrValues SET OF AttributeValue }
    const std::vector<DER::View> fields = DER::parseAllViews(attribute.content);
    if (fields.empty()) continue;
    const auto type = fields[0].oidString();
    if (type != OID::messageDigest && type != OID::signingTime) continue;
    if (fields.size() < 2) throw DER::DERError(DER::DERError::malformed);
    const std::vector<DER::View> values = DER::parseAllViews(fields[1].content);
    if (values.empty()) throw DER::DERError(DER::DERError::malformed);
    if (type == OID::messageDigest)
      matches = values[0].tag == DER::Tag::octetString && std::ranges::equal(values[0].content, expectedDigest);
    else
      result.signingTime = asn1Time(values[0]);
  }
  return matches;
}

} // namespace

std::vector<DER::View> signerInfos(BytesView cms) {
  return DER::parseAllViews(CMS::SignedData::read(cms).signerInfos.content);
}

void fill(Result &result, BytesView cms, std::span<const BytesView> content) {
  const std::vector<X509Cert> certificates = CMSInspect::certificates(cms);
  const std::vector<DER::View> infos = signerInfos(cms);
  if (infos.empty()) throw SigningError(localizedFormat("core_verify_cert_unreadable"));
  const auto signer = CMSInspect::signerCertificate(cms, certificates);
  if (!signer) throw SigningError(localizedFormat("core_verify_cert_unreadable"));

  const CMS::SignerInfo info = CMS::SignerInfo::read(infos.front());
  const std::string digestOid = readIdentifier(info.digestAlgorithm).oid;
  const Identifier signatureAlgorithm = readIdentifier(info.signatureAlgorithm);

  bool contentMatches = true;
  Bytes signedAttributes;
  std::vector<BytesView> signedBytes(content.begin(), content.end());
  if (info.signedAttrs) {
    // The signature covers the attributes' DER encoding with the SET OF tag in place of the implicit [0].
    signedAttributes.assign(info.signedAttrs->raw.begin(), info.signedAttrs->raw.end());
    signedAttributes[0] = DER::Tag::set;
    signedBytes = {signedAttributes};
    contentMatches =
        readSignedAttributes(result, *info.signedAttrs, contentDigest(SignerAlgorithm::digestOf(digestOid), content));
  }

  Bytes signature(info.signature.content.begin(), info.signature.content.end());
  if (signatureAlgorithm.oid.starts_with(kEcdsaArc)) signature = CMSSigner::ecdsaDER(signature);

  const auto algorithm = SignerAlgorithm::select(signatureAlgorithm.oid, signatureAlgorithm.parameters, digestOid);
  if (!algorithm) throw SigningError(signatureAlgorithm.oid);
  const auto outcome = SignerAlgorithm::verify(*algorithm, signer->publicKeyInfo, signedBytes, signature);
  if (outcome == SignerAlgorithm::Outcome::keyUnreadable) throw SigningError(signatureAlgorithm.oid);

  const bool verified = outcome == SignerAlgorithm::Outcome::verified;
  result.valid = contentMatches && verified;
  if (!contentMatches && verified) result.error = localizedFormat("core_verify_modified_after_signing");
  fillCertificate(result, *signer);
}

} // namespace SignatureVerifier
