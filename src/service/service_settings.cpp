#include "service_settings.h"

#include "common/localized.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace Serve {

std::uint16_t parsePort(std::optional<std::string_view> value) {
  if (!value || value->empty()) return kDefaultPort;
  std::string_view digits = *value;
  const bool negative = digits.front() == '-';
  if (negative || digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes no sign and stops at the first non-digit; the whole text must be the number.
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return kDefaultPort;
  if (number > std::numeric_limits<std::uint16_t>::max() || (negative && number != 0)) return kDefaultPort;
  return static_cast<std::uint16_t>(number);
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
