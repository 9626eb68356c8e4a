#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the service mode takes from its environment, read once per process.
namespace Serve {

// The port used when the environment names none, or none that is valid.
inline constexpr std::uint16_t kDefaultPort = 5050;
inline constexpr const char *kPortVariable = "VELMORA_HELPER_PORT";

// `value` as a decimal port (an optional sign, then digits only, up to 65535); kDefaultPort for a
// missing, empty, non-numeric or out-of-range value.
std::uint16_t parsePort(std::optional<std::string_view> value);

// The port to listen on, from kPortVariable.
std::uint16_t port();

// "tr" when the user's first preferred language is Turkish, otherwise "en"; web pages choose their
// own texts by it, whatever language the host's messages use.
const std::string &language();

} // namespace Serve
