#pragma once

#include "service/socket_fd.h"

#include <filesystem>
#include <string_view>

// The supervisor's log: one line per event, and the standard error of each host it starts. Kept
// small by starting over: a file past kMaxBytes is deleted when it is next opened; no older copy is
// kept. Lines carry no time stamp. Failures are ignored: logging never fails its caller.
namespace ServiceLog {

inline constexpr std::uintmax_t kMaxBytes = 1024 * 1024;

// The log file in the user's log folder.
std::filesystem::path defaultPath();

// Opens `file` for appending, creating its folder and the file; an empty owner when it cannot.
SocketFd open(const std::filesystem::path &file);

// Appends `line` and a newline to `file`.
void append(const std::filesystem::path &file, std::string_view line);

} // namespace ServiceLog
