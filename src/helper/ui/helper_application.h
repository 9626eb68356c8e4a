#pragma once

#include <string_view>

// The argument the login item's autostart entry passes, so that a start at login stays in the tray.
inline constexpr std::string_view kAtLoginArgument = "--at-login";

// The tray application: supervises the host, shows the tray icon, and shows the main window unless
// it was started at login; runs until the user quits, then ends the supervised host. Returns the
// application's exit status.
int runHelperApplication(int argc, char **argv);
