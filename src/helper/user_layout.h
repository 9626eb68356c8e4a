#pragma once

#include <filesystem>

// The per-user folders the helper reads and cleans, for one home folder. For the current user they come
// from the XDG variables (UserPaths); for any other home, from the base-directory defaults below it,
// since another user's environment is unknown.
struct UserLayout {
  std::filesystem::path home;
  std::filesystem::path config; // $XDG_CONFIG_HOME: settings, Chromium-family browsers, autostart
  std::filesystem::path state;  // $XDG_STATE_HOME: logs
  std::filesystem::path cache;  // $XDG_CACHE_HOME
  std::filesystem::path data;   // $XDG_DATA_HOME: the trash
  bool currentUser = false;

  // The running user's folders, read from the environment on each call.
  static UserLayout current();
  // The folders below `home`; the current user's layout when `home` is the current user's home.
  static UserLayout forHome(const std::filesystem::path &home);
};
