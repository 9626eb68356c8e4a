#include "service_client.h"

#include "common/sync_http.h"

#include <chrono>

namespace ServiceClient {

namespace {

// A 64 MiB document signed comes back as about 90 MB of base64 in JSON.
constexpr std::size_t kMaxReplyBytes = std::size_t{256} << 20;
// A signing waits for the card, the user's PIN pad and time-stamp services.
constexpr std::chrono::minutes kTimeout{10};

} // namespace

std::string routeURL(std::string_view url, bool command) {
  const auto scheme = url.find("://");
  const auto authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::string whole(url);
  if (url.find('/', authority) == std::string_view::npos) whole += command ? "/api/ext" : "/api/health";
  return whole;
}

Reply call(const std::string &url, const std::optional<std::string> &command, const std::string &origin) {
  HTTPRequest request;
  request.url = url;
  request.timeout = kTimeout;
  request.maxResponseBytes = kMaxReplyBytes;
  if (!origin.empty()) request.headers.emplace_back("Origin", origin);
  if (command) {
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    request.body.assign(command->begin(), command->end());
  }
  SyncHTTP::Response response = SyncHTTP::exchange(request);
  return {response.status, std::string(response.data.begin(), response.data.end())};
}

} // namespace ServiceClient
