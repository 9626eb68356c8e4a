#pragma once

#include "bytes.h"

#include <optional>
#include <string>
#include <string_view>

// The text with every invalid UTF-8 sequence replaced by U+FFFD; nothing when it is already valid, so
// that valid text is not copied.
std::optional<std::string> repairedUtf8(std::string_view text);

// The Unicode scalar values of `text`; each byte that does not begin a valid UTF-8 sequence becomes one
// U+FFFD, as in repairedUtf8.
std::u32string utf8Scalars(std::string_view text);

// Appends one Unicode scalar value as UTF-8.
void appendUtf8(std::string &out, char32_t scalar);

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8Text(BytesView bytes);
