#include "loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// An owned socket descriptor.
struct Socket {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

std::uint16_t freeLoopbackPort() {
  const Socket socket;
  // Port 0 makes the kernel choose at bind; getsockname then overwrites address with the chosen
  // port, in network byte order.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (::bind(socket.fd, reinterpret_cast<const sockaddr *>(&address), size) != 0 ||
      ::getsockname(socket.fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
    throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

bool loopbackAccepts(std::uint16_t port) {
  const Socket socket;
  const sockaddr_in address = loopback(port);
  // A refused connection gives false; a successful one is closed on return by Socket's destructor.
  return ::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}
