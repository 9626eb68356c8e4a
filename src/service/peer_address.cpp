#include "peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace LocalHTTP {

namespace {

bool isLoopbackV4(const in_addr &address) { return (ntohl(address.s_addr) >> 24) == 127; }

PeerAddress describeV4(const sockaddr_in &address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, isLoopbackV4(address.sin_addr)};
}

PeerAddress describeV6(const sockaddr_in6 &address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
  bool loopback = IN6_IS_ADDR_LOOPBACK(&address.sin6_addr);
  if (IN6_IS_ADDR_V4MAPPED(&address.sin6_addr)) {
    in_addr mapped;
    // The last four of the 16 bytes hold the IPv4 address, still in network order as isLoopbackV4
    // expects.
    std::memcpy(&mapped, address.sin6_addr.s6_addr + 12, sizeof mapped);
    loopback = isLoopbackV4(mapped);
  }
  return {text, loopback};
}

} // namespace

PeerAddress describePeer(const sockaddr_storage &address) {
  switch (address.ss_family) {
  case AF_INET: {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);
    return describeV4(v4);
  }
  case AF_INET6: {
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    return describeV6(v6);
  }
  default: return {};
  }
}

} // namespace LocalHTTP
