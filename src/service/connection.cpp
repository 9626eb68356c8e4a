#include "connection.h"

#include "response_head.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace LocalHTTP {

namespace {

// The most bytes taken in by one receive.
constexpr std::size_t kReceiveSize = 256 * 1024;
// How long, at most, the client's remaining bytes are read and dropped after the response.
constexpr std::chrono::milliseconds kLingerTime = std::chrono::seconds(2);
// Reads of one lingering drain before other connections get their turn.
constexpr int kDrainReadsPerEvent = 16;

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

Connection::Connection(SocketFd socket, PeerAddress peer, const ServerOptions &options, Clock::time_point now)
    : socket_(std::move(socket)), peer_(std::move(peer)), idleTimeout_(options.idleTimeout), reader_(options),
      lastProgress_(now) {}

short Connection::pollEvents() const {
  switch (state_) {
  case State::receiving: return short(POLLIN | (outputPending() ? POLLOUT : 0));
  case State::handling: return outputPending() ? POLLOUT : 0;
  case State::sending: return POLLOUT;
  case State::lingering: return POLLIN;
  case State::closed: return 0;
  }
  return 0;
}

Connection::Clock::time_point Connection::deadline() const {
  switch (state_) {
  case State::receiving:
  case State::sending: return lastProgress_ + idleTimeout_;
  case State::lingering: return lingerUntil_;
  case State::handling:
  case State::closed: return Clock::time_point::max();
  }
  return Clock::time_point::max();
}

void Connection::onReadable(Clock::time_point now) {
  if (state_ == State::receiving)
    receive(now);
  else if (state_ == State::lingering)
    drain();
}

void Connection::receive(Clock::time_point now) {
  auto space = reader_.receiveSpace(kReceiveSize);
  ssize_t got = ::recv(fd(), space.data(), space.size(), 0);
  if (got < 0 && wouldBlock(errno)) {
    reader_.received(0);
    return;
  }
  if (got <= 0) {
    // The peer finished sending, or the connection broke, before a whole request arrived.
    close();
    return;
  }
  lastProgress_ = now;
  auto step = reader_.received(std::size_t(got));
  if (step.sendContinue) head_.append(kContinueResponse);
  if (step.outcome == RequestReader::Outcome::reject)
    respond(statusOnly(step.status), now);
  else if (step.outcome == RequestReader::Outcome::complete)
    state_ = State::handling;
}

std::optional<Request> Connection::takeRequest() {
  if (state_ != State::handling || requestTaken_) return std::nullopt;
  requestTaken_ = true;
  Request request = reader_.takeRequest();
  request.remoteAddress = peer_.text;
  request.remoteIsLoopback = peer_.loopback;
  return request;
}

void Connection::respond(Response response, Clock::time_point now) {
  if (state_ == State::closed) return;
  head_.erase(0, headSent_);
  headSent_ = 0;
  head_.append(responseHead(response));
  body_ = std::move(response.body);
  bodySent_ = 0;
  state_ = State::sending;
  lastProgress_ = now;
  onWritable(now); // the socket takes most responses whole: no round through poll first
}

void Connection::onWritable(Clock::time_point now) {
  if (state_ == State::closed || !outputPending()) return;
  std::array<iovec, 2> parts = {{
      {head_.data() + headSent_, head_.size() - headSent_},
      {body_.data() + bodySent_, body_.size() - bodySent_},
  }};
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = parts.size();
  // The response is the last thing sent on the connection: held back until the end of our side is sent, so
  // that its last bytes and the end go in one segment rather than two.
  const int flags = MSG_NOSIGNAL | (state_ == State::sending ? MSG_MORE : 0);
  ssize_t sent = ::sendmsg(fd(), &message, flags);
  if (sent < 0) {
    if (!wouldBlock(errno)) close();
    return;
  }
  lastProgress_ = now;
  std::size_t fromHead = std::min(std::size_t(sent), head_.size() - headSent_);
  headSent_ += fromHead;
  bodySent_ += std::size_t(sent) - fromHead;
  if (state_ == State::sending && !outputPending()) {
    // A client that has sent its whole request and no more gets the end of the connection at once.
    if (reader_.endedExactly()) {
      close();
      return;
    }
    // Otherwise it may still be sending: end our side only, and drop what still comes in, so that
    // closing does not reset the connection before the client has read the answer.
    ::shutdown(fd(), SHUT_WR);
    state_ = State::lingering;
    lingerUntil_ = now + std::min<std::chrono::milliseconds>(kLingerTime, idleTimeout_);
  }
}

void Connection::drain() {
  std::array<std::uint8_t, 16 * 1024> discard;
  for (int read = 0; read < kDrainReadsPerEvent; ++read) {
    ssize_t got = ::recv(fd(), discard.data(), discard.size(), 0);
    if (got < 0 && wouldBlock(errno)) return;
    if (got <= 0) {
      close();
      return;
    }
  }
}

void Connection::onTime(Clock::time_point now) {
  if (now >= deadline()) close();
}

void Connection::close() {
  socket_.reset();
  state_ = State::closed;
}

} // namespace LocalHTTP
