#pragma once

#include "common/bytes.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The request and response of the loopback HTTP server. They live in their own namespace because the
// blocking HTTP client of common already owns the global names of its outgoing request.
namespace LocalHTTP {

// One complete request as the server hands it to its handler.
struct Request {
  std::string method; // upper-cased
  std::string target; // the request target as sent
  std::string path;   // the target without query and fragment, and without scheme and authority
  // Lower-cased header name -> value; a repeated name holds its values joined with ", ".
  std::map<std::string, std::string> headers;
  Bytes body;                // the whole body, chunked bodies decoded; the server erases it after the handler returns
  std::string remoteAddress; // the peer's numeric address, e.g. "127.0.0.1" or "::1"
  bool remoteIsLoopback = false;

  // The value of the header `name`, compared case-insensitively; nothing when the request has none.
  std::optional<std::string> header(std::string_view name) const;
};

// What the handler answers. The server adds Content-Length and Connection: close after `headers`.
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers; // written in this order
  Bytes body;

  // The reason phrase written in the status line for `status`.
  std::string_view reason() const;
};

// The reason phrase of a status: the usual phrase for the statuses the service uses, "Status" otherwise.
std::string_view reasonPhrase(int status);

} // namespace LocalHTTP
