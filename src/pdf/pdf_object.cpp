/*
 * Implements dictionary access and value conversions for the PDF object model. Dictionaries are
 * searched linearly, and `set` goes through `get`, so adding by key creates no duplicates.
 * `PdfObject::text` and `textValue` are counterparts: one picks ASCII or UTF-16BE for a UTF-8
 * text, the other recognizes the encoding by its first bytes and returns UTF-8.
 */
#include "pdf/pdf_object.h"

#include "common/utf8.h"

#include <cmath>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Reals at or above this magnitude have no exact integer meaning in a PDF file.
constexpr double kIntegralRealLimit = 1e15;

// Starts after the two bytes of the byte-order mark, which the caller has checked. An odd last
// byte is dropped.
std::string decodeUtf16BE(const Bytes &bytes) {
  std::string out;
  std::size_t i = 2;
  const auto unitAt = [&](std::size_t at) { return static_cast<char32_t>(bytes[at] << 8 | bytes[at + 1]); };
  while (i + 1 < bytes.size()) {
    const char32_t unit = unitAt(i);
    i += 2;
    // A high surrogate counts only with a low one after it: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = U+1F600. Otherwise just one unit is consumed, and the next is decoded on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unitAt(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    // An unpaired surrogate is no valid scalar and becomes U+FFFD.
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

} // namespace

PdfDict::PdfDict(std::initializer_list<PdfDictEntry> pairs) {
  for (const auto &pair : pairs) set(pair.key, pair.value);
}

const PdfObject *PdfDict::get(std::string_view key) const {
  for (const auto &entry : entries)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

PdfObject *PdfDict::get(std::string_view key) {
  for (auto &entry : entries)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

void PdfDict::set(std::string_view key, PdfObject value) {
  if (auto *existing = get(key)) {
    *existing = std::move(value);
    return;
  }
  entries.push_back({std::string(key), std::move(value)});
}

void PdfDict::remove(std::string_view key) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->key == key) {
      entries.erase(it);
      return;
    }
  }
}

PdfObject PdfObject::text(std::string_view text) {
  const std::u32string scalars = utf8Scalars(text);
  bool ascii = true;
  // Control characters fail this test too, so a text with a line break is stored as UTF-16BE.
  for (const char32_t scalar : scalars) ascii = ascii && scalar >= 0x20 && scalar <= 0x7E;
  if (ascii) return string(Bytes(text.begin(), text.end()));
  Bytes bytes{0xFE, 0xFF};
  const auto unit = [&](char32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  };
  for (const char32_t scalar : scalars) {
    // Scalars beyond 16 bits need a surrogate pair: U+1F600 leaves 0xF600, which splits into D83D
    // and DE00.
    if (scalar >= 0x10000) {
      unit(0xD800 + ((scalar - 0x10000) >> 10));
      unit(0xDC00 + ((scalar - 0x10000) & 0x3FF));
    } else {
      unit(scalar);
    }
  }
  return string(std::move(bytes));
}

const PdfDict *PdfObject::dictOrStreamDict() const {
  if (const auto *dict = asDict()) return dict;
  if (const auto *stream = asStream()) return &stream->dict;
  return nullptr;
}

bool PdfObject::isName(std::string_view text) const {
  const auto *name = asName();
  return name && *name == text;
}

std::optional<std::int64_t> PdfObject::intValue() const {
  if (const auto *integer = std::get_if<std::int64_t>(&value_)) return *integer;
  if (const auto *real = asReal()) {
    // The limit keeps the cast within the range of `int64_t`; infinities and NaN give no value.
    // The fraction is cut off, so -2.7 becomes -2.
    if (std::isfinite(*real) && std::fabs(*real) < kIntegralRealLimit) return static_cast<std::int64_t>(*real);
  }
  return std::nullopt;
}

std::optional<double> PdfObject::number() const {
  if (const auto *integer = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*integer);
  if (const auto *real = asReal()) return *real;
  return std::nullopt;
}

std::optional<std::string> PdfObject::textValue() const {
  const auto *bytes = asString();
  if (!bytes) return std::nullopt;
  if (bytes->size() >= 2 && (*bytes)[0] == 0xFE && (*bytes)[1] == 0xFF) return decodeUtf16BE(*bytes);
  if (bytes->size() >= 3 && (*bytes)[0] == 0xEF && (*bytes)[1] == 0xBB && (*bytes)[2] == 0xBF)
    return utf8Text(BytesView(*bytes).subspan(3));
  std::string out;
  // Without a mark each byte is taken as the code point of the same value: 0xE9 becomes U+00E9,
  // two bytes in UTF-8.
  for (const std::uint8_t byte : *bytes) appendUtf8(out, byte);
  return out;
}
