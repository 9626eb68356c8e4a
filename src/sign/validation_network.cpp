/*
 * Supplies the two exchanges a ValidationData needs when it runs against the real network. Each
 * closure has requestFor fill in address, timeout and size cap, then hands the request to send,
 * which rewords two transport failures as SigningErrors and returns the body.
 */
#include "validation_data.h"

#include "common/errors.h"
#include "common/localized.h"
#include "common/sync_http.h"

#include <utility>

namespace {

constexpr std::size_t kBytesPerMiB = 1024 * 1024;

// One exchange, its transport failures put in the collector's terms: a body over the cap and an
// address that is not a URL are SigningErrors; the rest passes through.
Bytes send(const HTTPRequest &request) {
  try {
    return SyncHTTP::send(request);
  } catch (const URLError &error) {
    if (error.code() == URLError::Code::dataLengthExceedsMaximum)
      throw SigningError(
          localizedFormat("core_ltv_response_too_large", {std::to_string(ValidationData::kMaxResponseMiB)}));
    if (error.code() == URLError::Code::badURL) throw SigningError(request.url);
    throw;
  }
}

HTTPRequest requestFor(const std::string &url, std::chrono::milliseconds timeout) {
  HTTPRequest request;
  request.url = url;
  request.timeout = timeout;
  // 32 * 1024 * 1024 gives 33554432 bytes. The message in send quotes the same constant, so limit
  // and text stay in step.
  request.maxResponseBytes = ValidationData::kMaxResponseMiB * kBytesPerMiB;
  return request;
}

} // namespace

ValidationData::Network ValidationData::Network::internet() { return internet(Timeouts{}); }

ValidationData::Network ValidationData::Network::internet(Timeouts timeouts) {
  Network network;
  // The timeout is captured by value because the closure outlives the `timeouts` parameter.
  network.download = [timeout = timeouts.download](const std::string &url) { return send(requestFor(url, timeout)); };
  network.ocsp = [timeout = timeouts.ocsp](const std::string &url, const Bytes &body) {
    HTTPRequest request = requestFor(url, timeout);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/ocsp-request"}, {"Accept", "application/ocsp-response"}};
    request.body = body;
    return send(request);
  };
  return network;
}
