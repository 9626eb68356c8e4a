#include "json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {
// Browser preference files nest a little deeper than the parser's default allows.
constexpr std::size_t kMaxDepth = 64;
} // namespace

std::optional<boost::json::value> readJsonFile(const std::filesystem::path &file, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO in a profile must not wait for a writer; the type is checked on the
  // descriptor itself, so the file cannot be swapped between the check and the read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string content;
  bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= maxBytes;
  if (whole) {
    // Room for the size the file has now and one byte more, to see a file that grew; grown on demand up
    // to the limit, so a small file never costs a buffer of the limit's size.
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
      if (filled == content.size()) {
        if (content.size() > maxBytes) break;
        content.resize(std::min(content.size() * 2, maxBytes + 1));
      }
      const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        whole = got == 0;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    // A file that grew past the limit while it was read is refused like a large one.
    whole = whole && filled <= maxBytes;
    content.resize(filled);
  }
  ::close(fd);
  if (!whole) return std::nullopt;
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(content, error, {}, options);
  if (error) return std::nullopt;
  return value;
}
