#pragma once

#include "user_layout.h"

#include <filesystem>
#include <string>

// Starting the helper at login, as an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop).
namespace LoginItem {

// The argument the entry starts the helper with, so that it stays in the tray instead of opening its
// window at every login.
inline constexpr const char *kLaunchArgument = "--at-login";

// The autostart entry of the helper below `layout`.
std::filesystem::path entryFile(const UserLayout &layout);

// The autostart entry that starts `program` with the login argument.
std::string desktopEntry(const std::filesystem::path &program);

// Whether the current user's entry exists and is not switched off (Hidden=true, or the desktop's own
// X-GNOME-Autostart-enabled=false).
bool enabled();

// Writes the entry for the running helper program, or removes it. On failure the reason goes to the
// service log as "login item: <reason>" and the answer is false. Removing an absent entry succeeds.
bool set(bool enabled);

// Switches the login item on the first time the helper runs for this user, and never again: the
// settings remember the offer before it is made, so a failed registration is not retried.
void offerOnFirstRun();

} // namespace LoginItem
