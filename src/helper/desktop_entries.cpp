#include "desktop_entries.h"

#include "user_layout.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace DesktopEntries {

namespace {
// mimeapps.list files are a few kilobytes; reading stops here whatever the file holds.
constexpr std::size_t kMaxLines = 4096;

// The folders of a colon-separated XDG list, or of `fallback` when it is unset or empty; relative
// entries are ignored as the base-directory rules say.
std::vector<fs::path> xdgList(const char *variable, std::string_view fallback) {
  const char *value = std::getenv(variable);
  std::string_view list = value && value[0] != '\0' ? std::string_view(value) : fallback;
  std::vector<fs::path> folders;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return folders;
}

std::vector<fs::path> applicationFolders() {
  std::vector<fs::path> folders = {UserLayout::current().data / "applications"};
  for (const fs::path &data : xdgList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    folders.push_back(data / "applications");
  return folders;
}

// The first desktop id given for https under [Default Applications] in `file`.
std::optional<std::string> httpsHandler(const fs::path &file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file);
  bool inDefaults = false;
  std::string line;
  for (std::size_t count = 0; count < kMaxLines && std::getline(in, line); ++count) {
    if (line.starts_with('[')) {
      inDefaults = line.starts_with("[Default Applications]");
      continue;
    }
    constexpr std::string_view kKey = "x-scheme-handler/https=";
    if (!inDefaults || !line.starts_with(kKey)) continue;
    const std::string handler = line.substr(kKey.size(), line.find(';') - kKey.size());
    if (!handler.empty()) return handler;
  }
  return std::nullopt;
}
} // namespace

bool installed(std::string_view desktopId) {
  for (const fs::path &folder : applicationFolders()) {
    std::error_code error;
    if (fs::is_regular_file(folder / desktopId, error)) return true;
  }
  return false;
}

std::optional<std::string> defaultWebBrowser() {
  const UserLayout user = UserLayout::current();
  std::vector<fs::path> files = {user.config / "mimeapps.list"};
  for (const fs::path &config : xdgList("XDG_CONFIG_DIRS", "/etc/xdg")) files.push_back(config / "mimeapps.list");
  for (const fs::path &applications : applicationFolders()) files.push_back(applications / "mimeapps.list");
  for (const fs::path &file : files)
    if (auto handler = httpsHandler(file)) return handler;
  return std::nullopt;
}

} // namespace DesktopEntries
