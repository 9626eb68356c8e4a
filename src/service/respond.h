#pragma once

#include "http_message.h"

#include <functional>

namespace LocalHTTP {

// Answers one complete request; called on several threads at once. The handler may take the request's
// body over (the server erases whatever is left of it afterwards).
using Handler = std::function<Response(Request &)>;

// The response to a complete request: 403 with an empty body for a peer that is not on the loopback
// interface (the handler is not called), otherwise the handler's answer; a handler that throws gets 500
// with an empty body, and the error is written to standard error.
Response respond(Request &request, const Handler &handler);

} // namespace LocalHTTP
