#pragma once

#include "http_message.h"

#include <boost/json.hpp>

#include <string>
#include <string_view>

// The shapes of the service's responses: JSON bodies, its own errors and the CORS headers.
namespace Serve {

// `status` with `body` as compact JSON and the JSON headers (Content-Type, Cache-Control: no-store).
LocalHTTP::Response json(int status, const boost::json::object &body);

// `status` with the service's error object: `ok` and `success` false, `hata` and `error` = `message`,
// and `code`.
LocalHTTP::Response error(int status, const std::string &message, std::string_view code);

// Puts the CORS and private-network headers for `origin` in front of the response's headers: the
// origin itself, Vary, the methods, the requested headers (or Content-Type) and the private-network grant.
void addCors(LocalHTTP::Response &response, std::string_view origin, const LocalHTTP::Request &request);

} // namespace Serve
