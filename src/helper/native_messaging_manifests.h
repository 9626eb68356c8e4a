#pragma once

#include "browser_table.h"
#include "user_layout.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Reading, writing and removing the browsers' manifests that register the signing host.
namespace BrowserHelper {

// The "path" text of the browser's manifest; nothing for a missing, damaged or odd manifest.
std::optional<std::string> registeredPath(const Target &target, const UserLayout &layout);

// The manifest JSON for the browser: our host name, `host`, stdio, and the product's extension ids in
// the browser's flavour.
std::string manifestContent(const Target &target, const std::filesystem::path &host);

// Writes the manifest pointing at `host` for every browser whose profile folder exists, creating the
// manifest folder; answers the manifests written, in table order. Files that cannot be written are
// skipped.
std::vector<std::filesystem::path> registerHost(const UserLayout &layout, const std::filesystem::path &host);

// Removes the manifests of every browser, or with `pointingInto` only those whose "path" lies inside
// that folder; answers the removed manifests in table order. Errors are skipped.
std::vector<std::filesystem::path> unregister(const UserLayout &layout,
                                              const std::optional<std::filesystem::path> &pointingInto);

// The browser keys of the extension-seen record; empty for a missing or damaged record.
std::set<std::string> extensionSeenBrowsers();

} // namespace BrowserHelper
