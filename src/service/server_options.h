#pragma once

#include <chrono>
#include <cstddef>

namespace LocalHTTP {

// The limits of one exchange. The defaults are the service's; tests shorten the times.
struct ServerOptions {
  static constexpr std::size_t kDefaultMaxBody = 64 * 1024 * 1024;

  std::size_t maxBody = kDefaultMaxBody; // largest accepted request body (content-length)
  std::size_t maxHead = 64 * 1024;       // the blank line ending the head must come within this many bytes
  std::size_t bodySlack = 64 * 1024;     // received body bytes may pass maxBody by this much (chunk framing)
  // A connection that sends nothing (or takes nothing of the response) for this long is closed
  // without a reply, so a stalled client cannot hold its place.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
  // Connections served at once; further clients wait in the listen backlog. Handlers run on at most
  // this many threads, so a handler waiting for a lock never holds back an unrelated request.
  std::size_t maxConnections = 32;
};

} // namespace LocalHTTP
