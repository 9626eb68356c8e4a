#pragma once

#include <optional>
#include <string>
#include <string_view>

// Sends a request to the host's loopback HTTP service the way a web page or the extension does, so
// that the same requests can be tried over HTTP and over native messaging.
namespace ServiceClient {

inline constexpr std::string_view kDefaultService = "http://127.0.0.1:5050";

// `url` with the route a call takes when the URL names none: /api/ext for a command, /api/health
// without one. Any other path is kept.
std::string routeURL(std::string_view url, bool command);

// What the service answered.
struct Reply {
  long status = 0;
  std::string body;
};

// POSTs `command` (JSON text) to `url`, or GETs `url` when there is none; `origin`, when not empty, is
// sent as the Origin header. Throws URLError when no HTTP answer comes.
Reply call(const std::string &url, const std::optional<std::string> &command, const std::string &origin);

} // namespace ServiceClient
