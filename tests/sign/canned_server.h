#pragma once

#include "common/bytes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP server that answers every request with one fixed response, for answers the PKI
// server cannot give (any body, any status, redirects). It reads each request completely (headers
// and a Content-Length body) before answering, and keeps the requests it saw.
class CannedServer {
public:
  struct Answer {
    int status = 200;
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  explicit CannedServer(Answer answer);
  ~CannedServer();
  CannedServer(const CannedServer &) = delete;
  CannedServer &operator=(const CannedServer &) = delete;

  std::string url(const std::string &path = "") const;
  // The raw request heads seen so far ("POST /x HTTP/1.1\r\nHost: ...").
  std::vector<std::string> heads() const;

private:
  void serve();

  Answer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// A loopback port that refuses connections while the object lives (bound, never listening).
class ClosedPort {
public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort &) = delete;
  ClosedPort &operator=(const ClosedPort &) = delete;
  std::string url(const std::string &path = "") const;

private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};
