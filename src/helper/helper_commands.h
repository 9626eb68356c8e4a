#pragma once

// The helper program's command-line actions that need no window; each answers the exit status.

// --register: writes the host's manifest for every browser with a profile folder for the current user,
// pointing at the host inside the running program's application folder, and prints "manifest: P" per
// file. 1 when the program does not run from an application folder that holds the host.
int registerCommand();

// --kaldir: uninstalls for the current user and prints the report, one line per action. Always 0.
int uninstallCommand();
