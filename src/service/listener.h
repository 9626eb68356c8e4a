#pragma once

#include "socket_fd.h"

#include <cstdint>
#include <string>

namespace LocalHTTP {

struct ListenFailure;

// A non-blocking listening socket on host:port, with local address reuse. Throws
// LocalHTTPServer::ListenError when the address cannot be resolved, bound or listened on.
SocketFd openListener(const std::string &host, std::uint16_t port);

// The port a listening socket is bound to.
std::uint16_t boundPort(int fd);

// "host:port — reason" for the error number `error`, and whether it means the port is taken.
ListenFailure listenFailure(const std::string &host, std::uint16_t port, int error);

} // namespace LocalHTTP
