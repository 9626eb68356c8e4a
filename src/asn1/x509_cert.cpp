#include "x509_cert.h"

#include "common/utf8.h"
#include "der.h"
#include "oids.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::size_t kCertificateElements = 3;
constexpr std::size_t kMinTbsFields = 6; // serial, signature, issuer, validity, subject, key info
constexpr std::size_t kMinBundleWrapperElements = 2;

Bytes copy(BytesView bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Contents of a BIT STRING without its unused-bits octet.
Bytes bitStringBits(BytesView content) { return content.empty() ? Bytes() : copy(content.subspan(1)); }

// The TBSCertificate fields after the optional explicit [0] version.
std::vector<DER::View> tbsFields(BytesView tbsContent) {
  auto fields = DER::parseAllViews(tbsContent);
  if (!fields.empty() && fields[0].tag == DER::Tag::context0) fields.erase(fields.begin());
  return fields;
}

// Extension OID -> extnValue contents from the [3] extensions field (RFC 5280 Extension: extnID,
// optional critical, extnValue). Extensions of any other shape are passed over; a parse failure
// is malformed.
std::map<std::string, Bytes, std::less<>> readExtensions(const DER::View &field) {
  std::map<std::string, Bytes, std::less<>> extensions;
  const auto wrapper = DER::parseAllViews(field.content);
  if (wrapper.empty()) throw DER::DERError();
  for (const DER::View &extension : DER::parseAllViews(wrapper[0].content)) {
    const auto parts = DER::parseAllViews(extension.content);
    if (parts.empty()) continue;
    const auto oid = parts.front().oidString();
    if (!oid || parts.back().tag != DER::Tag::octetString) continue;
    extensions[*oid] = copy(parts.back().content);
  }
  return extensions;
}

// The text of a GeneralName uniformResourceIdentifier when it is an http or https address.
std::optional<std::string> webAddress(const DER::View &name) {
  if (name.tag != DER::Tag::uri) return std::nullopt;
  std::string text = utf8Text(name.content);
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
  return text;
}

// Certificates of a certs-only SignedData (RFC 2315 / RFC 5652 ContentInfo); throws on structure.
std::vector<X509Cert> bundleCertificates(BytesView data) {
  const auto contentInfo = DER::parseAllViews(DER::parseView(data).content);
  if (contentInfo.size() < kMinBundleWrapperElements) return {};
  const auto wrapped = DER::parseAllViews(contentInfo[1].content);
  if (wrapped.empty()) return {};
  const auto signedData = DER::parseAllViews(wrapped[0].content);
  const auto certificates = std::find_if(signedData.begin(), signedData.end(),
                                         [](const DER::View &field) { return field.tag == DER::Tag::context0; });
  if (certificates == signedData.end()) return {};
  std::vector<X509Cert> out;
  for (const DER::View &element : DER::parseAllViews(certificates->content)) {
    try {
      out.emplace_back(element.raw);
    } catch (const DER::DERError &) {
      // An unreadable member of the bundle contributes nothing.
    }
  }
  return out;
}

} // namespace

X509Cert::X509Cert(BytesView input) : der(copy(input)) {
  const auto top = DER::parseAllViews(DER::parseView(input).content);
  if (top.size() != kCertificateElements) throw DER::DERError();
  const DER::View &tbsElement = top[0];
  tbs = copy(tbsElement.raw);

  const auto algorithmParts = DER::parseAllViews(top[1].content);
  if (algorithmParts.empty()) throw DER::DERError();
  signatureAlgorithm = algorithmParts[0].oidString().value_or("");
  signature = bitStringBits(top[2].content);

  const auto fields = tbsFields(tbsElement.content);
  if (fields.size() < kMinTbsFields) throw DER::DERError();
  serialMagnitude = copy(fields[0].content);
  issuerRaw = copy(fields[2].raw);
  subjectRaw = copy(fields[4].raw);
  publicKeyInfo = copy(fields[5].raw);

  const auto keyInfo = DER::parseAllViews(fields[5].content);
  if (keyInfo.size() < 2) throw DER::DERError();
  publicKeyBits = bitStringBits(keyInfo[1].content);

  const auto extensionsField = std::find_if(fields.begin(), fields.end(),
                                            [](const DER::View &field) { return field.tag == DER::Tag::context3; });
  if (extensionsField != fields.end()) extensions = readExtensions(*extensionsField);
}

