#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the desktop knows about installed applications, from the freedesktop.org desktop-entry and
// MIME-applications files: the Linux stand-in for asking the workspace about application bundles.
namespace DesktopEntries {

// Whether an application with this desktop file id (e.g. "firefox-esr.desktop") is installed for the user
// or system-wide ($XDG_DATA_HOME and $XDG_DATA_DIRS, "applications" folders).
bool installed(std::string_view desktopId);

// The desktop file id of the default handler of https links; nothing when no mimeapps.list names one.
std::optional<std::string> defaultWebBrowser();

} // namespace DesktopEntries
