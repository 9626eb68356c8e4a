/*
 * Decides whether a web origin is on a list by reducing both sides to one spelling: build
 * normalises each entry it stores, and contains normalises the origin it looks up.
 */
#include "origin_allowlist.h"

#include "protocol_text.h"

#include <cstdlib>

namespace OriginAllowlist {

namespace {

constexpr std::string_view kBlank = " \t\r\n\v\f";
constexpr std::string_view kSeparators = ",; ";

} // namespace

std::string normalize(std::string_view origin) {
  const auto first = origin.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return "";
  origin = origin.substr(first, origin.find_last_not_of(kBlank) - first + 1);
  while (origin.ends_with('/')) origin.remove_suffix(1);
  return LocalHTTP::lowerAscii(origin);
}

std::set<std::string, std::less<>> build(std::optional<std::string_view> extra) {
  std::set<std::string, std::less<>> origins;
  for (std::string_view origin : kBuiltInOrigins) origins.insert(normalize(origin));
  for (std::string_view rest = extra.value_or(""); !rest.empty();) {
    const auto end = std::min(rest.find_first_of(kSeparators), rest.size());
    // With "A.test/; b.test" the pieces are "A.test/", an empty one between the semicolon and the
    // space, and "b.test"; the empty one is dropped.
    if (std::string origin = normalize(rest.substr(0, end)); !origin.empty()) origins.insert(std::move(origin));
    // The last piece has no separator after it, so end + 1 would run past the end of rest.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return origins;
}

bool contains(std::string_view origin) {
  static const auto origins = [] {
    const char *extra = std::getenv(kEnvironmentVariable);
    return build(extra ? std::optional<std::string_view>(extra) : std::nullopt);
  }();
  return origins.contains(normalize(origin));
}

} // namespace OriginAllowlist