std::vector<X509Cert> X509Cert::parseBundle(BytesView data) {
  try {
    return {X509Cert(data)};
  } catch (const DER::DERError &) {
    // Not one certificate: try a certs-only bundle below.
  }
  try {
    return bundleCertificates(data);
  } catch (const DER::DERError &) {
    return {};
  }
}

std::optional<SignatureAlgorithm> X509Cert::algorithm(std::string_view oid) {
  using Scheme = SignatureAlgorithm::Scheme;
  struct Entry {
    std::string_view oid;
    SignatureAlgorithm algorithm;
  };
  static constexpr std::array<Entry, 7> kAlgorithms = {{
      {OID::sha1WithRSA, {Scheme::rsaPkcs1v15, DigestAlgorithm::sha1}},
      {OID::sha256WithRSA, {Scheme::rsaPkcs1v15, DigestAlgorithm::sha256}},
      {OID::sha384WithRSA, {Scheme::rsaPkcs1v15, DigestAlgorithm::sha384}},
      {OID::sha512WithRSA, {Scheme::rsaPkcs1v15, DigestAlgorithm::sha512}},
      {OID::ecdsaWithSHA256, {Scheme::ecdsa, DigestAlgorithm::sha256}},
      {OID::ecdsaWithSHA384, {Scheme::ecdsa, DigestAlgorithm::sha384}},
      {OID::ecdsaWithSHA512, {Scheme::ecdsa, DigestAlgorithm::sha512}},
  }};
  for (const Entry &entry : kAlgorithms)
    if (entry.oid == oid) return entry.algorithm;
  return std::nullopt;
}

std::vector<std::string> X509Cert::accessLocations(std::string_view method) const {
  const auto extension = extensions.find(OID::authorityInfoAccess);
  if (extension == extensions.end()) return {};
  std::vector<DER::View> descriptions;
  try {
    descriptions = DER::parseAllViews(DER::parseView(extension->second).content);
  } catch (const DER::DERError &) {
    return {};
  }
  std::vector<std::string> out;
  for (const DER::View &description : descriptions) {
    try {
      const auto parts = DER::parseAllViews(description.content);
      if (parts.size() != 2 || parts[0].oidString() != method) continue;
      if (auto address = webAddress(parts[1])) out.push_back(std::move(*address));
    } catch (const DER::DERError &) {
      // An access description that does not parse contributes nothing.
    }
  }
  return out;
}

std::vector<std::string> X509Cert::crlLocations() const {
  const auto extension = extensions.find(OID::crlDistributionPoints);
  if (extension == extensions.end()) return {};
  std::vector<DER::View> points;
  try {
    points = DER::parseAllViews(DER::parseView(extension->second).content);
  } catch (const DER::DERError &) {
    return {};
  }
  const auto firstContext0 = [](const std::vector<DER::View> &elements) -> std::optional<DER::View> {
    for (const DER::View &e : elements)
      if (e.tag == DER::Tag::context0) return e;
    return std::nullopt;
  };
  std::vector<std::string> out;
  for (const DER::View &point : points) {
    try {
      const auto distributionPoint = firstContext0(DER::parseAllViews(point.content));
      if (!distributionPoint) continue;
      const auto fullName = firstContext0(DER::parseAllViews(distributionPoint->content));
      if (!fullName) continue;
      for (const DER::View &name : DER::parseAllViews(fullName->content))
        if (auto address = webAddress(name)) out.push_back(std::move(*address));
    } catch (const DER::DERError &) {
      // A distribution point that does not parse contributes nothing.
    }
  }
  return out;
}
