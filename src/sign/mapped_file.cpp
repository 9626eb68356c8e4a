#include "mapped_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char *step) { throw std::system_error(errno, std::generic_category(), step); }

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

MappedFile::MappedFile(const std::filesystem::path &path) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail("open");
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) fail("stat");
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    fail("open");
  }
  size_ = static_cast<std::size_t>(status.st_size);
  if (size_ == 0) return; // nothing to map; the view is empty
  void *mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (mapped == MAP_FAILED) fail("mmap");
  // The file is read front to back by the marker scan and then by the digest.
  ::madvise(mapped, size_, MADV_SEQUENTIAL);
  data_ = static_cast<const std::uint8_t *>(mapped);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<std::uint8_t *>(data_), size_);
}
