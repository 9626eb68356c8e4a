/*
 * Ties a descriptor's lifetime to one movable, non-copyable owner, with -1 standing for none held.
 */
#pragma once

#include <utility>

#include <unistd.h>

// Owns one socket (or other) file descriptor and closes it once.
class SocketFd {
public:
  SocketFd() = default;
  explicit SocketFd(int fd) : fd_(fd) {}
  ~SocketFd() { reset(); }
  SocketFd(SocketFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SocketFd &operator=(SocketFd &&other) noexcept {
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  SocketFd(const SocketFd &) = delete;
  SocketFd &operator=(const SocketFd &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() noexcept {
    // 0 is a valid descriptor, hence >= 0; the -1 stored next makes a repeated reset or the
    // destructor do nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};
