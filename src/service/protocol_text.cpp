/*
 * Changes ASCII case and trims protocol text without consulting the locale, so the results do not
 * vary with it.
 */
#include "protocol_text.h"

#include <algorithm>

namespace LocalHTTP {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower;
}

std::string upperAscii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return upper;
}

std::string_view trimmedWhitespace(std::string_view text) {
  constexpr std::string_view kOptionalWhitespace = " \t";
  auto first = text.find_first_not_of(kOptionalWhitespace);
  // Without this return, blank text would pass npos to substr, which throws.
  if (first == std::string_view::npos) return {};
  // The result is a view into the caller's storage and must not outlive it. For " a b\t", first is
  // 1 and the last match 3, so the length is 3.
  return text.substr(first, text.find_last_not_of(kOptionalWhitespace) - first + 1);
}

} // namespace LocalHTTP
