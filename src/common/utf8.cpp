#include "utf8.h"

#include "byte_words.h"

#include <utf8proc.h>

namespace {
constexpr char kReplacement[] = "\xEF\xBF\xBD";
} // namespace

std::optional<std::string> repairedUtf8(std::string_view text) {
  std::optional<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!out && pos + ByteWords::kSize <= text.size() && !ByteWords::anyNonAscii(ByteWords::load(&text[pos]))) {
      pos += ByteWords::kSize;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      if (out) *out += text[pos];
      ++pos;
      continue;
    }
    utf8proc_int32_t cp;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data() + pos),
                                         static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (length > 0) {
      if (out) out->append(text.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      if (!out) out.emplace(text.substr(0, pos));
      *out += kReplacement;
      ++pos;
    }
  }
  return out;
}

void appendUtf8(std::string &out, char32_t scalar) {
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

std::string utf8Text(BytesView bytes) {
  const std::string_view text = asText(bytes);
  auto repaired = repairedUtf8(text);
  return repaired ? std::move(*repaired) : std::string(text);
}
