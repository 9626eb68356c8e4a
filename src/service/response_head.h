#pragma once

#include "http_message.h"

#include <string>
#include <string_view>

namespace LocalHTTP {

// The interim answer to `Expect: 100-continue`; the connection stays open for the body.
inline constexpr std::string_view kContinueResponse = "HTTP/1.1 100 Continue\r\n\r\n";

// The status line and headers of `response`, followed by Content-Length, Connection: close and the
// blank line; the body is sent after it. A CR, LF or NUL inside a header name or value (a handler may
// echo request text) is written as a space, so no header can end early or smuggle in another.
std::string responseHead(const Response &response);

// One of the server's own answers (400, 403, 413, 431, 500): the status alone, with an empty body.
Response statusOnly(int status);

} // namespace LocalHTTP
