/*
 * Opens the supervisor's log for appending and writes single lines to it, opening the file anew
 * for each line so that the size check runs every time.
 */
#include "service_log.h"

#include "common/child_process.h"
#include "common/user_paths.h"

#include <fcntl.h>

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace ServiceLog {

fs::path defaultPath() { return UserPaths::logs() / "helper-service.log"; }

SocketFd open(const fs::path &file) {
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  // A missing file sets the error code, so its size is not used; a file of exactly kMaxBytes is
  // kept.
  if (const auto size = fs::file_size(file, ignored); !ignored && size > kMaxBytes) fs::remove(file, ignored);
  return SocketFd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

void append(const fs::path &file, std::string_view line) {
  const SocketFd log = open(file);
  if (!log) return;
  const std::string text = std::string(line) + "\n";
  writeAll(log.get(), text.data(), text.size());
}

} // namespace ServiceLog
