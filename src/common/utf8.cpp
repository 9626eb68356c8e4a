/*
 * Checks, repairs, decodes and encodes UTF-8. Repair and decoding step through the text with the
 * same helper over utf8proc and move one byte past anything invalid, so they agree on how many
 * replacement characters appear.
 */
#include "utf8.h"

#include "byte_words.h"

#include <utf8proc.h>

namespace {

// Both constants are the same character, encoded and as a scalar, and must change together.
constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr char32_t kReplacementScalar = 0xFFFD;

// The length of the valid UTF-8 sequence at the start of `text` and its scalar, or 0 when there is none.
std::size_t nextScalar(std::string_view text, char32_t &scalar) {
  utf8proc_int32_t cp = 0;
  const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data()),
                                       static_cast<utf8proc_ssize_t>(text.size()), &cp);
  // utf8proc reports invalid input as a negative length. The scalar is then left untouched, which
  // utf8Scalars relies on.
  if (length <= 0) return 0;
  scalar = static_cast<char32_t>(cp);
  return static_cast<std::size_t>(length);
}

} // namespace

std::optional<std::string> repairedUtf8(std::string_view text) {
  std::optional<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skips whole words while nothing needs copying. Once a repaired copy exists this path is
    // closed, because each byte must then be appended; the size check keeps the load inside the
    // text.
    if (!out && pos + ByteWords::kSize <= text.size() && !ByteWords::anyNonAscii(ByteWords::load(&text[pos]))) {
      pos += ByteWords::kSize;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      if (out) *out += text[pos];
      ++pos;
      continue;
    }
    char32_t scalar = 0;
    if (const std::size_t length = nextScalar(text.substr(pos), scalar)) {
      if (out) out->append(text.substr(pos, length));
      pos += length;
    } else {
      // The first fault starts the copy with everything valid before it. For the bytes 61 FF 62
      // the copy begins as "a", gains U+FFFD and then "b"; a cut-off sequence E2 82 gives two
      // replacements, one per byte.
      if (!out) out.emplace(text.substr(0, pos));
      *out += kReplacement;
      ++pos;
    }
  }
  return out;
}

std::u32string utf8Scalars(std::string_view text) {
  std::u32string out;
  // Each scalar takes at least one byte, so this is enough room without growing.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t scalar = kReplacementScalar;
    const std::size_t length = nextScalar(text.substr(pos), scalar);
    out += scalar;
    pos += length ? length : 1;
  }
  return out;
}

// The caller must pass a valid scalar, as surrogates and values above 0x10FFFF are not checked.
// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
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
