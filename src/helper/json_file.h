#pragma once

#include <boost/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>

// Reads a JSON file that another program owns (a browser's profile, a manifest, our settings). Only a
// regular file of at most `maxBytes` is read; a pipe, a folder, an unreadable or damaged file gives
// nothing, and the read never waits for a writer.
std::optional<boost::json::value> readJsonFile(const std::filesystem::path &file, std::size_t maxBytes);
