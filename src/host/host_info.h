#pragma once

#include <boost/json.hpp>

#include <array>
#include <string>
#include <string_view>

namespace Host {

// The commands the host announces in `hello`, in this order.
inline constexpr std::array<std::string_view, 7> commands = {"hello", "devices",   "diagnose", "certificate",
                                                             "sign",  "sign_hash", "verify"};

// The version used when no application folder with a version can be found.
inline constexpr std::string_view fallbackVersion = "13.0.9";

// The product version from the Info.plist of the nearest enclosing application folder that has one;
// computed once.
const std::string &version();

// "linux" or "macos": the platform the host runs on.
std::string_view platform();

} // namespace Host

// The answer to `hello` and `ping`: who the host is and what it speaks. Never fails.
boost::json::object hello();
