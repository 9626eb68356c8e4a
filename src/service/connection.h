#pragma once

#include "http_message.h"
#include "peer_address.h"
#include "request_reader.h"
#include "server_options.h"
#include "socket_fd.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace LocalHTTP {

// One accepted connection and its single exchange: receiving the request (with an interim
// "100 Continue" when asked), waiting for the handler, sending the response, then closing: at once
// when the client sent exactly one request of declared length, otherwise after a short lingering
// close that reads and drops what the client still sends, so that closing does not reset the
// connection before the client has read the answer. Driven by the server loop's socket events.
class Connection {
public:
  using Clock = std::chrono::steady_clock;
  enum class State { receiving, handling, sending, lingering, closed };

  Connection(SocketFd socket, PeerAddress peer, const ServerOptions &options, Clock::time_point now);

  int fd() const { return socket_.get(); }
  State state() const { return state_; }
  // The poll events the connection waits for now; 0 while only a handler can move it on.
  short pollEvents() const;
  // When the connection is closed unless something happens before; Clock::time_point::max() while the
  // handler runs.
  Clock::time_point deadline() const;

  void onReadable(Clock::time_point now);
  void onWritable(Clock::time_point now);
  // Closes the connection without an answer if its deadline has passed.
  void onTime(Clock::time_point now);
  // An error or hang-up the socket reported.
  void onSocketError() { close(); }

  // Whether the request still being received announces a large (or chunked) body.
  bool receivesLargeBody(std::size_t size) const { return state_ == State::receiving && reader_.announcesBodyOf(size); }
  // The complete request, once, when the state has just become `handling`.
  std::optional<Request> takeRequest();
  // Sends `response`, then closes; ignored once the connection is closed.
  void respond(Response response, Clock::time_point now);
  void close();

private:
  void receive(Clock::time_point now);
  void drain();
  bool outputPending() const { return headSent_ < head_.size() || bodySent_ < body_.size(); }

  SocketFd socket_;
  PeerAddress peer_;
  std::chrono::milliseconds idleTimeout_;
  State state_ = State::receiving;
  RequestReader reader_;
  bool requestTaken_ = false;
  Clock::time_point lastProgress_;
  Clock::time_point lingerUntil_;
  std::string head_; // interim and final response heads not yet sent
  std::size_t headSent_ = 0;
  Bytes body_;
  std::size_t bodySent_ = 0;
};

} // namespace LocalHTTP
