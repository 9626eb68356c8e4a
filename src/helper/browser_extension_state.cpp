#include "browser_extension_state.h"

#include "browser_table.h"
#include "desktop_entries.h"
#include "json_file.h"
#include "native_messaging_manifests.h"
#include "service/extension_origins.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// A user has a handful of profiles; a folder with more entries than this is not looked through further.
constexpr std::size_t kMaxProfiles = 256;
// Preference files and extensions.json of a busy profile stay well below this.
constexpr std::size_t kMaxProfileJsonBytes = 32 * 1024 * 1024;

struct BrowserFacts {
  std::string_view raw;
  std::vector<std::string_view> desktopIds; // installed when any of these desktop entries exists
  const BrowserHelper::Target &target;      // its row of the browser table, which knows its folders
};

const BrowserFacts &facts(HelperBrowser browser) {
  static const std::array<BrowserFacts, 4> table = {{
      {"chrome", {"google-chrome.desktop"}, BrowserHelper::target("Google/Chrome")},
      {"edge", {"microsoft-edge.desktop"}, BrowserHelper::target("Microsoft Edge")},
      {"firefox", {"firefox.desktop", "firefox-esr.desktop"}, BrowserHelper::target("Mozilla")},
      // Opera keeps its extensions directly below its profile folder, which the root check covers.
      {"opera", {"opera.desktop"}, BrowserHelper::target("com.operasoftware.Opera")},
  }};
  return table[static_cast<std::size_t>(browser)];
}

// The entries of `root`, at most kMaxProfiles of them; empty when it cannot be listed.
std::optional<std::vector<fs::path>> entries(const fs::path &root) {
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) return std::nullopt;
  std::vector<fs::path> found;
  for (; it != fs::directory_iterator() && found.size() < kMaxProfiles; it.increment(error)) {
    if (error) break;
    found.push_back(it->path());
  }
  return found;
}

// The answer of `check` for `file`, kept while the file stays the same (inode, size, modification time):
// the status refresh asks every few seconds, and reading and parsing every profile's preference files
// (up to kMaxProfileJsonBytes each) each time would keep a core busy for nothing.
bool unlessChanged(const fs::path &file, bool (*check)(const fs::path &)) {
  struct Stamp {
    ino_t inode;
    off_t size;
    timespec modified;
    bool operator==(const Stamp &other) const {
      return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
             modified.tv_nsec == other.modified.tv_nsec;
    }
  };
  struct Entry {
    Stamp stamp;
    bool answer;
  };
  // Every profile's files of every browser fit many times; past this the folders are not a user's.
  constexpr std::size_t kMaxEntries = 4096;
  static std::mutex lock;
  static std::unordered_map<std::string, Entry> answers;

  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return check(file);
  const Stamp stamp{info.st_ino, info.st_size, info.st_mtim};
  {
    std::lock_guard guard(lock);
    if (const auto found = answers.find(file.string()); found != answers.end() && found->second.stamp == stamp)
      return found->second.answer;
  }
  const bool answer = check(file);
  std::lock_guard guard(lock);
  if (answers.size() >= kMaxEntries) answers.clear();
  answers.insert_or_assign(file.string(), Entry{stamp, answer});
  return answer;
}

bool extensionsListAddon(const fs::path &file) {
  const auto state = readJsonFile(file, kMaxProfileJsonBytes);
  if (!state || !state->is_object()) return false;
  const json::value *addons = state->get_object().if_contains("addons");
  if (!addons || !addons->is_array()) return false;
  for (const json::value &addon : addons->get_array()) {
    if (!addon.is_object()) continue;
    const json::value *id = addon.get_object().if_contains("id");
    if (!id || !id->is_string() || id->get_string() != ExtensionOrigins::kFirefoxAddonId) continue;
    // Only an explicit "active": false (a disabled add-on) keeps it from counting.
    const json::value *active = addon.get_object().if_contains("active");
    if (!(active && active->is_bool() && !active->get_bool())) return true;
  }
  return false;
}

bool firefoxProfileHasAddon(const fs::path &profile) {
  return unlessChanged(profile / "extensions.json", &extensionsListAddon);
}

