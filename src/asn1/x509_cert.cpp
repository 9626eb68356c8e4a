#include "x509_cert.h"

#include "cms_inspect.h"
#include "common/utf8.h"
#include "der_cursor.h"
#include "oids.h"
#include "tbs_certificate.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

namespace Tag = DER::Tag;

Bytes copy(BytesView bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Contents of a BIT STRING without its unused-bits octet.
Bytes bitStringBits(const DER::View &bitString) {
  return bitString.content.empty() ? Bytes() : copy(bitString.content.subspan(1));
}

// Dotted text of an OBJECT IDENTIFIER; an empty one is malformed.
std::string oidText(const DER::View &oid) {
  auto text = oid.oidString();
  if (!text) throw DER::DERError();
  return std::move(*text);
}

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
std::string algorithmOid(const DER::View &identifier) {
  return oidText(DER::Cursor(identifier.content).read(Tag::oid));
}

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
DER::View subjectPublicKey(const DER::View &keyInfo) {
  DER::Cursor fields(keyInfo.content);
  fields.read(Tag::sequence);
  const DER::View key = fields.read(Tag::bitString);
  fields.finish();
  return key;
}

// Extension OID -> extnValue contents of an Extensions SEQUENCE; a later duplicate replaces an earlier one.
// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
std::map<std::string, Bytes, std::less<>> readExtensions(const DER::View &list) {
  std::map<std::string, Bytes, std::less<>> extensions;
  DER::Cursor items(list.content);
  while (!items.empty()) {
    DER::Cursor extension(items.read(Tag::sequence).content);
    const DER::View id = extension.read(Tag::oid);
    extension.optional(Tag::boolean);
    const DER::View value = extension.read(Tag::octetString);
    extension.finish();
    extensions[oidText(id)] = copy(value.content);
  }
  return extensions;
}

// The text of a GeneralName uniformResourceIdentifier when it is an http or https address.
std::optional<std::string> webAddress(const DER::View &name) {
  if (name.tag != Tag::uri) return std::nullopt;
  std::string text = utf8Text(name.content);
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
  return text;
}

} // namespace

X509Cert::X509Cert(BytesView input) : der(copy(input)) {
  const CertificateElements certificate = CertificateElements::read(input);
  const TbsCertificate &fields = certificate.tbs;
  tbs = copy(fields.raw);
  signatureAlgorithm = algorithmOid(certificate.signatureAlgorithm);
  signature = bitStringBits(certificate.signatureValue);
  serialMagnitude = copy(fields.serialNumber.content);
  issuerRaw = copy(fields.issuer.raw);
  subjectRaw = copy(fields.subject.raw);
  publicKeyInfo = copy(fields.subjectPublicKeyInfo.raw);
  publicKeyBits = bitStringBits(subjectPublicKey(fields.subjectPublicKeyInfo));
  if (fields.extensions) extensions = readExtensions(*fields.extensions);
}

std::vector<X509Cert> X509Cert::parseBundle(BytesView data) {
  try {
    return {X509Cert(data)};
  } catch (const DER::DERError &) {
    // Not one certificate: try a certs-only bundle below.
  }
  try {
    return CMSInspect::certificates(data);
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

bool X509Cert::hasKeyUsage(KeyUsage usage) const {
  const auto extension = extensions.find(OID::keyUsage);
  if (extension == extensions.end()) return false;
  BytesView bits;
  try {
    bits = DER::parseView(extension->second, Tag::bitString).content;
  } catch (const DER::DERError &) {
    return false;
  }
  // BIT STRING contents: the count of unused bits in the last octet, then the bits, bit 0 the most
  // significant bit of the first octet. Bits past the end are zero (DER drops trailing zero bits).
  constexpr std::uint8_t kMaxUnusedBits = 7;
  if (bits.empty() || bits[0] > kMaxUnusedBits) return false;
  const std::size_t unused = bits[0];
  bits = bits.subspan(1);
  const auto bit = static_cast<std::size_t>(usage);
  if (bits.size() * 8 < unused || bit >= bits.size() * 8 - unused) return false;
  return (bits[bit / 8] & (0x80u >> (bit % 8))) != 0;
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
