#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace XMLSigningTime {

// The moment an XAdES SigningTime text names: "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+hh:mm" /
// "-hh:mm" offset (the internet date-time form of ISO 8601, without fractions of a second), with any
// white space around it ignored. Nothing for any other text or an impossible date.
std::optional<std::chrono::sys_seconds> parse(std::string_view text);

} // namespace XMLSigningTime