// Whether `preferences` lists one of the product's ids under extensions.settings, where Chromium keeps
// every installed extension's state (Secure Preferences on most builds, Preferences on some).
bool preferencesListExtension(const fs::path &preferences) {
  const auto root = readJsonFile(preferences, kMaxProfileJsonBytes);
  if (!root || !root->is_object()) return false;
  const json::value *extensions = root->get_object().if_contains("extensions");
  if (!extensions || !extensions->is_object()) return false;
  const json::value *settings = extensions->get_object().if_contains("settings");
  if (!settings || !settings->is_object()) return false;
  for (const std::string &id : chromiumIDs())
    if (settings->get_object().contains(id)) return true;
  return false;
}

bool chromiumProfileHasExtension(const fs::path &profile, const std::vector<std::string> &ids) {
  for (const std::string &id : ids) {
    std::error_code error;
    if (fs::exists(profile / "Extensions" / id, error)) return true;
  }
  return unlessChanged(profile / "Secure Preferences", &preferencesListExtension) ||
         unlessChanged(profile / "Preferences", &preferencesListExtension);
}

} // namespace

std::string_view rawValue(HelperBrowser browser) { return facts(browser).raw; }

std::optional<HelperBrowser> parseHelperBrowser(std::string_view raw) {
  for (const HelperBrowser browser : kHelperBrowsers)
    if (rawValue(browser) == raw) return browser;
  return std::nullopt;
}

std::string storeURL(HelperBrowser browser) {
  const std::vector<std::string> ids = chromiumIDs();
  switch (browser) {
  case HelperBrowser::edge: return "https://microsoftedge.microsoft.com/addons/detail/" + ids.at(1);
  case HelperBrowser::firefox: return "https://addons.mozilla.org/firefox/addon/velmora/";
  case HelperBrowser::chrome:
  case HelperBrowser::opera: break;
  }
  return "https://chromewebstore.google.com/detail/" + ids.at(0);
}

std::vector<std::string> chromiumIDs() {
  constexpr std::string_view kScheme = "chrome-extension://";
  std::vector<std::string> ids;
  for (std::string_view origin : ExtensionOrigins::kChromium) {
    if (origin.starts_with(kScheme)) origin.remove_prefix(kScheme.size());
    while (origin.starts_with('/')) origin.remove_prefix(1);
    while (origin.ends_with('/')) origin.remove_suffix(1);
    ids.emplace_back(origin);
  }
  return ids;
}

bool extensionInstalled(HelperBrowser browser, const UserLayout &layout) {
  const auto root = BrowserHelper::profileFolder(facts(browser).target, layout);
  if (!root) return false;
  const auto profiles = entries(*root);
  if (!profiles) return false;
  if (browser == HelperBrowser::firefox) {
    for (const fs::path &profile : *profiles)
      if (firefoxProfileHasAddon(profile)) return true;
    return false;
  }
  const std::vector<std::string> ids = chromiumIDs();
  if (chromiumProfileHasExtension(*root, ids)) return true;
  for (const fs::path &profile : *profiles)
    if (chromiumProfileHasExtension(profile, ids)) return true;
  return false;
}

std::vector<BrowserExtensionState> BrowserExtensionState::measure() {
  const std::optional<std::string> defaultBrowser = DesktopEntries::defaultWebBrowser();
  std::vector<HelperBrowser> first;
  std::vector<HelperBrowser> others;
  for (const HelperBrowser browser : kHelperBrowsers) {
    const auto &ids = facts(browser).desktopIds;
    bool present = false;
    for (const std::string_view id : ids) present = present || DesktopEntries::installed(id);
    if (!present) continue;
    const bool isDefault = defaultBrowser && std::find(ids.begin(), ids.end(), *defaultBrowser) != ids.end();
    (isDefault ? first : others).push_back(browser);
  }
  first.insert(first.end(), others.begin(), others.end());

  const std::set<std::string> seen = BrowserHelper::extensionSeenBrowsers();
  const UserLayout user = UserLayout::current();
  std::vector<BrowserExtensionState> states;
  for (const HelperBrowser browser : first)
    states.push_back({browser, seen.contains(std::string(rawValue(browser))) || extensionInstalled(browser, user)});
  return states;
}
