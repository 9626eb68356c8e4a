/*
 * Opens a loopback socket that listens but never accepts, in the order bind, listen, getsockname,
 * as the port is known only after the bind. A failed step releases the socket and throws; close()
 * may be called early and is run again by the destructor.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {
constexpr int kBacklog = 8;
}

LoopbackListener::LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0, which lets the system pick a free port.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(fd_, kBacklog) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    // Saved first, because close() may change errno.
    const int error = errno;
    close();
    throw std::system_error(error, std::generic_category(), "loopback listener");
  }
  port_ = ntohs(address.sin_port);
}

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call do nothing, so a descriptor number reused elsewhere is not closed by
  // mistake.
  fd_ = -1;
}
