#pragma once

#include "http_message.h"
#include "respond.h"
#include "server_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace LocalHTTP {

// Why a listener could not be created or stopped working: "host:port — reason", and whether the port
// was already taken (EADDRINUSE).
struct ListenFailure {
  std::string text;
  bool addressInUse = false;
};

} // namespace LocalHTTP

// A small HTTP/1.1 server for the loopback interface: one request per connection, head and body read
// with fixed limits, `Expect: 100-continue` and chunked request bodies, each complete request handed to
// `handler` on a pool thread (or answered on the server's own thread when `answersAtOnce` says it may
// be), and the response written with Content-Length and Connection: close. A request with a large body
// is received and answered on a second server thread, so that copying megabytes never delays the small
// requests in between.
// It knows nothing of routes, JSON or CORS.
class LocalHTTPServer {
public:
  using Request = LocalHTTP::Request;
  using Response = LocalHTTP::Response;
  // Called for each complete request from a pool thread, possibly on several threads at once, or from
  // the server's thread for requests that `AnswersAtOnce` accepts.
  using Handler = LocalHTTP::Handler;
  // Whether the handler answers a request without waiting (no lock, file, card or network): such a
  // request is answered on the server's own thread, sparing the hand-over to a pool thread and back.
  using AnswersAtOnce = std::function<bool(const Request &)>;
  using Options = LocalHTTP::ServerOptions;
  using Failure = LocalHTTP::ListenFailure;

  // What `start` throws when a listener cannot be created; `failure().addressInUse` tells a taken port
  // apart, and `what()` is the failure text the service prints before it exits.
  class ListenError : public std::runtime_error {
  public:
    explicit ListenError(Failure failure) : std::runtime_error(failure.text), failure_(std::move(failure)) {}
    const Failure &failure() const { return failure_; }

  private:
    Failure failure_;
  };

  // `hosts` are numeric local addresses (or "localhost"), one listener each; the service passes only
  // "127.0.0.1". Port 0 takes a free port, which `port()` reports after `start`.
  LocalHTTPServer(std::vector<std::string> hosts, std::uint16_t port, Handler handler, Options options = {},
                  AnswersAtOnce answersAtOnce = {});
  ~LocalHTTPServer(); // stops
  LocalHTTPServer(const LocalHTTPServer &) = delete;
  LocalHTTPServer &operator=(const LocalHTTPServer &) = delete;

  // Binds and listens on every host, then serves on a thread of its own. Throws ListenError when a
  // listener cannot be created (nothing keeps running then). `onFailure` is called, from the server's
  // thread, when the first host's listener fails later; that listener is then closed.
  void start(std::function<void(const Failure &)> onFailure = {});

  // Closes the listeners and every connection, and waits for running handlers. Idempotent.
  void stop();

  // The port the listeners are bound to (the chosen one when constructed with 0), 0 before `start`.
  std::uint16_t port() const;

  // True while the first host's listener accepts connections.
  bool ready() const;

private:
  class Loop;
  std::vector<std::string> hosts_;
  std::uint16_t port_;
  std::uint16_t boundPort_ = 0;
  Handler handler_;
  AnswersAtOnce answersAtOnce_;
  Options options_;
  std::unique_ptr<Loop> loop_;
};
