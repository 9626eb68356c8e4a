#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The application folder (`<name>.app/Contents/...`) that holds the programs, their Info.plist and
// their string tables. Found by walking up from the running program's own executable.
namespace AppBundle {

// The running program's executable with symbolic links resolved; nothing when it cannot be read.
std::optional<std::filesystem::path> executablePath();

// The nearest ancestor of `start` whose extension is ".app" and that is a folder with a `Contents`
// folder; nothing when the walk reaches the root.
std::optional<std::filesystem::path> enclosingApp(const std::filesystem::path &start);

// The string value of `key` in the top-level dictionary of an XML property list; nothing when the
// file cannot be read or the key is missing or not a string.
std::optional<std::string> plistString(const std::filesystem::path &plist, const std::string &key);

} // namespace AppBundle
