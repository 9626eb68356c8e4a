#pragma once

#include "common/bytes.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// How the update checker talks to the web: its User-Agent, its time limits and, for a loopback test
// service with its own authority, the authorities trusted for https.
struct UpdateTransport {
  std::string userAgent;
  std::chrono::milliseconds feedTimeout{std::chrono::seconds(8)};
  std::chrono::milliseconds downloadTimeout{std::chrono::minutes(10)};
  std::string caFile; // empty: the system's authorities
};

namespace UpdateDownload {

// The body of a 200 answer to `url` of at most `maxBytes`; nothing for a transport failure, another
// status or a larger body.
std::optional<Bytes> fetch(const std::string &url, std::size_t maxBytes, std::chrono::milliseconds timeout,
                           const UpdateTransport &transport);

// Writes `data` to `file` as a new file only the user can read, after removing whatever was there; false
// (and nothing left behind) when it cannot. The file is created exclusively and never through a
// symbolic link, since the temporary folder is shared with other users.
bool store(const std::filesystem::path &file, BytesView data);

} // namespace UpdateDownload
