#pragma once

#include "bytes.h"

#include <optional>
#include <string>

// Standard base64 (RFC 4648) with padding.
std::string base64Encode(BytesView data);

// The length of the base64 text of `bytes` bytes, and the encoding written into a buffer of that
// length, for callers that own the destination (a reply string written in place).
constexpr std::size_t base64EncodedSize(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
void base64EncodeTo(BytesView data, char *out);

// Strict decoding of standard base64: the length must be a multiple of four, padding only at the end.
// Returns nothing for any other input.
std::optional<Bytes> base64Decode(std::string_view text);
// The same into `out`, which may be the text's own first byte (decoding in place); the decoded length,
// or nothing (with `out` partly written) when the text is not strict base64.
std::optional<std::size_t> base64DecodeTo(std::string_view text, std::uint8_t *out);

// Decoding that first drops every character outside the base64 alphabet and padding (line breaks,
// spaces), then decodes the rest strictly.
std::optional<Bytes> base64DecodeIgnoringOthers(std::string_view text);

// Lowercase hexadecimal, two digits per byte, no separators.
std::string hexLower(BytesView data);

// Uppercase hexadecimal, two digits per byte, no separators (serial numbers and identifiers).
std::string hexUpper(BytesView data);

// Parses hexadecimal text of either case; nothing for an odd length or a non-hex digit.
std::optional<Bytes> hexDecode(std::string_view text);

namespace CardTypes {
inline std::string hex(BytesView data) { return hexUpper(data); }
} // namespace CardTypes
