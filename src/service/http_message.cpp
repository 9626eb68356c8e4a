/*
 * Looks up request headers and turns status codes into fixed phrases; the phrases are string
 * literals, so the returned views stay valid.
 */
#include "http_message.h"

#include "protocol_text.h"

namespace LocalHTTP {

std::optional<std::string> Request::header(std::string_view name) const {
  // Only the searched name is lower-cased here, so the keys must already be lower case: a stored
  // "Expect" would never be found.
  auto found = headers.find(lowerAscii(name));
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

std::string_view Response::reason() const { return reasonPhrase(status); }

std::string_view reasonPhrase(int status) {
  switch (status) {
  case 100: return "Continue";
  case 200: return "OK";
  case 204: return "No Content";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 413: return "Payload Too Large";
  case 431: return "Request Header Fields Too Large";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

} // namespace LocalHTTP
