#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where the helper finds its own application folder and the host program inside it.
namespace HelperBundle {

// The application folder (`<name>.app`) that holds the running program; nothing when the program
// runs from elsewhere, as from a build folder of its own.
std::optional<std::filesystem::path> ownApp();

// The short version in the Info.plist of that folder; nothing outside one or when it is unreadable.
std::optional<std::string> ownVersion();

// The host program's place inside `app`: Contents/Helpers/TesmerHost/TesmerSignerHost.
std::filesystem::path hostProgram(const std::filesystem::path &app);

// Whether `path` is a regular file this user may execute.
bool isExecutableFile(const std::filesystem::path &path);

// That program when `app`'s extension is exactly ".app" and the program is an executable file;
// nothing otherwise.
std::optional<std::filesystem::path> helperPath(const std::filesystem::path &app);

} // namespace HelperBundle
