#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The record of when the product's extension was last seen in each browser: a JSON object from
// browser key to an ISO 8601 UTC time, which the helper application reads to show the extension's state.
namespace BrowserHelper {

// extension-seen.json in the helper's folder of the user's settings; read from the environment each call.
std::filesystem::path extensionSeenFile();

// The file's new content after a sighting of `key` at `now` over its `current` content (nothing when
// there is no file), or nothing when the file keeps its content: `key` was already seen that UTC day.
// Content that is not an object of texts counts as empty. Written indented, keys sorted.
std::optional<std::string> recordAfterSighting(std::optional<std::string_view> current, std::string_view key,
                                               std::chrono::system_clock::time_point now);

// Records a sighting of `key` at `now` in extensionSeenFile(), at most once per UTC day and browser.
// Calls from several threads run one at a time, and the file is replaced in one step. Never throws: a
// failure to write is reported on standard error.
void recordExtensionSeen(std::string_view key, std::chrono::system_clock::time_point now);

} // namespace BrowserHelper
