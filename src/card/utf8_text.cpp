/*
 * Scans byte strings as UTF-8 and either replaces or rejects what is ill-formed. Both public
 * functions advance by the signed length that one scanner returns; it is never zero, so their
 * loops always move on.
 */
#include "card/utf8_text.h"

namespace Utf8Text {

namespace {

// The length of the well-formed sequence at `at`, or the length of its maximal ill-formed subpart
// (at least 1) as a negative number.
int sequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed ranges exclude overlong forms (E0, F0), surrogates (ED) and code points above
    // U+10FFFF (F4). E0 80 80 fails at its second byte and gives -1, so each of its bytes is
    // replaced separately; E2 82 at the end of the text gives -2 and is replaced once.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else
    return -1;
  for (int i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return -i;
    const unsigned char next = byte(at + i);
    const bool ok = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!ok) return -i;
  }
  return length;
}

} // namespace

std::string repaired(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequenceAt(bytes, at);
    if (length > 0) {
      out.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      out += "\xEF\xBF\xBD";
      at += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

bool valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequenceAt(bytes, at);
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

} // namespace Utf8Text
