/*
 * Holds the browsers' per-user folders as a constant table and turns a row plus a UserLayout into
 * full paths. Callers pick a row with target(), then pass it with a layout to manifestFolder(),
 * manifestFile() or profileFolder(), which share the joining rule in below(). Paths are only
 * composed and the disk is not touched, so a returned folder need not exist.
 */
#include "browser_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace BrowserHelper {

// Chromium-family browsers read per-user manifests from <user-data-dir>/NativeMessagingHosts, and their
// user-data-dir honours $XDG_CONFIG_HOME; Firefox reads ~/.mozilla/native-messaging-hosts whatever the
// profile. Canary of Edge, Arc and Opera GX have no Linux build.
const std::array<Target, 18> kTargets = {{
    {"Google/Chrome", "Google Chrome", false, Base::Config, "google-chrome/NativeMessagingHosts", "google-chrome"},
    {"Google/Chrome Beta", "Google Chrome Beta", false, Base::Config, "google-chrome-beta/NativeMessagingHosts",
     "google-chrome-beta"},
    {"Google/Chrome Dev", "Google Chrome Dev", false, Base::Config, "google-chrome-unstable/NativeMessagingHosts",
     "google-chrome-unstable"},
    {"Google/Chrome Canary", "Google Chrome Canary", false, Base::Config, "google-chrome-canary/NativeMessagingHosts",
     "google-chrome-canary"},
    {"Microsoft Edge", "Microsoft Edge", false, Base::Config, "microsoft-edge/NativeMessagingHosts", "microsoft-edge"},
    {"Microsoft Edge Beta", "Microsoft Edge Beta", false, Base::Config, "microsoft-edge-beta/NativeMessagingHosts",
     "microsoft-edge-beta"},
    {"Microsoft Edge Dev", "Microsoft Edge Dev", false, Base::Config, "microsoft-edge-dev/NativeMessagingHosts",
     "microsoft-edge-dev"},
    {"Microsoft Edge Canary", "Microsoft Edge Canary", false, Base::Config, "", ""},
    {"Chromium", "Chromium", false, Base::Config, "chromium/NativeMessagingHosts", "chromium"},
    {"BraveSoftware/Brave-Browser", "Brave", false, Base::Config, "BraveSoftware/Brave-Browser/NativeMessagingHosts",
     "BraveSoftware/Brave-Browser"},
    {"BraveSoftware/Brave-Browser-Beta", "Brave Beta", false, Base::Config,
     "BraveSoftware/Brave-Browser-Beta/NativeMessagingHosts", "BraveSoftware/Brave-Browser-Beta"},
    {"BraveSoftware/Brave-Browser-Nightly", "Brave Nightly", false, Base::Config,
     "BraveSoftware/Brave-Browser-Nightly/NativeMessagingHosts", "BraveSoftware/Brave-Browser-Nightly"},
    {"Vivaldi", "Vivaldi", false, Base::Config, "vivaldi/NativeMessagingHosts", "vivaldi"},
    {"Arc/User Data", "Arc", false, Base::Config, "", ""},
    {"com.operasoftware.Opera", "Opera", false, Base::Config, "opera/NativeMessagingHosts", "opera"},
    {"com.operasoftware.OperaGX", "Opera GX", false, Base::Config, "", ""},
    {"Yandex/YandexBrowser", "Yandex", false, Base::Config, "yandex-browser/NativeMessagingHosts", "yandex-browser"},
    {"Mozilla", "Firefox", true, Base::Home, ".mozilla/native-messaging-hosts", ".mozilla/firefox"},
}};

namespace {
// Takes the relative folder as an argument so that manifest and profile lookups follow one rule.
// With a home of /home/u, the Firefox row's ".mozilla/firefox" gives /home/u/.mozilla/firefox.
std::optional<fs::path> below(const Target &target, const UserLayout &layout, std::string_view folder) {
  // Joining an empty folder would yield the base itself, and a browser without a Linux build would
  // then seem to own the whole configuration folder.
  if (folder.empty()) return std::nullopt;
  // The table's folders must stay relative, because joining an absolute path would discard the
  // base.
  return (target.base == Base::Config ? layout.config : layout.home) / folder;
}
} // namespace

// The returned reference points into kTargets, which lives as long as the program, so callers may
// keep it.
const Target &target(std::string_view browser) {
  // The match is exact and case-sensitive on the key, not the display name: "Mozilla" finds the
  // Firefox row, while "Firefox" ends in the exception below.
  const auto found =
      std::find_if(kTargets.begin(), kTargets.end(), [&](const Target &t) { return t.browser == browser; });
  if (found == kTargets.end()) throw std::invalid_argument("no such browser in the table");
  return *found;
}

std::optional<fs::path> manifestFolder(const Target &target, const UserLayout &layout) {
  return below(target, layout, target.manifestFolder);
}

std::optional<fs::path> manifestFile(const Target &target, const UserLayout &layout) {
  const auto folder = manifestFolder(target, layout);
  if (!folder) return std::nullopt;
  // For the Chrome row this ends in
  // google-chrome/NativeMessagingHosts/com.trannick.tesmer_signer.json.
  return *folder / (std::string(kHostName) + ".json");
}

// For Chrome the manifest folder lies inside this one; for Firefox the two are siblings below
// .mozilla, so neither path can be derived from the other.
std::optional<fs::path> profileFolder(const Target &target, const UserLayout &layout) {
  return below(target, layout, target.profileFolder);
}

} // namespace BrowserHelper
