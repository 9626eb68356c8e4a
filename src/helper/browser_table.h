#pragma once

#include "user_layout.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

// The browsers whose native-messaging folders the helper knows, as data.
namespace BrowserHelper {

// The host's registered name; the manifest file is this name + ".json".
inline constexpr std::string_view kHostName = "com.trannick.tesmer_signer";

// Which per-user folder a browser's Linux folders lie below.
enum class Base { Config, Home };

struct Target {
  std::string_view browser; // the folder name of the browser on the Mac, its stable key
  std::string_view name;    // display name
  bool firefox;             // Firefox manifest flavour (allowed_extensions instead of allowed_origins)
  Base base;
  // Below `base`; empty when the browser has no Linux build (the row stays, the browser is skipped).
  std::string_view manifestFolder;
  std::string_view profileFolder;
};

// The 18 supported browsers in their fixed order.
extern const std::array<Target, 18> kTargets;

// The browser of the table whose key is `browser`; throws std::invalid_argument for an unknown key.
const Target &target(std::string_view browser);

// The folder the browser reads per-user host manifests from; nothing without a Linux build.
std::optional<std::filesystem::path> manifestFolder(const Target &target, const UserLayout &layout);

// The manifest of our host for the browser; nothing without a Linux build.
std::optional<std::filesystem::path> manifestFile(const Target &target, const UserLayout &layout);

// The browser's per-user data folder (Chromium's user-data-dir, Firefox's profiles folder); nothing
// without a Linux build.
std::optional<std::filesystem::path> profileFolder(const Target &target, const UserLayout &layout);

} // namespace BrowserHelper
