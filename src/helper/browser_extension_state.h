#pragma once

#include "user_layout.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The browsers whose copy of the product's extension the helper tracks, in this order.
enum class HelperBrowser { chrome, edge, firefox, opera };

inline constexpr std::array<HelperBrowser, 4> kHelperBrowsers = {HelperBrowser::chrome, HelperBrowser::edge,
                                                                 HelperBrowser::firefox, HelperBrowser::opera};

// "chrome", "edge", "firefox", "opera": the keys of the extension-seen record and the status JSON.
std::string_view rawValue(HelperBrowser browser);
std::optional<HelperBrowser> parseHelperBrowser(std::string_view raw);

// The extension's page in the browser's store.
std::string storeURL(HelperBrowser browser);

// The product's Chromium extension ids (Chrome store, Edge store, the third), from its allowed origins.
std::vector<std::string> chromiumIDs();

// Whether the extension's files are in one of the browser's profiles below `layout`: Chromium-family
// profiles by Extensions/<id> or an entry in Preferences / Secure Preferences, Firefox profiles by
// extensions.json. A missing, unreadable or damaged profile counts as "not there"; never throws.
bool extensionInstalled(HelperBrowser browser, const UserLayout &layout);

struct BrowserExtensionState {
  HelperBrowser browser;
  bool installed;

  // The installed browsers, the default browser first, each with whether the extension is there (the
  // extension-seen record, else the profile files). Reads files; meant for background threads.
  static std::vector<BrowserExtensionState> measure();

  bool operator==(const BrowserExtensionState &) const = default;
};
