/*
 * Decides who may call the loopback service and what each path replies. A request passes route's
 * Host check and origin check, may be noted as an extension's visit, and then goes to answer,
 * which picks the reply by method and trimmed path; CORS headers are added last. devices and ext
 * hold the same card gate while they work, so they take turns, while health checks and preflights
 * do without it. answersAtOnce repeats some of these conditions, so a change to the branches in
 * route or answer has to be carried over to it.
 */
#include "routes.h"

#include "browser_recognition.h"
#include "card_gate.h"
#include "extension_origins.h"
#include "extension_seen.h"
#include "origin_allowlist.h"
#include "protocol_text.h"
#include "response_head.h"
#include "service_replies.h"
#include "service_settings.h"

#include "host/device_report.h"
#include "host/host_info.h"
#include "host/journal.h"
#include "host/memory_release.h"
#include "host/request_path.h"

#include "card/card_monitor.h"
#include "common/localized.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace Serve {

namespace {

// The names a caller on this machine reaches the service by.
constexpr std::array<std::string_view, 3> kLocalHostNames = {"127.0.0.1", "localhost", "[::1]"};
// Browsers leave the port out of the Host header when it is HTTP's own.
constexpr std::uint16_t kHttpDefaultPort = 80;

constexpr int kProtocolVersion = 2;

boost::json::object health() {
  return {{"status", "ok"},
          {"product", "Velmora"},
          {"via", "helper"},
          {"version", Host::version()},
          {"protocol", kProtocolVersion},
          {"language", language()}};
}

LocalHTTP::Response devices() {
  // The lambda bounds the lock: the gate is free again before the reply is turned into text.
  const boost::json::object reply = [] {
    std::lock_guard gate(cardGate());
    return DeviceReport::response(CardMonitor::snapshot());
  }();
  return json(200, reply);
}

// A known path with the wrong method ends here too: POST /api/health gets the /api/ message. Only
// the text differs between the two cases; status and code are the same.
LocalHTTP::Response notFound(const std::string &method, std::string_view path) {
  const std::string key = path.starts_with("/api/") ? "host_desktop_app_required" : "host_unknown_endpoint";
  return error(404, localizedFormat(key, {method + " " + std::string(path)}), "NOT_FOUND");
}

// The response of an allowed caller; `origin` is empty for a caller that sent none.
LocalHTTP::Response answer(LocalHTTP::Request &request, std::string_view origin, bool fromExtension) {
  const std::string_view path = trimSlash(request.path);
  // Tested before the path, so a preflight for an unknown path also gets 204.
  if (request.method == "OPTIONS") return LocalHTTP::statusOnly(204);
  if (request.method == "GET" && path == "/api/health") return json(200, health());
  if (request.method == "GET" && path == "/api/devices") return devices();
  if (request.method == "POST" && path == "/api/ext") {
    // A web page on the allowlist gets past route's origin check but stops here; a caller that
    // sent no Origin goes on to the command.
    if (!origin.empty() && !fromExtension) return error(403, localizedFormat("host_ext_only"), "ORIGIN_NOT_ALLOWED");
    return ext(request);
  }
  return notFound(request.method, path);
}

} // namespace

LocalHTTP::Response route(LocalHTTP::Request &request, std::uint16_t port) {
  if (!isLocalHost(request.header("host"), port)) return LocalHTTP::statusOnly(403);
  const std::string origin = request.header("origin").value_or("");
  const bool fromExtension = isExtension(origin);
  // This return comes before addCors, so the browser does not let the refused page read the reply.
  if (!origin.empty() && !fromExtension && !OriginAllowlist::contains(origin))
    return error(403, localizedFormat("host_origin_not_allowed", {origin}), "ORIGIN_NOT_ALLOWED");
  // Preflights are not recorded, which is why answersAtOnce can accept OPTIONS without looking at
  // the origin.
  if (fromExtension && request.method != "OPTIONS") {
    if (const auto key = BrowserHelper::browserKey(request.header("user-agent"), origin))
      BrowserHelper::recordExtensionSeen(*key, std::chrono::system_clock::now());
  }
  LocalHTTP::Response response = answer(request, origin, fromExtension);
  // Added after answer so that its 400, 403 and 404 replies carry the headers too. ext has moved
  // the body out of the request by now, but not the headers that addCors reads.
  if (!origin.empty()) addCors(response, origin, request);
  return response;
}

bool answersAtOnce(const LocalHTTP::Request &request) {
  if (request.method == "OPTIONS") return true;
  return request.method == "GET" && trimSlash(request.path) == "/api/health" &&
         !isExtension(request.header("origin").value_or(""));
}

LocalHTTP::Response ext(LocalHTTP::Request &request) {
  // Only the command waits for the card, so a body that is not a JSON object is answered at once.
  Exchange exchange = readRequest(RequestBody(std::move(request.body)));
  if (!exchange.request) return error(400, localizedFormat("host_body_not_json"), "BAD_REQUEST");
  {
    // The gate covers the command alone; journaling and writing the reply as text happen after
    // this block has released it.
    std::lock_guard gate(cardGate());
    answer(exchange);
  }
  // The journal entry needs the request, so it is written before releaseRequest.
  Journal::record(exchange.requestOrNull(), exchange.reply);
  exchange.releaseRequest();
  LocalHTTP::Response response = json(200, exchange.reply);
  // The response holds its own copy of the text by now. Clearing the reply before
  // releaseFreedMemory lets its memory be part of what is given back.
  exchange.reply.clear();
  releaseFreedMemory(); // a large request's memory is not kept while the service is idle
  return response;
}

bool isExtension(std::string_view origin) {
  if (origin.empty()) return false;
  // The scheme alone decides, because Firefox gives an extension a different random origin in each
  // installation; Chromium origins are fixed and are compared whole below.
  if (origin.starts_with(ExtensionOrigins::kFirefoxScheme)) return true;
  const std::string_view trimmed = trimSlash(origin);
  return std::any_of(ExtensionOrigins::kChromium.begin(), ExtensionOrigins::kChromium.end(),
                     [&](std::string_view known) { return trimSlash(known) == trimmed; });
}

// The result is a view into the caller's text, which must outlive it. "/api/health//" gives
// "/api/health", and "/" gives an empty view.
std::string_view trimSlash(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

bool isLocalHost(const std::optional<std::string> &host, std::uint16_t port) {
  if (!host) return true;
  const std::string name = LocalHTTP::lowerAscii(*host);
  const std::string suffix = ":" + std::to_string(port);
  // With port 5050, "LocalHost:5050" matches after lowering, while "localhost" without a port
  // matches only when the service listens on 80.
  return std::any_of(kLocalHostNames.begin(), kLocalHostNames.end(), [&](std::string_view local) {
    return name == std::string(local) + suffix || (port == kHttpDefaultPort && name == local);
  });
}

} // namespace Serve
