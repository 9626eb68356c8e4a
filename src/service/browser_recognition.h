#pragma once

#include <optional>
#include <string_view>

// Which browser a request from the product's extension came from, for the record the helper reads.
namespace BrowserHelper {

// "firefox", "edge", "opera" or "chrome" from the extension's origin and the user agent; nothing when
// neither tells. Edge and Opera also say "Chrome/", so they are recognised first.
std::optional<std::string_view> browserKey(std::optional<std::string_view> userAgent,
                                           std::optional<std::string_view> origin);

} // namespace BrowserHelper
