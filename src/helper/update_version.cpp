#include "update_version.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

// A number with an optional leading "+" or "-" and nothing else; 0 for any other text, and for one
// too large to hold, rather than a failure.
std::int64_t partValue(std::string_view part) {
  if (part.size() > 1 && part.front() == '+' && part[1] != '-') part.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() && end == part.data() + part.size() ? value : 0;
}

std::vector<std::int64_t> parts(std::string_view version) {
  std::vector<std::int64_t> values;
  while (!version.empty()) {
    const std::size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    if (!part.empty()) values.push_back(partValue(part));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return values;
}

} // namespace

bool isNewerVersion(std::string_view a, std::string_view b) {
  const std::vector<std::int64_t> left = parts(a);
  const std::vector<std::int64_t> right = parts(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t x = i < left.size() ? left[i] : 0;
    const std::int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}
