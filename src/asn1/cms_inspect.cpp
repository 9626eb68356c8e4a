/*
 * Answers questions about a CMS signature by walking its DER. Each call parses the given bytes
 * afresh, so nothing is kept between calls. A caller passes the list from certificates to
 * signerCertificate, which picks the one that the first SignerInfo names; the timestamp lookup
 * uses that same SignerInfo.
 */
#include "cms_inspect.h"

#include "der_cursor.h"
#include "oids.h"
#include "signed_data.h"

#include <algorithm>

namespace CMSInspect {

namespace {

namespace Tag = DER::Tag;

// Returns a view into the same bytes; a number that is all zeros becomes empty, so 00 equals 00
// 00.
BytesView withoutLeadingZeros(BytesView bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  return bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
}

std::optional<CMS::SignerInfo> firstSignerInfoOf(BytesView cms) {
  return CMS::firstSignerInfo(CMS::SignedData::read(cms));
}

} // namespace

DER::Node signedData(BytesView cms) { return DER::Node(CMS::SignedData::read(cms).element); }

std::vector<X509Cert> certificates(BytesView cms) {
  const CMS::SignedData signedData = CMS::SignedData::read(cms);
  if (!signedData.certificates) return {};
  std::vector<X509Cert> out;
  // The try sits inside the loop, so an unreadable certificate costs only itself, while an error
  // in splitting the list reaches the caller.
  for (const DER::View &element : DER::parseAllViews(signedData.certificates->content)) {
    try {
      out.emplace_back(element.raw);
    } catch (const DER::DERError &) {
      // Other certificate choices and damaged certificates are skipped.
    }
  }
  return out;
}

std::optional<DER::Node> firstSignerInfo(BytesView cms) {
  const auto info = firstSignerInfoOf(cms);
  if (!info) return std::nullopt;
  return DER::Node(info->element);
}

std::optional<X509Cert> signerCertificate(BytesView cms, const std::vector<X509Cert> &certificates) {
  const auto info = firstSignerInfoOf(cms);
  if (!info || info->sid.tag != Tag::sequence) return std::nullopt; // subjectKeyIdentifier is not supported
  // IssuerAndSerialNumber ::= SEQUENCE { issuer Name, serialNumber CertificateSerialNumber }
  DER::Cursor issuerAndSerial(info->sid.content);
  // Compared as a whole encoding, tag and length included, so the same name encoded differently
  // does not match.
  const BytesView issuer = issuerAndSerial.read(Tag::sequence).raw;
  const BytesView serial = withoutLeadingZeros(issuerAndSerial.read(Tag::integer).content);
  issuerAndSerial.finish();
  for (const X509Cert &certificate : certificates)
    if (std::ranges::equal(issuer, certificate.issuerRaw) &&
        std::ranges::equal(serial, withoutLeadingZeros(certificate.serialMagnitude)))
      return certificate;
  return std::nullopt;
}

std::optional<Bytes> signatureTimestampToken(BytesView cms) {
  const auto info = firstSignerInfoOf(cms);
  if (!info || !info->unsignedAttrs) return std::nullopt;
  DER::Cursor attributes(info->unsignedAttrs->content);
  while (!attributes.empty()) {
    // Attribute ::= SEQUENCE { attrType OBJECT IDENTIFIER, attrValues SET OF AttributeValue }
    DER::Cursor attribute(attributes.read(Tag::sequence).content);
    const DER::View type = attribute.read(Tag::oid);
    DER::Cursor values(attribute.read(Tag::set).content);
    // Checked before the type, so extra fields are refused even in an attribute that is then
    // skipped.
    attribute.finish();
    if (type.oidString() != OID::signatureTimeStampToken) continue;
    // TimeStampToken ::= ContentInfo; an attribute has at least one value.
    const DER::View token = values.read(Tag::sequence);
    // Copied because the view points into the caller's bytes; later values in the set are not
    // read.
    return Bytes(token.raw.begin(), token.raw.end());
  }
  return std::nullopt;
}

} // namespace CMSInspect
