#pragma once

#include <string>
#include <string_view>

// Protocol text (methods, header names and values, chunk sizes) as HTTP defines it: case over ASCII only,
// other bytes stay as they are; optional white space is spaces and tabs.
namespace LocalHTTP {

std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

// `text` without leading and trailing spaces and tabs.
std::string_view trimmedWhitespace(std::string_view text);

} // namespace LocalHTTP
