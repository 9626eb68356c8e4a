/*
 * Locates PDF signatures by searching the raw bytes for their keys, with no cross-reference table
 * or object tree involved, and passes the last one to fill(). A detached CMS takes a shorter path
 * to the same fill(), with the whole original as its content. On both paths the CMS is first
 * re-encoded, because fill() and signerInfos() need definite lengths. The signed content travels
 * as views into the caller's buffer or a mapped file, which therefore has to outlive the fill()
 * call. Each public verify function runs inside guarded(), which turns exceptions into the
 * result's error text.
 */
#include "signature_verifier.h"

#include "mapped_file.h"

#include "asn1/cms_inspect.h"
#include "asn1/der.h"
#include "asn1/x500.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "pdf/pdf_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace SignatureVerifier {

namespace {

constexpr std::string_view kByteRangeKey = "/ByteRange";
// The leading space matters: it keeps the search for an object's start from matching the tail of
// "endobj".
constexpr std::string_view kObjectStart = " obj";
constexpr std::string_view kObjectEnd = "endobj";
constexpr std::string_view kDocumentTimestamp = "/ETSI.RFC3161";
constexpr std::string_view kLongTermData = "/DSS";

// The returned position counts from the start of `bytes`, not from `from`, so callers can use it
// directly as an offset or as the next starting point.
std::optional<std::size_t> findForward(BytesView bytes, std::string_view pattern, std::size_t from) {
  if (from > bytes.size()) return std::nullopt;
  const std::string_view text = asText(bytes);
  const std::size_t found = text.find(pattern, from);
  if (found == std::string_view::npos) return std::nullopt;
  return found;
}

// A /ByteRange inside a dictionary that names the RFC 3161 sub-filter belongs to a document time-stamp
// (ISO 32000-2, 12.8.5), which vouches for the file's existence, not for a signer.
bool insideDocumentTimestamp(BytesView bytes, std::size_t key) {
  // The object is cut out as text, from the nearest " obj" before the key to the first "endobj"
  // after it. When either is missing the answer is false, and the caller counts the key as an
  // ordinary signature.
  const auto start = findBackward(bytes, kObjectStart, key);
  const auto end = findForward(bytes, kObjectEnd, key);
  if (!start || !end) return false;
  const std::string_view object = asText(bytes).substr(*start, *end - *start);
  return object.find(kDocumentTimestamp) != std::string_view::npos;
}

struct SignatureScan {
  int count = 0;
  std::optional<std::size_t> lastKey; // position of the last counted "/ByteRange"
  bool documentTimestamp = false;
};

SignatureScan scanSignatures(BytesView bytes) {
  SignatureScan scan;
  // The step of 10 is the length of "/ByteRange", so the search resumes right behind the key just
  // handled.
  for (auto key = findForward(bytes, kByteRangeKey, 0); key; key = findForward(bytes, kByteRangeKey, *key + 10)) {
    if (insideDocumentTimestamp(bytes, *key)) {
      // Skipped before the count and `lastKey` are touched: a document time-stamp appended after
      // the last signature must not take its place as the one to verify.
      scan.documentTimestamp = true;
      continue;
    }
    ++scan.count;
    scan.lastKey = *key;
  }
  return scan;
}

// The four numbers a, b, c, d of a /ByteRange: the signed bytes are [a, b) and [c, c + d), the
// signature's hexadecimal string fills the gap between them.
struct ByteRange {
  std::size_t a, b, c, d;
};

ByteRange readByteRange(BytesView bytes, std::size_t key) {
  const SigningError unusable(localizedFormat("core_pdf_parse_failed", {"ByteRange"}));
  // Parsing starts right behind the key, so the next object is the key's value.
  PdfParser parser(bytes, key + kByteRangeKey.size());
  const PdfObject object = parser.object();
  const PdfArray *array = object.asArray();
  if (!array) throw unusable;
  std::vector<std::int64_t> numbers;
  for (const PdfObject &element : *array)
    if (const auto number = element.intValue()) numbers.push_back(*number);
  // Elements that are not integers were dropped above, so an array with one of them among four
  // ends up too short and is refused here.
  if (numbers.size() != 4) throw unusable;
  const auto [a, b, c, d] = std::array{numbers[0], numbers[1], numbers[2], numbers[3]};
  const auto size = static_cast<std::int64_t>(bytes.size());
  // The order keeps the arithmetic in range: c is known to be within the file before size - c is
  // formed, and d is compared with that difference because c + d could overflow. For [0 840 960
  // 240] a file of 1200 bytes passes (240 <= 240), one of 1199 does not (240 > 239). b needs no
  // sign check, since 0 <= a <= b.
  if (a < 0 || a > b || b >= c || d < 0 || c > size || d > size - c) throw unusable;
  return {static_cast<std::size_t>(a), static_cast<std::size_t>(b), static_cast<std::size_t>(c),
          static_cast<std::size_t>(d)};
}

int hexValue(std::uint8_t digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// The contents string between "<" and ">": every non-digit dropped (writers break lines), a final lone
// digit ignored.
Bytes decodeContents(BytesView hex) {
  Bytes out;
  out.reserve(hex.size() / 2);
  // -1 means that no high digit is waiting. "4", line break, "8", "6" gives the single byte 0x48;
  // the 6 stays in `high` and is dropped.
  int high = -1;
  for (const std::uint8_t character : hex) {
    const int value = hexValue(character);
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return out;
}

Bytes normalised(BytesView encoding) {
  // Only the position where reading starts matters; where it ended is not looked at, so the zeros
  // that pad /Contents behind the CMS are no error here.
  std::size_t position = 0;
  return DER::reencode(encoding, position);
}

void verifyLastSignature(Result &result, BytesView bytes, std::size_t key) {
  const ByteRange range = readByteRange(bytes, key);
  // The gap includes the "<" and ">" delimiters. With b = 840 and c = 960 the digits are the 118
  // bytes from 841, at most 59 decoded bytes. A gap of one byte cannot hold both delimiters and
  // counts as empty.
  const BytesView contents = range.c - range.b >= 2 ? bytes.subspan(range.b + 1, range.c - range.b - 2) : BytesView();
  const Bytes cms = normalised(decodeContents(contents));
  const std::array<BytesView, 2> signedBytes = {bytes.subspan(range.a, range.b - range.a),
                                                bytes.subspan(range.c, range.d)};
  fill(result, cms, signedBytes);
}

void verifyPDFBytes(Result &result, BytesView bytes) {
  const SignatureScan scan = scanSignatures(bytes);
  // These fields are set before any signature is examined, so they stay meaningful when
  // verification fails, or when the file holds a document time-stamp but no signature.
  result.signatureCount = scan.count;
  result.documentTimestamp = scan.documentTimestamp;
  result.longTermData = findForward(bytes, kLongTermData, 0).has_value();
  if (!scan.lastKey) {
    result.error = localizedFormat("core_verify_pdf_no_signature");
    return;
  }
  verifyLastSignature(result, bytes, *scan.lastKey);
}

// The signature normalised to DER, its SignerInfos counted.
Bytes countedSignature(Result &result, BytesView signature) {
  Bytes cms = normalised(signature);
  // Counted before the check, so the number is reported even if verification then throws.
  result.signatureCount = static_cast<int>(signerInfos(cms).size());
  return cms;
}

// A detached signature: its content is the whole original, never what the CMS encapsulates.
void verifyCMS(Result &result, BytesView cms, BytesView original) {
  const std::array<BytesView, 1> signedBytes = {original};
  fill(result, cms, signedBytes);
}

// Runs one verification step; whatever it throws becomes the result's error text.
template <typename Step> void guarded(Result &result, Step step) {
  try {
    step();
  } catch (const std::exception &error) {
    // Reset because the step may have changed the result before it threw; the other fields keep
    // what was filled in so far.
    result.valid = false;
    result.error = localizedFormat("core_verify_failed", {description(error)});
  }
}

} // namespace

std::string description(const std::exception &error) {
  if (const auto *message = dynamic_cast<const MessageError *>(&error)) return message->message();
  return error.what();
}

std::optional<std::size_t> findBackward(BytesView bytes, std::string_view pattern, std::size_t before) {
  // rfind takes the latest start, not the latest end: with a pattern of 4 bytes and `before` 10, a
  // match may start at 6 at the latest. The length check keeps the subtraction from wrapping below
  // zero.
  const std::size_t end = std::min(before, bytes.size());
  if (pattern.size() > end) return std::nullopt;
  const std::size_t found = asText(bytes).rfind(pattern, end - pattern.size());
  if (found == std::string_view::npos) return std::nullopt;
  return found;
}

Result verifyPDF(const std::filesystem::path &pdf) {
  Result result;
  guarded(result, [&] {
    // Opened inside the guarded step so that a failure to open the file is reported like any
    // other.
    const MappedFile file(pdf);
    verifyPDFBytes(result, file.bytes());
  });
  return result;
}

Result verifyPDF(BytesView pdf) {
  Result result;
  guarded(result, [&] { verifyPDFBytes(result, pdf); });
  return result;
}

Result verifyCAdES(const std::filesystem::path &signature, const std::filesystem::path &original) {
  Result result;
  guarded(result, [&] {
    // The mapping of the signature file ends with this statement; `cms` is an owned copy and does
    // not depend on it.
    const Bytes cms = countedSignature(result, MappedFile(signature).bytes());
    const MappedFile content(original);
    verifyCMS(result, cms, content.bytes());
  });
  return result;
}

Result verifyCAdES(BytesView signature, BytesView original) {
  Result result;
  guarded(result, [&] { verifyCMS(result, countedSignature(result, signature), original); });
  return result;
}

void fillCertificate(Result &result, const X509Cert &certificate) {
  // Each name is read on its own: an unreadable one becomes an empty string and does not stop the
  // remaining fields.
  const auto commonName = [](BytesView name) {
    try {
      return X500::commonName(name);
    } catch (const DER::DERError &) {
      return std::string();
    }
  };
  result.signerName = commonName(certificate.subjectRaw);
  result.issuer = commonName(certificate.issuerRaw);
  result.serial = hexUpper(certificate.serialMagnitude);
  try {
    const Validity period = validity(certificate);
    // Read once, so both ends of the period are compared with the same instant.
    const auto now = std::chrono::system_clock::now();
    result.certificateNotAfter = period.notAfter;
    // Compared in whole seconds: a certificate's year 0001 is beyond the nanosecond clock's range.
    result.certificateInValidity =
        period.notBefore <= std::chrono::floor<std::chrono::seconds>(now) && !period.endedBefore(now);
  } catch (const DER::DERError &) {
    // An unreadable validity leaves both fields as they were.
  }
}

} // namespace SignatureVerifier
