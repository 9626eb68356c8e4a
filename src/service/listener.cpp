/*
 * Turns a host and port into a listening socket in a fixed order: resolve, create, set options,
 * bind, listen. A step that fails throws a ListenError, with system errors worded by listenFailure
 * and resolver errors worded on the spot. boundPort then reads back the port the kernel assigned.
 */
#include "listener.h"

#include "local_http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace LocalHTTP {

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

AddressList resolve(const std::string &host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    throw LocalHTTPServer::ListenError(
        {host + ":" + std::to_string(port) + " \u2014 " + ::gai_strerror(status), false});
  }
  return AddressList(found, &freeaddrinfo);
}

[[noreturn]] void fail(const std::string &host, std::uint16_t port) {
  // errno is read before the exception unwinds openListener and destroys its socket, which could
  // overwrite it. Nothing may come between the failing call and this one.
  throw LocalHTTPServer::ListenError(listenFailure(host, port, errno));
}

} // namespace

SocketFd openListener(const std::string &host, std::uint16_t port) {
  // Only the first address resolved is used; a failure on it is not retried on the next.
  AddressList address = resolve(host, port);
  SocketFd socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) fail(host, port);
  int on = 1;
  // Has to precede bind to take effect: it lets a restarted service bind the port while old
  // connections linger in TIME_WAIT.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail(host, port);
  // An IPv6 loopback listener serves ::1 only, not every IPv4 address as well.
  if (address->ai_family == AF_INET6 && ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
    fail(host, port);
  if (::bind(socket.get(), address->ai_addr, address->ai_addrlen) != 0) fail(host, port);
  if (::listen(socket.get(), SOMAXCONN) != 0) fail(host, port);
  return socket;
}

std::uint16_t boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // A result of 0 means that the query failed or, further down, that the family is neither IPv4
  // nor IPv6.
  if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
  return 0;
}

ListenFailure listenFailure(const std::string &host, std::uint16_t port, int error) {
  return {host + ":" + std::to_string(port) + " \u2014 " + std::strerror(error), error == EADDRINUSE};
}

} // namespace LocalHTTP
