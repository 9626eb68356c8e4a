/*
 * Letters are mapped by byte range, independent of the locale, so the bytes of multi-byte UTF-8
 * characters pass through and the length never changes.
 */
#include "ascii_case.h"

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

} // namespace LocalHTTP
