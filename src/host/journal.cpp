/*
 * Writes one tab-separated line for a request and its reply to a log file, which is moved aside
 * once it grows too large. `record` composes the line, then `append` creates the folder, rotates
 * and writes under one lock. A standard exception on the way is printed to standard error and goes
 * no further, so a failed log write does not fail the request.
 */
#include "journal.h"

#include "host_info.h"

#include "common/json_access.h"
#include "common/time_format.h"
#include "common/user_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace Journal {

namespace {

void rotateIfLarge(const fs::path &file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  // A file that does not exist yet also sets `error`: there is nothing to rotate.
  if (error || size <= kRotateAboveBytes) return;
  fs::path rotated = file;
  rotated += ".1";
  // Only one older log is kept. A failure here is ignored, as the rename below reports its own.
  fs::remove(rotated, error);
  fs::rename(file, rotated); // throws; reported by the caller
}

void appendOnce(const fs::path &file, const std::string &text) {
  // O_APPEND puts each write at the current end of the file, even if another process has added to
  // it. The mode lets only the owner read a newly created log.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Saved at once because close() may change errno.
  const int writeError = errno;
  ::close(fd);
  // A short write sets no errno, so it is reported as EIO; the rest of the line is not retried.
  if (written != static_cast<ssize_t>(text.size()))
    throw std::system_error(written < 0 ? writeError : EIO, std::generic_category(), file.string());
}

} // namespace

const fs::path &path() {
  static const fs::path value = UserPaths::logs() / "helper.log";
  return value;
}

std::string command(const boost::json::object *request) {
  if (!request) return "(gecersiz-json)";
  if (const auto *cmd = request->if_contains("cmd"); cmd && cmd->is_string()) {
    const std::string name(cmd->get_string());
    const bool known = std::find(Host::commands.begin(), Host::commands.end(), name) != Host::commands.end();
    // An unknown name is not copied from the request, so its text, tabs or line breaks cannot get
    // into the log.
    return known ? name : "(bilinmeyen)";
  }
  if (request->contains("ping")) return "ping";
  if (request->contains("recete")) return "recete";
  return "(komutsuz)";
}

std::string line(const boost::json::object *request, const boost::json::object &reply, std::time_t when) {
  const auto *ok = reply.if_contains("ok");
  // A missing or non-boolean `ok` counts as a failure.
  const bool succeeded = ok && ok->is_bool() && ok->get_bool();
  return TimeFormat::journalTime(std::chrono::sys_seconds(std::chrono::seconds(when))) + '\t' + command(request) +
         '\t' + (succeeded ? "ok" : "FAIL") + '\t' + text(reply, "code") + '\n';
}

void append(const fs::path &file, const std::string &text) {
  // Without the lock, two threads could both find the file too large, and the second would delete
  // the log the first had just rotated.
  static std::mutex lock;
  std::lock_guard guard(lock);
  try {
    fs::create_directories(file.parent_path());
    rotateIfLarge(file);
    appendOnce(file, text);
  } catch (const std::exception &error) {
    std::cerr << "Velmora log yazilamadi: " << error.what() << '\n';
  }
}

void record(const boost::json::object *request, const boost::json::object &reply) {
  append(path(), line(request, reply, std::time(nullptr)));
}

} // namespace Journal
