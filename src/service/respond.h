#pragma once

#include "http_message.h"

#include <functional>

namespace LocalHTTP {

// Answers one complete request; called on several threads at once.
using Handler = std::function<Response(const Request &)>;

// The response to a complete request: 403 with an empty body for a peer that is not on the loopback
// interface (the handler is not called), otherwise the handler's answer; a handler that throws gets 500
// with an empty body, and the error is written to standard error.
Response respond(const Request &request, const Handler &handler);

} // namespace LocalHTTP
