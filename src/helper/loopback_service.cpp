/*
 * Overwrites the request's URL and direct flag, so callers fill in only the rest; a URLError
 * becomes an empty result, other exceptions pass through.
 */
#include "loopback_service.h"

namespace LoopbackService {

std::optional<Answer> ask(std::uint16_t port, std::string_view path, HTTPRequest request) {
  request.url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
  request.direct = true;
  try {
    const SyncHTTP::Response response = SyncHTTP::exchange(request);
    return Answer{response.status, std::string(response.data.begin(), response.data.end())};
  } catch (const URLError &) {
    return std::nullopt;
  }
}

} // namespace LoopbackService
