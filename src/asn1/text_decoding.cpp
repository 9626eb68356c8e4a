#include "text_decoding.h"

namespace TextDecoding {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendCodePoint(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The allowed range of the second byte of a sequence led by `lead` (Unicode table of well-formed
// UTF-8 byte sequences); the bytes after it are always 0x80..0xBF.
struct SecondByteRange {
  std::uint8_t low, high;
};

SecondByteRange secondByteRange(std::uint8_t lead) {
  switch (lead) {
  case 0xE0: return {0xA0, 0xBF};
  case 0xED: return {0x80, 0x9F};
  case 0xF0: return {0x90, 0xBF};
  case 0xF4: return {0x80, 0x8F};
  default: return {0x80, 0xBF};
  }
}

std::size_t sequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0; // 0x80..0xC1 and 0xF5..0xFF never start a sequence
}

} // namespace

std::string utf8(BytesView bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const std::size_t need = sequenceLength(lead);
    if (need == 0) {
      appendCodePoint(out, kReplacement);
      ++i;
      continue;
    }
    // Consume the longest valid prefix; an incomplete one becomes a single replacement.
    std::size_t taken = 1;
    const SecondByteRange second = secondByteRange(lead);
    while (taken < need && i + taken < bytes.size()) {
      const std::uint8_t b = bytes[i + taken];
      const bool ok = taken == 1 ? (b >= second.low && b <= second.high) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++taken;
    }
    if (taken == need) {
      out.append(reinterpret_cast<const char *>(bytes.data() + i), need);
    } else {
      appendCodePoint(out, kReplacement);
    }
    i += taken;
  }
  return out;
}

std::string latin1(BytesView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) appendCodePoint(out, b);
  return out;
}

std::string utf16BigEndian(BytesView bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = static_cast<char32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char32_t next = static_cast<char32_t>(bytes[2 * i + 2] << 8 | bytes[2 * i + 3]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    appendCodePoint(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

} // namespace TextDecoding
