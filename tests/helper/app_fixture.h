#pragma once

#include "helper/browser_table.h"

#include <filesystem>
#include <string>
#include <string_view>

// Small installations for the helper's tests: an application folder with a host, browser manifests.

// An application folder at `app` holding a host program (executable or not); answers the host's path.
std::filesystem::path makeApp(const std::filesystem::path &app, bool executable = true);

// Writes the browser's manifest below `layout` with `content`; answers its path.
std::filesystem::path writeManifest(const BrowserHelper::Target &t, const UserLayout &layout,
                                    const std::string &content);

// A manifest whose host is `host`.
std::string manifestPointingAt(const std::filesystem::path &host);
