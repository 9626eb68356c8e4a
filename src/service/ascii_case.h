#pragma once

#include <string>
#include <string_view>

// Case changes of protocol text (methods, header names, tokens), which HTTP defines over ASCII only;
// other bytes stay as they are.
namespace LocalHTTP {

std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

} // namespace LocalHTTP
