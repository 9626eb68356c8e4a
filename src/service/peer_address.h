#pragma once

#include <string>

#include <sys/socket.h>

namespace LocalHTTP {

// Who is on the other end of a connection.
struct PeerAddress {
  std::string text;      // numeric, e.g. "127.0.0.1" or "::1"; empty for other address families
  bool loopback = false; // 127.0.0.0/8, ::1, or an IPv4-mapped loopback address (::ffff:127.x.y.z)
};

// The peer described by an address as accept() reports it.
PeerAddress describePeer(const sockaddr_storage &address);

} // namespace LocalHTTP
