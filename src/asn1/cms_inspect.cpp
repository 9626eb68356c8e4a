#include "cms_inspect.h"

#include "oids.h"

#include <algorithm>

namespace CMSInspect {

namespace {

constexpr std::size_t kMinContentInfoElements = 2;
constexpr std::size_t kMinSignerInfoElements = 2;
constexpr std::size_t kMinAttributeElements = 2;

BytesView withoutLeadingZeros(BytesView bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  return bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
}

const DER::View *firstWithTag(const std::vector<DER::View> &elements, std::uint8_t tag) {
  const auto found = std::find_if(elements.begin(), elements.end(), [&](const DER::View &e) { return e.tag == tag; });
  return found == elements.end() ? nullptr : &*found;
}

// The SignedData as a view into `cms`.
DER::View signedDataView(BytesView cms) {
  const auto contentInfo = DER::parseAllViews(DER::parseView(cms).content);
  if (contentInfo.size() < kMinContentInfoElements) throw DER::DERError();
  const auto wrapped = DER::parseAllViews(contentInfo[1].content);
  if (wrapped.empty()) throw DER::DERError();
  return wrapped[0];
}

std::optional<DER::View> firstSignerInfoView(BytesView cms) {
  const auto fields = DER::parseAllViews(signedDataView(cms).content);
  const auto signerInfos =
      std::find_if(fields.rbegin(), fields.rend(), [](const DER::View &e) { return e.tag == DER::Tag::set; });
  if (signerInfos == fields.rend()) return std::nullopt;
  const auto infos = DER::parseAllViews(signerInfos->content);
  if (infos.empty()) return std::nullopt;
  return infos[0];
}

} // namespace

DER::Node signedData(BytesView cms) { return DER::Node(signedDataView(cms)); }

std::vector<X509Cert> certificates(BytesView cms) {
  const auto fields = DER::parseAllViews(signedDataView(cms).content);
  const DER::View *certificateSet = firstWithTag(fields, DER::Tag::context0);
  if (!certificateSet) return {};
  std::vector<X509Cert> out;
  for (const DER::View &element : DER::parseAllViews(certificateSet->content)) {
    try {
      out.emplace_back(element.raw);
    } catch (const DER::DERError &) {
      // Other certificate choices and damaged certificates are skipped.
    }
  }
  return out;
}

std::optional<DER::Node> firstSignerInfo(BytesView cms) {
  const auto info = firstSignerInfoView(cms);
  if (!info) return std::nullopt;
  return DER::Node(*info);
}

std::optional<X509Cert> signerCertificate(BytesView cms, const std::vector<X509Cert> &certificates) {
  const auto info = firstSignerInfoView(cms);
  if (!info) return std::nullopt;
  const auto fields = DER::parseAllViews(info->content);
  if (fields.size() < kMinSignerInfoElements) throw DER::DERError();
  if (fields[1].tag != DER::Tag::sequence) return std::nullopt; // subjectKeyIdentifier is not supported
  const auto issuerAndSerial = DER::parseAllViews(fields[1].content);
  if (issuerAndSerial.size() < 2) throw DER::DERError();
  const BytesView issuer = issuerAndSerial[0].raw;
  const BytesView serial = withoutLeadingZeros(issuerAndSerial[1].content);
  for (const X509Cert &certificate : certificates)
    if (std::ranges::equal(issuer, certificate.issuerRaw) &&
        std::ranges::equal(serial, withoutLeadingZeros(certificate.serialMagnitude)))
      return certificate;
  return std::nullopt;
}

std::optional<Bytes> signatureTimestampToken(BytesView cms) {
  const auto info = firstSignerInfoView(cms);
  if (!info) return std::nullopt;
  const auto fields = DER::parseAllViews(info->content);
  const DER::View *unsignedAttributes = firstWithTag(fields, DER::Tag::context1);
  if (!unsignedAttributes) return std::nullopt;
  for (const DER::View &attribute : DER::parseAllViews(unsignedAttributes->content)) {
    const auto parts = DER::parseAllViews(attribute.content);
    if (parts.size() < kMinAttributeElements) throw DER::DERError();
    if (parts[0].oidString() != OID::signatureTimeStampToken) continue;
    const auto values = DER::parseAllViews(parts[1].content);
    if (values.empty()) throw DER::DERError(); // an attribute has at least one value
    return Bytes(values[0].raw.begin(), values[0].raw.end());
  }
  return std::nullopt;
}

} // namespace CMSInspect
