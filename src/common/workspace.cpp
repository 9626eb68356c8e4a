/*
 * Manages private temporary folders that disappear with their owner, and replaces files in one
 * step. Each folder is entered in a process-wide list under a lock, so that all of them can be
 * removed together when the process ends; after that, no further folder can be made. File writing
 * is independent of the list and goes through a temporary neighbour and a rename.
 */
#include "workspace.h"

#include "encoding.h"
#include "user_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string randomHex(std::size_t bytes) {
  Bytes random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("no random numbers for a working folder name");
  return hexLower(random);
}

[[noreturn]] void fail(const std::string &what, const fs::path &path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The working folders that exist now, so that a termination signal can remove them. A folder is made
// and listed, or removed and unlisted, under one lock, so none escapes the list.
struct LiveFolders {
  std::mutex lock;
  std::set<fs::path> folders;
  bool closed = false; // the process is ending: no new folder
};

LiveFolders &liveFolders() {
  static LiveFolders live;
  return live;
}

void removeQuietly(const fs::path &folder) noexcept {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

} // namespace

Workspace::Workspace() {
  const fs::path parent = UserPaths::temporary();
  fs::create_directories(parent);
  directory_ = parent / ("trannick-sign-" + randomHex(16));
  LiveFolders &live = liveFolders();
  const std::lock_guard guard(live.lock);
  // Tested under the lock, so a folder is either listed before disposeAll runs or not made at all.
  if (live.closed)
    throw fs::filesystem_error("the process is ending", directory_, std::make_error_code(std::errc::interrupted));
  // mkdir fails if the name already exists, so a folder made by someone else is not taken over.
  if (::mkdir(directory_.c_str(), 0700) != 0) fail("cannot create the working folder", directory_);
  // The umask can take bits away from mkdir's mode; this sets it exactly. On failure the folder is
  // removed here, because a constructor that throws gets no destructor call.
  if (::chmod(directory_.c_str(), 0700) != 0) {
    removeQuietly(directory_);
    fail("cannot protect the working folder", directory_);
  }
  live.folders.insert(directory_);
}

Workspace::~Workspace() { dispose(); }

void Workspace::dispose() noexcept {
  // Lets an explicit call be followed by the destructor. After disposeAll the removal simply finds
  // nothing.
  if (disposed_) return;
  disposed_ = true;
  LiveFolders &live = liveFolders();
  const std::lock_guard guard(live.lock);
  removeQuietly(directory_);
  live.folders.erase(directory_);
}

void Workspace::disposeAll() noexcept {
  LiveFolders &live = liveFolders();
  const std::lock_guard guard(live.lock);
  // Set before the lock is released, so a constructor waiting for it sees the flag and throws.
  // Workspace objects may still exist, but their folders are gone.
  live.closed = true;
  for (const auto &folder : live.folders) removeQuietly(folder);
  live.folders.clear();
}

void writeFileAtomically(const fs::path &file, std::string_view data) {
  fs::path temporary = file;
  // Stays in the same folder as the target, since rename cannot cross file systems.
  temporary += ".partial-" + randomHex(4);
  // O_EXCL refuses an existing file of that name. The mode survives the rename, so the target ends
  // up with at most 0600 even if the file it replaces had wider access.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write", temporary);
  int error = 0;
  for (std::size_t done = 0; done < data.size() && error == 0;) {
    // A write may take only part of the data, so the loop continues from what was accepted.
    // Interrupted calls are retried, and a result of 0 counts as EIO to avoid looping forever.
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written > 0)
      done += static_cast<std::size_t>(written);
    else if (written == 0 || errno != EINTR)
      error = written == 0 ? EIO : errno;
  }
  // Closing can report a late write error, which must stop the rename; an earlier error is kept as
  // the cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  // The target is untouched in this case. The code was saved in a variable because unlink may
  // change errno.
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw fs::filesystem_error("cannot write", file, std::error_code(error, std::generic_category()));
  }
}
