#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Removes the product from a user account and says what it removed.
namespace HelperUninstaller {

struct Request {
  std::filesystem::path app;  // the application folder ("<name>.app")
  std::filesystem::path home; // whose files are removed
  bool trashApp = true;       // move the application folder to the trash at the end
  // Ends the supervised host; called only for the current user's home. Empty when none runs.
  std::function<void()> stopService = {};
};

// Stops the host, switches the login item off, removes the manifests that point into the application
// folder, the logs, the preferences and the caches, then moves the application folder to the trash.
// The login item, the host and the preferences are touched only when `home` is the current user's.
// Answers one line per thing removed, in that order ("login item: off", "manifest: P", "log: P",
// "folder: P", "preferences: <id>", "removed: P", "trash: P"), and "trash failed: <reason>" when the
// move fails. Never throws: a step that fails only loses its line.
std::vector<std::string> run(const Request &request);

} // namespace HelperUninstaller
