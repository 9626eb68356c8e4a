#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The web origins whose pages may read the service's health and device list. Extensions are not
// listed here: they are recognised by their origin's scheme and identifier.
namespace OriginAllowlist {

// The product's and the maker's web applications; the environment can add origins, never remove these.
inline constexpr std::array<std::string_view, 6> kBuiltInOrigins = {
    "https://velmora.com.tr",     "https://www.velmora.com.tr", "https://imza.velmora.com.tr",
    "https://app.velmora.com.tr", "https://trannick.com.tr",    "https://www.trannick.com.tr"};

// The environment variable whose origins are allowed besides the built-in ones.
inline constexpr const char *kEnvironmentVariable = "VELMORA_ALLOWED_ORIGINS";

// `origin` as it is compared: trimmed of white space and line ends, without trailing "/", lower-cased.
std::string normalize(std::string_view origin);

// The built-in origins plus those of `extra` (split at commas, semicolons and spaces), normalised.
std::set<std::string, std::less<>> build(std::optional<std::string_view> extra);

// Whether `origin` is allowed; the set is built from the environment on first use and then kept.
bool contains(std::string_view origin);

} // namespace OriginAllowlist
