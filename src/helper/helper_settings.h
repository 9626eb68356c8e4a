#pragma once

#include <boost/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

// The helper's own preferences (what a user-defaults store keeps elsewhere): one small JSON object in
// $XDG_CONFIG_HOME/Velmora Browser Helper/settings.json. Each call reads the file again, so several
// parts of the helper, and several helper processes, see each other's writes.
namespace HelperSettings {

// The settings file below a user's config folder ($XDG_CONFIG_HOME).
std::filesystem::path relativeFile();

// The settings file of the current user.
std::filesystem::path file();

// The value stored under `key`; nothing when the file or the key is missing or the file is damaged.
std::optional<boost::json::value> value(std::string_view key);

// Stores `value` under `key`, keeping the other members. The file is replaced in one step; a damaged
// file is started afresh. Never throws: a settings file that cannot be written only loses the value.
void store(std::string_view key, const boost::json::value &value);

} // namespace HelperSettings
