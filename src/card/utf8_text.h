#pragma once

#include <string>
#include <string_view>

// UTF-8 checks for text that comes from tokens and files written by other programs.
namespace Utf8Text {

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart, as the
// Unicode standard recommends).
std::string repaired(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool valid(std::string_view bytes);

} // namespace Utf8Text
