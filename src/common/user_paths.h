#pragma once

#include <filesystem>

// Every per-user location of the system comes from here. On Linux they follow the XDG base
// directories; each function reads the environment when called.
namespace UserPaths {

// The user's home folder: $HOME, else the password database entry.
std::filesystem::path home();

// Where the product's settings live ($XDG_CONFIG_HOME, default ~/.config).
std::filesystem::path applicationSupport();

// Where the product's logs live ($XDG_STATE_HOME/Velmora, default ~/.local/state/Velmora).
std::filesystem::path logs();

// The user's temporary folder ($TMPDIR, default /tmp).
std::filesystem::path temporary();

} // namespace UserPaths
