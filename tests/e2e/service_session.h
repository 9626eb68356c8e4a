#pragma once

#include "host_session.h"

#include "common/child_process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The built host started with --serve on a free loopback port and a private home; ready to answer
// once constructed, ended by SIGTERM with the session.
class ServiceSession {
public:
  explicit ServiceSession(const HostOptions &options = {});
  ~ServiceSession();
  ServiceSession(const ServiceSession &) = delete;
  ServiceSession &operator=(const ServiceSession &) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  const HostHome &home() const { return home_; }

private:
  HostHome home_;
  std::uint16_t port_;
  std::unique_ptr<ChildProcess> process_;
};

// One exchange made with curl, which sends what a browser or a script sends.
struct CurlRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<std::string> headers{}; // "Name: value"; "Name:" keeps curl from sending its own, "Name;" sends it empty
  std::optional<std::string> body{};  // sent exactly as it is
  std::chrono::seconds maxTime{60};
};

// What came back, as it came: the final status line, the headers in order, the body; interim (1xx)
// status lines before them.
struct HttpAnswer {
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> interim;
};

// Runs curl for `request`; nothing (and a test failure) when curl got no HTTP answer.
std::optional<HttpAnswer> curl(const CurlRequest &request);
