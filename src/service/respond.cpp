/*
 * Wraps a handler call so that a std::exception thrown in it ends as a status; the loopback check
 * comes first, so a refused peer's request never reaches handler code.
 */
#include "respond.h"

#include "response_head.h"

#include <exception>
#include <iostream>

namespace LocalHTTP {

namespace {

constexpr int kForbidden = 403;
constexpr int kInternalError = 500;

} // namespace

Response respond(Request &request, const Handler &handler) {
  if (!request.remoteIsLoopback) return statusOnly(kForbidden);
  try {
    return handler(request);
  } catch (const std::exception &error) {
    std::cerr << "HTTP handler failed for " << request.method << " " << request.path << ": " << error.what() << "\n";
    return statusOnly(kInternalError);
  }
}

} // namespace LocalHTTP
