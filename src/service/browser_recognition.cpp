/*
 * The origin is tried first, then the user agent is searched for each marker in table order. The
 * returned views point at string literals, so they outlive the request.
 */
#include "browser_recognition.h"

#include "extension_origins.h"

#include <array>
#include <utility>

namespace BrowserHelper {

namespace {

// First marker found in the user agent wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kUserAgentMarkers = {
    {{"Firefox/", "firefox"}, {"Edg/", "edge"}, {"OPR/", "opera"}, {"Chrome/", "chrome"}}};

} // namespace

std::optional<std::string_view> browserKey(std::optional<std::string_view> userAgent,
                                           std::optional<std::string_view> origin) {
  if (origin && origin->starts_with(ExtensionOrigins::kFirefoxScheme)) return "firefox";
  // A missing user agent becomes an empty text, which contains no marker.
  const std::string_view agent = userAgent.value_or("");
  for (const auto &[marker, key] : kUserAgentMarkers)
    if (agent.find(marker) != std::string_view::npos) return key;
  return std::nullopt;
}

} // namespace BrowserHelper
