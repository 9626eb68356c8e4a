#include "service_settings.h"

#include "http_head.h"

#include "common/localized.h"

#include <cstdlib>
#include <limits>

namespace Serve {

std::uint16_t parsePort(std::optional<std::string_view> value) {
  // The same rule as a content length: decimal digits with an optional sign, "-0" being 0.
  const auto number = value ? LocalHTTP::parseContentLength(*value) : std::nullopt;
  if (!number || *number > std::numeric_limits<std::uint16_t>::max()) return kDefaultPort;
  return static_cast<std::uint16_t>(*number);
}

std::uint16_t port() {
  static const std::uint16_t value = [] {
    const char *text = std::getenv(kPortVariable);
    return parsePort(text ? std::optional<std::string_view>(text) : std::nullopt);
  }();
  return value;
}

const std::string &language() {
  static const std::string value = AppLanguage::systemLanguage();
  return value;
}

} // namespace Serve
