/*
 * Works out who holds the service port from a single health request. measure() sends it and
 * classify() turns status and body into a ServiceState without any I/O. A missing answer gives the
 * same state as one with another status or an empty body.
 */
#include "health_probe.h"

#include "loopback_service.h"

#include <boost/json.hpp>

#include <chrono>
#include <utility>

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
  // Tested before the product, so a reply with both "via":"helper" and "product":"Velmora" counts
  // as helper; any other "via" leaves the decision to the product.
  if (const auto *via = health.if_contains("via"); via && via->is_string() && via->get_string() == "helper")
    return ServiceState::helper;
  if (const auto *product = health.if_contains("product"); product && product->is_string())
    return product->get_string() == "Velmora" ? ServiceState::app : ServiceState::other;
  return ServiceState::other;
}

ServiceState measure(std::uint16_t port) {
  HTTPRequest request;
  request.timeout = kHealthTimeout;
  request.maxResponseBytes = kMaxHealthBytes;
  const auto answer = LoopbackService::ask(port, "/api/health", std::move(request));
  return answer ? classify(answer->status, answer->body) : ServiceState::stopped;
}

} // namespace HealthProbe
