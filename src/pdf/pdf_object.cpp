#include "pdf/pdf_object.h"

#include "common/utf8.h"

#include <cmath>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Reals at or above this magnitude have no exact integer meaning in a PDF file.
constexpr double kIntegralRealLimit = 1e15;

// Decodes one UTF-8 sequence at `pos`; returns the scalar and advances, or nothing and advances by one.
std::optional<char32_t> nextUtf8(std::string_view bytes, std::size_t &pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  int length = 0;
  char32_t scalar = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, scalar = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, scalar = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, scalar = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + length > bytes.size()) {
    ++pos;
    return std::nullopt;
  }
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    scalar = (scalar << 6) | (next & 0x3F);
  }
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return scalar;
}

std::string decodeUtf16BE(const Bytes &bytes) {
  std::string out;
  std::size_t i = 2;
  const auto unitAt = [&](std::size_t at) { return static_cast<char32_t>(bytes[at] << 8 | bytes[at + 1]); };
  while (i + 1 < bytes.size()) {
    const char32_t unit = unitAt(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unitAt(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        PdfText::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    PdfText::appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

} // namespace

namespace PdfText {

std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) out += nextUtf8(bytes, pos).value_or(kReplacement);
  return out;
}

std::string sanitizeUtf8(std::string_view bytes) { return utf8Text(asBytes(bytes)); }

} // namespace PdfText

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
  const std::u32string scalars = PdfText::decodeUtf8(text);
  bool ascii = true;
  for (const char32_t scalar : scalars) ascii = ascii && scalar >= 0x20 && scalar <= 0x7E;
  if (ascii) return string(Bytes(text.begin(), text.end()));
  Bytes bytes{0xFE, 0xFF};
  const auto unit = [&](char32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  };
  for (const char32_t scalar : scalars) {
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
    return PdfText::sanitizeUtf8(asText(BytesView(*bytes).subspan(3)));
  std::string out;
  for (const std::uint8_t byte : *bytes) PdfText::appendUtf8(out, byte);
  return out;
}
