/*
 * Raises a signed PDF's validation level by appending updates to it. The last signature's contents
 * are decoded from the file and trimmed to their CMS structure, whose signer and time-stamp
 * authority certificates drive the collection of validation data. That data is appended as a
 * security store, and for the archive level a document time-stamp follows, so that its hash covers
 * the store as well. What could not be collected lowers the reported level instead of stopping the
 * work.
 */
#include "sign/pdf_ltv.h"

#include "asn1/cms_inspect.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "pdf/pdf_parser.h"
#include "sign/pdf_ltv_updates.h"

#include <optional>

namespace {

constexpr std::string_view kByteRangeKey = "/ByteRange";

SigningError byteRangeUnusable() { return SigningError(localizedFormat("core_pdf_parse_failed", {"ByteRange"})); }

// The position of the last `/ByteRange` in the file; the newest signature is written last.
std::optional<std::size_t> lastByteRange(BytesView data) {
  if (data.size() < kByteRangeKey.size()) return std::nullopt;
  // The decrement in the condition makes the first position tried the last one where the key fits:
  // in 12 bytes the 10-byte key is first compared at 2, and finally at 0.
  for (std::size_t at = data.size() - kByteRangeKey.size() + 1; at-- > 0;)
    if (data[at] == '/' && asText(data.subspan(at, kByteRangeKey.size())) == kByteRangeKey) return at;
  return std::nullopt;
}

std::optional<std::uint8_t> hexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

} // namespace

namespace PdfLtv {

Bytes lastSignatureContents(BytesView data) {
  const auto at = lastByteRange(data);
  if (!at) throw byteRangeUnusable();
  std::vector<std::int64_t> numbers;
  try {
    PdfParser parser(data, *at + kByteRangeKey.size());
    const PdfObject range = parser.object();
    const auto *items = range.asArray();
    if (!items) throw byteRangeUnusable();
    // Items that are not integers are skipped, so an array containing one passes the count check
    // only if four integers remain.
    for (const auto &item : *items)
      if (const auto value = item.intValue()) numbers.push_back(*value);
  } catch (const PdfSyntaxError &) {
    throw byteRangeUnusable();
  }
  if (numbers.size() != 4) throw byteRangeUnusable();
  const std::int64_t a = numbers[1], b = numbers[2];
  // These bounds keep the subtraction and the subspan below inside the file; a gap of a single
  // byte passes and yields empty contents.
  if (a < 0 || a >= b || b > static_cast<std::int64_t>(data.size())) throw byteRangeUnusable();

  // The hexadecimal digits between `<` at a and `>` at b - 1.
  const auto first = static_cast<std::size_t>(a) + 1, end = static_cast<std::size_t>(b) - 1;
  const BytesView digits = first < end ? data.subspan(first, end - first) : BytesView();
  Bytes out;
  out.reserve(digits.size() / 2);
  // Decoding stops at the first pair that is not hexadecimal, and an odd last digit is dropped.
  // With a = 10 and b = 16 the digits are bytes 11 to 14, giving two bytes.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const auto high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
    if (!high || !low) break;
    out.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
  }
  return out;
}

// Reads only the outer tag and length to find where the SEQUENCE ends. The bytes 30 82 01 0A
// announce two length octets with the value 266, so 270 bytes are kept. The indefinite form 80 has
// no length octets and is rejected, as are lengths of more than four octets or beyond the input.
Bytes trimmedDER(BytesView bytes) {
  if (bytes.size() < 3 || bytes[0] != 0x30) throw DER::DERError(DER::DERError::malformed);
  std::size_t total = 0;
  if (bytes[1] < 0x80) {
    total = std::size_t{bytes[1]} + 2;
  } else {
    const std::size_t octets = bytes[1] & 0x7F;
    if (octets < 1 || octets > 4 || bytes.size() < octets + 2) throw DER::DERError(DER::DERError::malformed);
    std::size_t length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = length << 8 | bytes[2 + i];
    total = length + octets + 2;
  }
  if (bytes.size() < total) throw DER::DERError(DER::DERError::malformed);
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(total));
}

