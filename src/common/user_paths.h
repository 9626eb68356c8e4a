#pragma once

#include <filesystem>
#include <string_view>

// Every per-user location of the system comes from here. On Linux they follow the XDG base
// directories; each function reads the environment when called.
namespace UserPaths {

// The user's home folder: $HOME, else the password database entry.
std::filesystem::path home();

// Where the product's settings live ($XDG_CONFIG_HOME, default ~/.config).
std::filesystem::path applicationSupport();

// The user's state folder ($XDG_STATE_HOME, default ~/.local/state).
std::filesystem::path state();

// The product's folder below a state folder, which holds its logs.
inline constexpr std::string_view kLogFolder = "Velmora";

// Where the product's logs live ($XDG_STATE_HOME/Velmora, default ~/.local/state/Velmora).
std::filesystem::path logs();

// The user's cache folder ($XDG_CACHE_HOME, default ~/.cache).
std::filesystem::path cache();

// The user's data folder ($XDG_DATA_HOME, default ~/.local/share), which holds the trash.
std::filesystem::path data();

// The user's temporary folder ($TMPDIR, default /tmp).
std::filesystem::path temporary();

} // namespace UserPaths
