/*
 * Implements two one-shot commands that report as text and return an exit status: one registers
 * the host found in the program's own application folder, the other runs the uninstaller.
 */
#include "helper_commands.h"

#include "helper_bundle.h"
#include "helper_service.h"
#include "helper_uninstaller.h"
#include "native_messaging_manifests.h"
#include "user_layout.h"

#include <iostream>

namespace fs = std::filesystem;

int registerCommand() {
  const auto app = HelperBundle::ownApp();
  // A missing application folder and a missing host program both leave this empty and end in the
  // same error, before anything is registered.
  const auto host = app ? HelperBundle::helperPath(*app) : std::nullopt;
  if (!host) {
    std::cerr << "no signing host: this program does not run from an application folder that holds one\n";
    return 1;
  }
  for (const fs::path &manifest : BrowserHelper::registerHost(UserLayout::current(), *host))
    std::cout << "manifest: " << manifest.string() << '\n';
  return 0;
}

int uninstallCommand() {
  // Outside an application folder the user's files still go; there is no app to unregister or trash.
  const auto lines = HelperUninstaller::run({.app = HelperBundle::ownApp().value_or(fs::path()),
                                             .home = UserLayout::current().home,
                                             .trashApp = true,
                                             .stopService = [] { HelperService::shared().stop(); }});
  // The exit status is 0 whatever these lines say, so a caller has to read them.
  for (const std::string &line : lines) std::cout << line << '\n';
  return 0;
}
