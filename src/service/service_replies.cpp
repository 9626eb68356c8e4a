/*
 * Builds the service's JSON responses and the headers that let a browser page read them. error
 * goes through json, so both share the same headers, and addCors works on a finished response,
 * whichever function made it.
 */
#include "service_replies.h"

#include "common/json_write.h"

namespace Serve {

LocalHTTP::Response json(int status, const boost::json::object &body) {
  LocalHTTP::Response response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
  // A signed document in the reply is tens of megabytes: its text is copied once, into the body, which
  // is not cleared first.
  const JsonParts parts = compactJsonParts(body);
  // Reserving the exact total keeps the inserts below from reallocating, which would copy a large
  // body again.
  std::size_t size = 0;
  for (std::string_view part : parts.parts) size += part.size();
  response.body.reserve(size);
  for (std::string_view part : parts.parts) {
    const std::uint8_t *bytes = asBytes(part).data();
    response.body.insert(response.body.end(), bytes, bytes + part.size());
  }
  return response;
}

LocalHTTP::Response error(int status, const std::string &message, std::string_view code) {
  return json(status, {{"ok", false}, {"success", false}, {"hata", message}, {"error", message}, {"code", code}});
}

// Grants access to whatever origin it is given, so it must be called only once the origin has been
// accepted, as route does.
void addCors(LocalHTTP::Response &response, std::string_view origin, const LocalHTTP::Request &request) {
  const std::optional<std::string> requested = request.header("access-control-request-headers");
  std::vector<std::pair<std::string, std::string>> cors = {
      {"Access-Control-Allow-Origin", std::string(origin)},
      {"Vary", "Origin"},
      {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
      {"Access-Control-Allow-Headers", requested.value_or("Content-Type")},
      {"Access-Control-Allow-Private-Network", "true"}};
  response.headers.insert(response.headers.begin(), cors.begin(), cors.end());
}

} // namespace Serve
