/*
 * Runs one blocking HTTP request per call on a fresh libcurl handle and turns the outcome into a
 * response or an exception. The body flows through a write callback into a size-limited buffer on
 * the caller's stack, and libcurl's result is mapped to a smaller set of error codes. A stricter
 * entry point builds on the general one and accepts only status 200.
 */
#include "sync_http.h"

#include "curl_library.h"
#include "errors.h"
#include "localized.h"

#include <cerrno>
#include <memory>

namespace SyncHTTP {

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kHTTPOK = 200;

struct EasyFree {
  void operator()(CURL *handle) const { CurlLibrary::get().easyCleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist *list) const { CurlLibrary::get().slistFreeAll(list); }
};

// The body being received, with the limit it must stay under.
struct Sink {
  Bytes data;
  std::size_t limit;
  bool overflowed = false;
};

std::size_t receive(char *bytes, std::size_t size, std::size_t count, void *user) {
  auto *sink = static_cast<Sink *>(user);
  const std::size_t n = size * count;
  // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, 2 more fit, while 3
  // more set the flag and none of them is stored.
  if (sink->data.size() + n > sink->limit) {
    sink->overflowed = true;
    return 0; // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->data.insert(sink->data.end(), bytes, bytes + n);
  return n;
}

URLError::Code connectFailure(long osError) {
  // Only a missing network is told apart; a refused connection, for example, takes the default.
  switch (osError) {
  case ENETUNREACH:
  case ENETDOWN: return URLError::Code::notConnectedToInternet;
  default: return URLError::Code::cannotConnectToHost;
  }
}

URLError::Code codeOf(CURLcode result, long osError, bool overflowed) {
  // Checked first because the callback's stop reaches here as CURLE_WRITE_ERROR, which the switch
  // would report as unknown.
  if (overflowed) return URLError::Code::dataLengthExceedsMaximum;
  switch (result) {
  case CURLE_URL_MALFORMAT: return URLError::Code::badURL;
  case CURLE_UNSUPPORTED_PROTOCOL: return URLError::Code::unsupportedURL;
  case CURLE_COULDNT_RESOLVE_HOST: return URLError::Code::cannotFindHost;
  case CURLE_COULDNT_RESOLVE_PROXY: return URLError::Code::dnsLookupFailed;
  case CURLE_COULDNT_CONNECT: return connectFailure(osError);
  case CURLE_OPERATION_TIMEDOUT: return URLError::Code::timedOut;
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE: return URLError::Code::networkConnectionLost;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE: return URLError::Code::secureConnectionFailed;
  case CURLE_WEIRD_SERVER_REPLY: return URLError::Code::badServerResponse;
  case CURLE_TOO_MANY_REDIRECTS: return URLError::Code::tooManyRedirects;
  default: return URLError::Code::unknown;
  }
}

// One checked call per option: a refused option is a programming error of this file.
template <typename Value> void setOption(CURL *handle, CURLoption option, Value value) {
  if (CurlLibrary::get().easySetopt(handle, option, value) != CURLE_OK)
    throw URLError(URLError::Code::unknown, "libcurl option");
}

} // namespace

Response exchange(const HTTPRequest &request) {
  const CurlLibrary &curl = CurlLibrary::get();
  std::unique_ptr<CURL, EasyFree> handle(curl.easyInit());
  if (!handle) throw URLError(URLError::Code::unknown, "libcurl handle");
  CURL *h = handle.get();
  char errorText[CURL_ERROR_SIZE] = {};
  Sink sink{{}, request.maxResponseBytes};

  std::unique_ptr<curl_slist, ListFree> headers;
  const auto addHeader = [&](const std::string &line) {
    // On failure libcurl returns null and leaves the old list alone, so the smart pointer still
    // owns and frees it.
    curl_slist *extended = curl.slistAppend(headers.get(), line.c_str());
    if (!extended) throw URLError(URLError::Code::unknown, "libcurl header list");
    // Appending to a non-empty list returns the same head, so ownership is given up first; a plain
    // reset would free the list that was just extended.
    headers.release();
    headers.reset(extended);
  };
  for (const auto &[name, value] : request.headers) addHeader(name + ": " + value);
  addHeader("Expect:"); // no 100-continue round trip before the body

  setOption(h, CURLOPT_URL, request.url.c_str());
  setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setOption(h, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which would not work with several threads
  // making requests at once.
  setOption(h, CURLOPT_NOSIGNAL, 1L);
  setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Covers the whole exchange including the connecting phase, so the two limits do not add up. To
  // libcurl a value of 0 here means no time limit.
  setOption(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  setOption(h, CURLOPT_ERRORBUFFER, errorText);
  setOption(h, CURLOPT_WRITEFUNCTION, receive);
  setOption(h, CURLOPT_WRITEDATA, &sink);
  setOption(h, CURLOPT_HTTPHEADER, headers.get());
  // The asterisk matches every host, which turns off any proxy set in the environment.
  if (request.direct) setOption(h, CURLOPT_NOPROXY, "*");
  if (!request.caFile.empty()) {
    setOption(h, CURLOPT_CAINFO, request.caFile.c_str());
    // Clears the default certificate directory; otherwise its authorities could be accepted beside
    // those in the given file.
    setOption(h, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
  }
  if (request.method == "POST" || !request.body.empty()) {
    // The explicit size lets a body contain zero bytes; without it libcurl would measure the body
    // as a C string.
    setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl does not copy these bytes, so the request must stay unchanged until the transfer
    // ends. An empty body passes "" rather than null, so that libcurl does not look for a read
    // callback.
    setOption(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char *>(request.body.data()));
  }
  // Setting post fields makes the request a POST, so other methods such as PUT replace just the
  // verb.
  if (request.method != "GET" && request.method != "POST") setOption(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  const CURLcode result = curl.easyPerform(h);
  if (result != CURLE_OK) {
    long osError = 0;
    curl.easyGetinfo(h, CURLINFO_OS_ERRNO, &osError);
    // The buffer holds the more specific message but can stay empty, in which case the general
    // text for the result code is used.
    const std::string detail = errorText[0] != '\0' ? errorText : curl.easyStrerror(result);
    throw URLError(codeOf(result, osError, sink.overflowed), detail);
  }
  Response response;
  curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.data = std::move(sink.data);
  return response;
}

Bytes send(const HTTPRequest &request) {
  Response response = exchange(request);
  // Other success codes, such as 204, are refused too.
  if (response.status != kHTTPOK)
    throw SigningError(localizedFormat("core_cms_http_failed", {std::to_string(response.status)}));
  return std::move(response.data);
}

} // namespace SyncHTTP