std::string vriKey(BytesView contents) { return hexUpper(digest(DigestAlgorithm::sha1, contents)); }

// The parameter hides the function of the same name here, so the caller computes the key
// beforehand.
Bytes addDSS(BytesView data, const std::string &vriKey, const DssContent &content) {
  return Updates::joined(data, Updates::dss(data, vriKey, content));
}

Bytes addDocumentTimestamp(BytesView data, const TimestampClient::Source &timestamp) {
  auto placeholder = Updates::timestampPlaceholder(data);
  return Updates::sealed(Updates::joined(data, placeholder.update), placeholder.byteRange, timestamp);
}

std::size_t usualGrowth(bool archive) {
  return Updates::kDssUpdateRoom + (archive ? Updates::kTimestampUpdateRoom : 0);
}

Result add(Bytes data, bool archive, const ValidationData::Network &network, const TimestampClient::Source &timestamp) {
  // Both forms are needed: the CMS functions get the trimmed structure, while the VRI key is
  // hashed over the contents with their padding.
  const Bytes contents = lastSignatureContents(data);
  const Bytes cms = trimmedDER(contents);
  std::vector<X509Cert> certificates = CMSInspect::certificates(cms);
  const auto signer = CMSInspect::signerCertificate(cms, certificates);
  if (!signer) throw SigningError(localizedFormat("core_ltv_signer_cert_missing"));

  // The signer's chain is looked for among the signature's own certificates only; the time-stamp
  // token's join the pool for the time-stamp authority's chain.
  ValidationData validation(network, std::move(certificates));
  validation.collect(*signer, localizedFormat("core_ltv_role_signer"));
  std::vector<std::string> notes;
  const auto token = CMSInspect::signatureTimestampToken(cms);
  if (!token) {
    notes.push_back(localizedFormat("core_ltv_no_signature_timestamp"));
  } else {
    const auto tsaCertificates = CMSInspect::certificates(*token);
    if (const auto tsa = CMSInspect::signerCertificate(*token, tsaCertificates)) {
      validation.addToPool(tsaCertificates);
      validation.collect(*tsa, localizedFormat("core_ltv_role_timestamp"));
    } else {
      notes.push_back(localizedFormat("core_ltv_tsa_cert_missing"));
    }
  }
  Result result{.data = {},
                .level = {},
                .certificateCount = validation.certificates().size(),
                .ocspCount = validation.ocspResponses().size(),
                .crlCount = validation.crls().size(),
                .missing = validation.missing()};
  // The notes join the list before the level is chosen, so a time-stamp whose authority
  // certificate is not found also rules out B-LT.
  result.missing.insert(result.missing.end(), notes.begin(), notes.end());

  const Bytes dss =
      Updates::dss(data, vriKey(contents), {validation.certificates(), validation.ocspResponses(), validation.crls()});
  // Room for the time-stamp update as well, so that a file without spare capacity moves only once.
  data.reserve(data.size() + dss.size() + (archive ? Updates::kTimestampUpdateRoom : 0));
  Updates::append(data, dss);
  // Without a signature time-stamp the level is B-B, whatever was collected; with one, a single
  // missing item gives B-T.
  result.level = !token ? "B-B" : result.missing.empty() ? "B-LT" : "B-T";
  if (archive) {
    // The placeholder is computed from the data with the store already appended, and its update is
    // appended before sealing, because the byte range describes exactly that joined file.
    auto placeholder = Updates::timestampPlaceholder(data);
    Updates::append(data, placeholder.update);
    data = Updates::sealed(std::move(data), placeholder.byteRange, timestamp);
    // A document time-stamp lifts only a complete B-LT. A B-T file still receives one, but keeps
    // its level and gains a note saying so.
    if (result.level == "B-LT")
      result.level = "B-LTA";
    else
      result.missing.push_back(localizedFormat("core_ltv_doc_timestamp_incomplete", {result.level}));
  }
  result.data = std::move(data);
  return result;
}

} // namespace PdfLtv
