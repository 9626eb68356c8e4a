#include "trash.h"

#include "percent_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace Trash {

namespace {
// The Path key is escaped as RFC 2396 says: these stay as they are, besides letters and digits.
constexpr std::string_view kPathPlain = "-_.!~*'()/";
// Names "<stem> 2<ext>" ... are tried up to this number before giving up.
constexpr int kMaxNameTries = 1000;

[[noreturn]] void fail(const std::string &what, const fs::path &path, int error) {
  throw fs::filesystem_error("cannot move to the trash: " + what, path,
                             std::error_code(error, std::generic_category()));
}

dev_t deviceOf(const fs::path &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) fail("cannot read", path, errno);
  return info.st_dev;
}

// The device of `path`, or of its nearest existing ancestor (a trash that does not exist yet).
dev_t deviceOfNearest(fs::path path) {
  struct stat info {};
  while (::stat(path.c_str(), &info) != 0 && path.has_relative_path()) path = path.parent_path();
  return info.st_dev;
}

// The mount point holding `path`: the last ancestor on the same device.
fs::path topDirectory(const fs::path &path, dev_t device) {
  fs::path top = path;
  for (fs::path up = path.parent_path(); up != top; top = up, up = up.parent_path()) {
    struct stat info {};
    if (::stat(up.c_str(), &info) != 0 || info.st_dev != device) break;
  }
  return top;
}

std::string localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

void makeFolder(const fs::path &folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create", folder, errno);
}

// The top of a shared file system is writable by others, who could plant the trash there beforehand:
// only a real folder of this user is used, never one reached through a symbolic link.
void requireOwnFolder(const fs::path &folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) fail("cannot read", folder, errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) fail("not a folder of this user", folder, EPERM);
}

// Reserves a free name by creating its .trashinfo file exclusively, as the desktop trash rules ask, so two
// programs trashing at once cannot pick the same name. Answers the name.
std::string reserveName(const fs::path &trash, const fs::path &item, const std::string &originalPath) {
  const std::string stem = item.stem().string();
  const std::string extension = item.extension().string();
  const std::string record =
      "[Trash Info]\nPath=" + percentEncoded(originalPath, kPathPlain) + "\nDeletionDate=" + localTimeNow() + "\n";
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string name = n == 1 ? item.filename().string() : stem + " " + std::to_string(n) + extension;
    if (fs::exists(fs::symlink_status(trash / "files" / name))) continue;
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) fail("cannot write", info, errno);
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const int error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      fail("cannot write", info, error);
    }
    return name;
  }
  fail("no free name", trash / "files" / item.filename(), EEXIST);
}
} // namespace

bool holds(const fs::path &item, const UserLayout &layout) {
  const fs::path folder = fs::absolute(item).lexically_normal().parent_path();
  if (folder == (layout.data / "Trash" / "files").lexically_normal()) return true;
  return folder.filename() == "files" && folder.parent_path().filename() == ".Trash-" + std::to_string(::getuid());
}

fs::path move(const fs::path &item, const UserLayout &layout) {
  const fs::path absolute = fs::absolute(item).lexically_normal();
  const fs::path source = absolute.has_filename() ? absolute : absolute.parent_path();
  const dev_t device = deviceOf(source);
  fs::path trash = layout.data / "Trash";
  std::string originalPath = source.string();
  const bool onAnotherFileSystem = deviceOfNearest(trash) != device;
  if (onAnotherFileSystem) {
    // A rename cannot cross file systems: the item goes to the trash at the top of its own, whose
    // records name it relative to that top.
    const fs::path top = topDirectory(source, device);
    trash = top / (".Trash-" + std::to_string(::getuid()));
    originalPath = source.lexically_relative(top).string();
  } else {
    fs::create_directories(layout.data);
  }
  makeFolder(trash);
  if (onAnotherFileSystem) requireOwnFolder(trash);
  makeFolder(trash / "files");
  makeFolder(trash / "info");
  const std::string name = reserveName(trash, source, originalPath);
  const fs::path target = trash / "files" / name;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink((trash / "info" / (name + ".trashinfo")).c_str());
    fail("cannot move", source, error);
  }
  return target;
}

} // namespace Trash
