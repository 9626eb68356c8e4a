/*
 * Converts bytes to and from base64 and hexadecimal text. Base64 goes through three stages in both
 * directions: a block routine takes what it can from the front, a scalar loop carries on from
 * where that stopped, and a last step deals with the padded group. The functions that return a
 * string or vector size it first and let the buffer-writing ones fill it. Malformed text yields an
 * empty optional.
 */
#include "encoding.h"

#include "base64_blocks.h"

#include <array>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// '=' is not in the alphabet and so stays kInvalid: padding anywhere but at the end fails the same
// test as a foreign character.
constexpr std::array<std::uint8_t, 256> makeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  for (auto &v : values) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(kBase64Alphabet[i])] = i;
  return values;
}
constexpr auto kBase64Values = makeBase64Values();

std::string hexWith(BytesView data, const char *digits) {
  std::string out(data.size() * 2, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0F];
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

void base64EncodeTo(BytesView data, char *out) {
  std::size_t i = base64EncodeBlocks(data.data(), data.size(), out);
  // `i` counts input bytes already encoded, three for every four characters: 24 bytes move `out`
  // on by 32.
  out += i / 3 * 4;
  for (; i + 3 <= data.size(); i += 3) {
    // The bytes 4D 61 6E make the sextets 19, 22, 5 and 46, which is "TWFu".
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    *out++ = kBase64Alphabet[(v >> 18) & 63];
    *out++ = kBase64Alphabet[(v >> 12) & 63];
    *out++ = kBase64Alphabet[(v >> 6) & 63];
    *out++ = kBase64Alphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=": 4D alone becomes
  // "TQ==".
  if (const std::size_t rest = data.size() - i; rest > 0) {
    const std::uint32_t v = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    *out++ = kBase64Alphabet[(v >> 18) & 63];
    *out++ = kBase64Alphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
}

std::string base64Encode(BytesView data) {
  std::string out(base64EncodedSize(data.size()), '\0');
  base64EncodeTo(data, out.data());
  return out;
}

namespace {

// The decoded length of a text of whole groups of four, by its padding.
std::size_t base64DecodedSize(std::string_view text) {
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  return text.size() / 4 * 3 - padding;
}

} // namespace

std::optional<std::size_t> base64DecodeTo(std::string_view text, std::uint8_t *out) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t size = base64DecodedSize(text), padding = text.size() / 4 * 3 - size;
  // Each group of four is read whole before its three bytes are written, never ahead of the reading.
  std::uint8_t *o = out;
  const auto *in = reinterpret_cast<const std::uint8_t *>(text.data());
  // The division rounds down, so a padded last group is left out: 8 characters with two of padding
  // give 6 / 4 = 1 whole group.
  const std::size_t whole = (text.size() - padding) / 4; // groups of four without padding
  const std::size_t bulk = base64DecodeBlocks(in, whole * 4, o);
  in += bulk;
  o += bulk / 4 * 3;
  for (std::size_t g = bulk / 4; g < whole; ++g, in += 4) {
    const std::uint8_t a = kBase64Values[in[0]], b = kBase64Values[in[1]], c = kBase64Values[in[2]],
                       d = kBase64Values[in[3]];
    if ((a | b | c | d) & 0xC0) return std::nullopt; // kInvalid has the high bits set, values do not
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  if (padding > 0) {
    // The first two characters must be real ones, so "====" is refused here.
    const std::uint8_t a = kBase64Values[in[0]], b = kBase64Values[in[1]];
    const std::uint8_t c = padding == 1 ? kBase64Values[in[2]] : 0;
    if ((a | b | c) & 0xC0) return std::nullopt;
    *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
    if (padding == 1) *o++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
  }
  return size;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out(base64DecodedSize(text));
  // This tests whether a length came back, not its value, so empty text decodes to empty bytes.
  if (!base64DecodeTo(text, out.data())) return std::nullopt;
  return out;
}

std::optional<Bytes> base64DecodeIgnoringOthers(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  // Padding is kept where it stands, so two padded texts joined by a line break are still refused
  // by the strict decoder.
  for (const char c : text)
    if (c == '=' || kBase64Values[static_cast<std::uint8_t>(c)] != kInvalid) kept += c;
  return base64Decode(kept);
}

std::string hexLower(BytesView data) { return hexWith(data, "0123456789abcdef"); }

std::string hexUpper(BytesView data) { return hexWith(data, "0123456789ABCDEF"); }

std::optional<Bytes> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "3F" gives 3 << 4 | 15 = 63.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}
