#pragma once

// The tray application: supervises the host, shows the tray icon, and shows the main window unless
// it was started at login; runs until the user quits, then ends the supervised host. Returns the
// application's exit status.
int runHelperApplication(int argc, char **argv);
