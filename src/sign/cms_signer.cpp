/*
 * Assembles a detached CMS signature in DER around a hash that a callback signs. sign puts the
 * hashes of the certificate and the content into the signed attributes, has signHash sign the hash
 * of that set, and wraps the result in SignerInfo, SignedData and ContentInfo. The time-stamp is
 * requested after the signature has its final form, because it covers those exact bytes. ecdsaDER,
 * which relies on isDERECDSA, also serves the verifier.
 */
#include "cms_signer.h"

#include "asn1/certificate_fields.h"
#include "asn1/der.h"
#include "asn1/oids.h"
#include "common/digest.h"
#include "common/errors.h"
#include "common/localized.h"
#include "timestamp_client.h"

namespace CMSSigner {

namespace {

// The shortest form is a 2-byte SEQUENCE header and two INTEGERs of 3 bytes each (tag, length, one
// content byte): 2 + 3 + 3 = 8.
constexpr std::size_t kMinDERECDSASize = 8;

Bytes attribute(std::string_view type, BytesView value) { return DER::sequence({DER::oid(type), DER::set({value})}); }

Bytes octetString(BytesView bytes) { return DER::tlv(DER::Tag::octetString, bytes); }

// The signed attributes as a DER SET OF, in ascending encoding order: content type, signing time,
// message digest, signing certificate v2 (RFC 5035, ESSCertIDv2 with the default SHA-256 and
// without issuerSerial).
Bytes signedAttributes(const Request &request, BytesView certificateHash, BytesView contentHash) {
  // SHA-256 is not named here, since DER leaves out a field that has its default value.
  const Bytes essCertIDv2 = DER::sequence({octetString(certificateHash)});
  // The inner sequence is the list of certificate identifiers, here with one entry; the outer one
  // is the attribute value itself.
  const Bytes signingCertificateV2 = DER::sequence({DER::sequence({essCertIDv2})});
  return DER::set({
      attribute(OID::contentType, DER::oid(OID::data)),
      attribute(OID::signingTime, DER::utcTime(request.signingTime)),
      attribute(OID::messageDigest, octetString(contentHash)),
      attribute(OID::signingCertificateV2, signingCertificateV2),
  });
}

// The parameters differ by key type: RSA carries an explicit NULL, ECDSA has none at all.
Bytes signatureAlgorithm(bool isEC) {
  if (isEC) return DER::sequence({DER::oid(OID::ecdsaWithSHA256)});
  return DER::sequence({DER::oid(OID::sha256WithRSA), DER::null});
}

// The unsigned attributes with a signature time-stamp over `signature`, or nothing when no token
// could be had; the outcome says which.
std::optional<Bytes> timestampAttributes(BytesView signature, TimestampOutcome &outcome) {
  // Set before the attempt, so a failed request still shows as requested, with `added` untouched
  // and `error` filled in.
  outcome.requested = true;
  try {
    const Bytes token = TimestampClient::request(sha256(signature));
    outcome.added = true;
    return DER::tlv(DER::Tag::context1, attribute(OID::signatureTimeStampToken, token));
  } catch (const std::exception &error) {
    outcome.error = TimestampClient::reason(error); // the signature stands without a time-stamp
    return std::nullopt;
  }
}

} // namespace

Bytes sign(const Request &request) {
  const CertificateFields fields(request.certificateDER);
  const Bytes certificateHash = sha256(request.certificateDER);
  Digest contentDigest(DigestAlgorithm::sha256);
  // Pieces are hashed in order as one stream, so the two ranges of a PDF give the digest of their
  // concatenation.
  for (BytesView piece : request.content) contentDigest.update(piece);
  const Bytes contentHash = contentDigest.finish();

  const Bytes attributeSet = signedAttributes(request, certificateHash, contentHash);
  // The same attributes are needed under two tags: CMS signs them as a SET but stores them as [0].
  // Only the tag may differ; if the contents did, a verifier that restores the SET tag would
  // compute another hash.
  const Bytes signedAttrs = DER::tlv(DER::Tag::context0, DER::parse(attributeSet).content());
  Bytes signature = request.signHash(sha256(attributeSet));
  // Must come before the time-stamp and the SignerInfo, which both use the converted bytes.
  if (request.isEC) signature = ecdsaDER(signature);

  // The order is fixed by the SignerInfo syntax, and version 1 goes with naming the signer by
  // issuer and serial number. Unsigned attributes come last, so they can simply be appended below.
  std::vector<Bytes> signerInfo = {
      DER::integer(1),
      DER::sequence({fields.issuerRaw, fields.serialRaw}), // IssuerAndSerialNumber
      DER::sequence({DER::oid(OID::sha256)}),
      signedAttrs,
      signatureAlgorithm(request.isEC),
      octetString(signature),
  };
  if (request.timestamp) {
    // Stands in when the caller passed no outcome, so timestampAttributes can write without a null
    // check.
    TimestampOutcome ignored;
    TimestampOutcome &outcome = request.timestampOutcome ? *request.timestampOutcome : ignored;
    if (auto unsignedAttrs = timestampAttributes(signature, outcome)) signerInfo.push_back(std::move(*unsignedAttrs));
  }

  const Bytes signedData = DER::sequence({
      DER::integer(1),
      DER::set({DER::sequence({DER::oid(OID::sha256)})}),
      DER::sequence({DER::oid(OID::data)}), // detached: no eContent
      DER::tlv(DER::Tag::context0, request.certificateDER),
      DER::set({DER::sequence(signerInfo)}),
  });
  return DER::sequence({DER::oid(OID::signedData), DER::tlv(DER::Tag::context0, signedData)});
}

bool isDERECDSA(BytesView signature) {
  if (signature.size() < kMinDERECDSASize || signature[0] != DER::Tag::sequence) return false;
  try {
    // Raw r||s can begin with the SEQUENCE byte by chance, so the whole structure is checked and a
    // parse error just means "not DER".
    const auto parts = DER::parseAllViews(DER::parseView(signature).content);
    return parts.size() == 2 && parts[0].tag == DER::Tag::integer && parts[1].tag == DER::Tag::integer &&
           !parts[0].content.empty() && !parts[1].content.empty();
  } catch (const DER::DERError &) {
    return false;
  }
}

Bytes ecdsaDER(BytesView signature) {
  // DER is tested first because its length can be even as well; a 70-byte DER signature would
  // otherwise be cut into two halves.
  if (isDERECDSA(signature)) return Bytes(signature.begin(), signature.end());
  if (signature.empty() || signature.size() % 2 != 0)
    throw SigningError(localizedFormat("core_cms_ecdsa_decode_failed", {std::to_string(signature.size())}));
  const std::size_t half = signature.size() / 2;
  // For 64 raw bytes, r is bytes 0 to 31 and s is bytes 32 to 63.
  return DER::sequence({DER::unsignedInteger(signature.first(half)), DER::unsignedInteger(signature.last(half))});
}

} // namespace CMSSigner
