#include "workspace.h"

#include "encoding.h"
#include "user_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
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

} // namespace

Workspace::Workspace() {
  const fs::path parent = UserPaths::temporary();
  fs::create_directories(parent);
  directory_ = parent / ("trannick-sign-" + randomHex(16));
  if (::mkdir(directory_.c_str(), 0700) != 0) fail("cannot create the working folder", directory_);
  if (::chmod(directory_.c_str(), 0700) != 0) {
    dispose();
    fail("cannot protect the working folder", directory_);
  }
}

Workspace::~Workspace() { dispose(); }

void Workspace::dispose() noexcept {
  if (disposed_) return;
  disposed_ = true;
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void writeFileAtomically(const fs::path &file, std::string_view data) {
  fs::path temporary = file;
  temporary += ".partial-" + randomHex(4);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write", temporary);
  int error = 0;
  for (std::size_t done = 0; done < data.size() && error == 0;) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written > 0)
      done += static_cast<std::size_t>(written);
    else if (written == 0 || errno != EINTR)
      error = written == 0 ? EIO : errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw fs::filesystem_error("cannot write", file, std::error_code(error, std::generic_category()));
  }
}
