#pragma once

#include "bytes.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// One HTTP request for SyncHTTP::send.
struct HTTPRequest {
  // Upper bound of a response body; a larger answer fails with URLError::Code::dataLengthExceedsMaximum.
  static constexpr std::size_t kDefaultMaxResponseBytes = 32 * 1024 * 1024;

  std::string url; // http or https only
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body; // sent when not empty, and always with POST
  // Limits connecting and the whole exchange, redirects included.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  std::size_t maxResponseBytes = kDefaultMaxResponseBytes;
  // When set, a PEM file of the only certificate authorities trusted for https (a loopback service with
  // its own authority); otherwise the system's.
  std::string caFile;
  // Never through a proxy of the environment: for services on this machine, which a proxy cannot reach.
  bool direct = false;
};

// A transport failure of an exchange: the address could not be used, the host not be found or
// reached, the connection broke, the time ran out. HTTP statuses are not transport failures.
class URLError : public std::runtime_error {
public:
  enum class Code {
    badURL,                 // the address is not a valid URL
    unsupportedURL,         // a scheme other than http or https
    cannotFindHost,         // the name does not resolve
    dnsLookupFailed,        // the proxy's name does not resolve
    cannotConnectToHost,    // connection refused or host unreachable
    notConnectedToInternet, // no route to any network
    networkConnectionLost,  // the connection broke, or closed without an answer
    timedOut,               // the request's timeout ran out
    secureConnectionFailed, // TLS handshake or certificate failure
    badServerResponse,      // not HTTP
    tooManyRedirects,
    dataLengthExceedsMaximum, // the body passed HTTPRequest::maxResponseBytes
    unknown,
  };

  URLError(Code code, const std::string &detail) : std::runtime_error(detail), code_(code) {}
  Code code() const { return code_; }

private:
  Code code_;
};

// Blocking HTTP exchanges over libcurl, for the host's time-stamp, OCSP, CRL and certificate
// downloads. Redirects are followed (http and https only); proxies of the environment are honoured.
namespace SyncHTTP {

// What one exchange produced: the body, and the HTTP status (0 when there was no HTTP response).
struct Response {
  Bytes data;
  long status = 0;
};

// Performs the exchange and returns whatever came back, whatever the status. Throws URLError for a
// transport failure. Safe to call from several threads at once; each call has its own connection.
Response exchange(const HTTPRequest &request);

// Performs the exchange and returns the body of a 200 answer. Throws URLError for a transport
// failure and SigningError "core_cms_http_failed" with the status for any other answer.
Bytes send(const HTTPRequest &request);

} // namespace SyncHTTP
