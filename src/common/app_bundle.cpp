/*
 * Finds the application folder around a path and reads single strings from a property list. The
 * resolved executable path can serve as the start of the upward walk, and each lookup gives an
 * empty optional when it finds nothing.
 */
#include "app_bundle.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Only the first 1 MiB of a file is read, so a key beyond that counts as missing.
constexpr std::size_t kMaxPlistBytes = 1 << 20;

// Works in one pass and never rescans its output: `&amp;lt;` becomes `&lt;`, not `<`. Other
// entities, numeric ones included, stay as they are.
std::string unescapeXml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto &[entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

} // namespace

namespace AppBundle {

std::optional<fs::path> executablePath() {
  std::error_code error;
  fs::path path = fs::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::optional<fs::path> enclosingApp(const fs::path &start) {
  // The root has no relative part, which ends the walk; its parent is the root itself.
  for (fs::path p = start; p.has_relative_path(); p = p.parent_path()) {
    std::error_code error;
    if (p.extension() == ".app" && fs::is_directory(p / "Contents", error)) return p;
  }
  return std::nullopt;
}

// Searches the text without parsing XML: the first matching key element counts, and only
// whitespace may stand between it and `<string>`.
std::optional<std::string> plistString(const fs::path &plist, const std::string &key) {
  std::ifstream in(plist, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxPlistBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));

  const std::string keyElement = "<key>" + key + "</key>";
  const std::size_t keyAt = text.find(keyElement);
  if (keyAt == std::string::npos) return std::nullopt;
  std::size_t at = text.find_first_not_of(" \t\r\n", keyAt + keyElement.size());
  static constexpr std::string_view kOpen = "<string>", kClose = "</string>";
  if (at == std::string::npos || text.compare(at, kOpen.size(), kOpen) != 0) return std::nullopt;
  at += kOpen.size();
  const std::size_t end = text.find(kClose, at);
  if (end == std::string::npos) return std::nullopt;
  return unescapeXml(std::string_view(text).substr(at, end - at));
}

} // namespace AppBundle
