#include "health_probe.h"

#include "common/sync_http.h"

#include <boost/json.hpp>

#include <chrono>
#include <string>

namespace {

constexpr long kHttpOK = 200;
constexpr auto kHealthTimeout = std::chrono::milliseconds(1500);
// A health answer is a few dozen bytes; anything near this is not our host.
constexpr std::size_t kMaxHealthBytes = 64 * 1024;

} // namespace

namespace HealthProbe {

ServiceState classify(long status, std::string_view body) {
  if (status != kHttpOK || body.empty()) return ServiceState::stopped;
  boost::system::error_code error;
  const boost::json::value parsed = boost::json::parse(body, error);
  if (error || !parsed.is_object()) return ServiceState::other;
  const boost::json::object &health = parsed.get_object();
  if (const auto *via = health.if_contains("via"); via && via->is_string() && via->get_string() == "helper")
    return ServiceState::helper;
  if (const auto *product = health.if_contains("product"); product && product->is_string())
    return product->get_string() == "Velmora" ? ServiceState::app : ServiceState::other;
  return ServiceState::other;
}

ServiceState measure(std::uint16_t port) {
  HTTPRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
  request.direct = true;
  request.timeout = kHealthTimeout;
  request.maxResponseBytes = kMaxHealthBytes;
  try {
    const SyncHTTP::Response response = SyncHTTP::exchange(request);
    return classify(response.status,
                    std::string_view(reinterpret_cast<const char *>(response.data.data()), response.data.size()));
  } catch (const URLError &) {
    return ServiceState::stopped;
  }
}

} // namespace HealthProbe
