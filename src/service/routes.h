#pragma once

#include "http_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The HTTP API of the service mode: who may call it and what each route answers.
namespace Serve {

// The server's handler for the service listening on `port`: the Host rule, the origin rules, then
// /api/health, /api/devices and /api/ext. Every outcome is a response.
LocalHTTP::Response route(LocalHTTP::Request &request, std::uint16_t port);

// Whether `route` answers `request` without waiting for anything (the card gate, a file, the network):
// health checks and preflights, unless an extension's visit is to be recorded.
bool answersAtOnce(const LocalHTTP::Request &request);

// The command route: the body goes the host's one request path under the card gate, and the reply
// (never chunked over HTTP) is the response body; a body that is not a JSON object gets 400. The body
// is taken over, so that its documents are read where they arrived.
LocalHTTP::Response ext(LocalHTTP::Request &request);

// Whether `origin` is the product's extension: one of its Chromium extension origins, or any Firefox one.
bool isExtension(std::string_view origin);

// `text` without any trailing "/".
std::string_view trimSlash(std::string_view text);

// Whether a request's Host header names this service: absent, or 127.0.0.1, localhost or [::1] with
// `port`. Any other name reached the loopback address through a page's own DNS (rebinding) and is refused.
bool isLocalHost(const std::optional<std::string> &host, std::uint16_t port);

} // namespace Serve
