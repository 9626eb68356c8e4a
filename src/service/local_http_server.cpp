#include "local_http_server.h"

#include "connection.h"
#include "erasing_bytes.h"
#include "handler_pool.h"
#include "listener.h"
#include "respond.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using LocalHTTP::Connection;

// Connections whose request announces a body of at least this size (or a chunked one) are carried on by
// the bulk loop, so that receiving it, and sending its answer, never hold back small requests.
constexpr std::size_t kBulkBody = 1024 * 1024;

// After running out of descriptors or memory, accepting pauses this long instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause(100);

// accept() errors that concern one waiting connection or a passing shortage, not the listener.
bool isPassingAcceptError(int error) {
  switch (error) {
  case EAGAIN:
  case EINTR:
  case ECONNABORTED:
  case EPROTO:
  case EPERM:
  case ENETDOWN:
  case ENOPROTOOPT:
  case EHOSTDOWN:
  case ENONET:
  case EHOSTUNREACH:
  case EOPNOTSUPP:
  case ENETUNREACH:
  case EMFILE:
  case ENFILE:
  case ENOBUFS:
  case ENOMEM: return true;
  default: return false;
  }
}

bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

int pollTimeout(Clock::time_point deadline, Clock::time_point now) {
  if (deadline == Clock::time_point::max()) return -1;
  if (deadline <= now) return 0;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return int(std::min<long long>(wait, 60'000));
}

// The error a socket reports through poll's POLLERR.
int pendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) return EBADF;
  return error;
}

// The handler's response; the body may hold a PIN, and it is not needed once the handler has answered.
LocalHTTP::Response answer(LocalHTTP::Request &request, const LocalHTTP::Handler &handler) {
  LocalHTTP::Response response = LocalHTTP::respond(request, handler);
  eraseBytes(request.body);
  return response;
}

struct Listener {
  std::string host;
  SocketFd socket;
};

} // namespace

// A server thread: one poll loop over the listeners, the connections and a wake-up descriptor that
// handler threads signal when a response is ready. The main loop accepts and serves small requests;
// it hands connections with large bodies to a bulk loop, which has no listeners of its own.
class LocalHTTPServer::Loop {
public:
  // `host` names the service in a failure. The main loop (no `owner`) starts its bulk loop, whose owner
  // it is.
  Loop(const std::string &host, std::vector<Listener> listeners, std::uint16_t port, const Handler &handler,
       const AnswersAtOnce &answersAtOnce, const Options &options, std::function<void(const Failure &)> onFailure,
       Loop *owner = nullptr)
      : listeners_(std::move(listeners)), port_(port), handler_(handler), answersAtOnce_(answersAtOnce),
        options_(options), onFailure_(std::move(onFailure)), owner_(owner),
        wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), pool_(options.maxConnections) {
    if (!wake_) throw ListenError(LocalHTTP::listenFailure(host, port_, errno));
    if (!owner_)
      bulk_ =
          std::make_unique<Loop>(host, std::vector<Listener>{}, port, handler, answersAtOnce, options, nullptr, this);
    ready_ = true;
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() {
    stopping_ = true;
    signal();
    thread_.join();
  }

  bool ready() const { return ready_; }

  // Takes over a connection from another loop (any thread).
  void adopt(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(wakeMutex_);
      adopted_.push_back(std::move(connection));
    }
    ++held_;
    signal();
  }

private:
  void run();
  void pollOnce();
  void accept(Listener &listener, std::size_t index, Clock::time_point now);
  void failListener(std::size_t index, int error);
  void startHandler(std::uint64_t id, LocalHTTP::Request request);
  void onWake(Clock::time_point now);
  // Connections served by this loop, those handed to the bulk loop included.
  std::size_t serving() const { return connections_.size() + (bulk_ ? bulk_->held_.load() : 0); }
  void signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
  }
  bool accepting(Clock::time_point now) const {
    return serving() < options_.maxConnections && now >= acceptPausedUntil_;
  }

  std::vector<Listener> listeners_;
  std::uint16_t port_;
  Handler handler_;
  AnswersAtOnce answersAtOnce_;
  Options options_;
  std::function<void(const Failure &)> onFailure_;
  Loop *owner_;
  std::atomic<std::size_t> held_ = 0; // adopted and not yet closed
  SocketFd wake_;
  std::unique_ptr<Loop> bulk_; // after wake_, which it signals until it ends
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> ready_ = false;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 0;
  Clock::time_point acceptPausedUntil_;
  std::mutex wakeMutex_;
  std::vector<std::pair<std::uint64_t, Response>> responses_;
  std::vector<std::unique_ptr<Connection>> adopted_;
  std::thread thread_;
  // Last, so that it is destroyed first: its threads post into the members above until they end.
  HandlerPool pool_;
};

void LocalHTTPServer::Loop::run() {
  while (!stopping_) pollOnce();
  ready_ = false;
}

void LocalHTTPServer::Loop::pollOnce() {
  auto now = Clock::now();
  std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
  std::vector<std::size_t> listenerOf;
  auto deadline = Clock::time_point::max();
  if (serving() >= options_.maxConnections) {
    // Further clients wait in the listen backlog until a connection ends.
  } else if (now < acceptPausedUntil_) {
    deadline = acceptPausedUntil_;
  } else {
    for (std::size_t index = 0; index < listeners_.size(); ++index) {
      if (!listeners_[index].socket) continue;
      fds.push_back({listeners_[index].socket.get(), POLLIN, 0});
      listenerOf.push_back(index);
    }
  }
  std::vector<std::uint64_t> connectionOf;
  for (auto &[id, connection] : connections_) {
    deadline = std::min(deadline, connection->deadline());
    if (short events = connection->pollEvents()) {
      fds.push_back({connection->fd(), events, 0});
      connectionOf.push_back(id);
    }
  }
  if (::poll(fds.data(), fds.size(), pollTimeout(deadline, now)) < 0 && errno != EINTR) return;
  now = Clock::now();

  if (fds[0].revents & POLLIN) onWake(now);
  for (std::size_t i = 0; i < listenerOf.size(); ++i) {
    auto &polled = fds[1 + i];
    if (polled.revents & (POLLERR | POLLNVAL))
      failListener(listenerOf[i], pendingError(polled.fd));
    else if (polled.revents & POLLIN)
      accept(listeners_[listenerOf[i]], listenerOf[i], now);
  }
  for (std::size_t i = 0; i < connectionOf.size(); ++i) {
    auto &polled = fds[1 + listenerOf.size() + i];
    auto found = connections_.find(connectionOf[i]);
    if (found == connections_.end()) continue;
    Connection &connection = *found->second;
    if (polled.revents & POLLNVAL) connection.onSocketError();
    if (polled.revents & (POLLIN | POLLHUP | POLLERR)) connection.onReadable(now);
    if (polled.revents & (POLLOUT | POLLHUP | POLLERR)) connection.onWritable(now);
    if (bulk_ && connection.receivesLargeBody(kBulkBody)) {
      bulk_->adopt(std::move(found->second));
      connections_.erase(found);
      continue;
    }
    if (auto request = connection.takeRequest()) {
      if (answersAtOnce_ && answersAtOnce_(*request)) {
        connection.respond(answer(*request, handler_), now);
      } else {
        startHandler(found->first, std::move(*request));
      }
    }
  }
  for (auto it = connections_.begin(); it != connections_.end();) {
    it->second->onTime(now);
    if (it->second->state() != Connection::State::closed) {
      ++it;
      continue;
    }
    it = connections_.erase(it);
    if (!owner_) continue;
    --held_; // the owner may have stopped accepting for want of this place
    owner_->signal();
  }
}

void LocalHTTPServer::Loop::accept(Listener &listener, std::size_t index, Clock::time_point now) {
  while (accepting(now)) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd =
        ::accept4(listener.socket.get(), reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (isShortage(error)) acceptPausedUntil_ = now + kAcceptPause;
      if (!isPassingAcceptError(error)) failListener(index, error);
      return;
    }
    connections_.try_emplace(nextId_++,
                             std::make_unique<Connection>(SocketFd(fd), LocalHTTP::describePeer(peer), options_, now));
  }
}

void LocalHTTPServer::Loop::failListener(std::size_t index, int error) {
  Listener &listener = listeners_[index];
  listener.socket.reset();
  if (index != 0) return;
  ready_ = false;
  if (onFailure_) onFailure_(LocalHTTP::listenFailure(listener.host, port_, error));
}

void LocalHTTPServer::Loop::startHandler(std::uint64_t id, LocalHTTP::Request request) {
  auto held = std::make_shared<LocalHTTP::Request>(std::move(request));
  pool_.submit([this, id, held] {
    Response response = answer(*held, handler_);
    {
      std::lock_guard lock(wakeMutex_);
      responses_.emplace_back(id, std::move(response));
    }
    signal();
  });
}

void LocalHTTPServer::Loop::onWake(Clock::time_point now) {
  std::uint64_t count;
  [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);
  std::vector<std::pair<std::uint64_t, Response>> ready;
  std::vector<std::unique_ptr<Connection>> adopted;
  {
    std::lock_guard lock(wakeMutex_);
    ready.swap(responses_);
    adopted.swap(adopted_);
  }
  for (auto &connection : adopted) connections_.try_emplace(nextId_++, std::move(connection));
  for (auto &[id, response] : ready) {
    auto found = connections_.find(id);
    if (found != connections_.end()) found->second->respond(std::move(response), now);
  }
}

LocalHTTPServer::LocalHTTPServer(std::vector<std::string> hosts, std::uint16_t port, Handler handler, Options options,
                                 AnswersAtOnce answersAtOnce)
    : hosts_(std::move(hosts)), port_(port), handler_(std::move(handler)), answersAtOnce_(std::move(answersAtOnce)),
      options_(options) {
  // With no place at all, nothing would ever be served.
  options_.maxConnections = std::max<std::size_t>(options_.maxConnections, 1);
}

LocalHTTPServer::~LocalHTTPServer() { stop(); }

void LocalHTTPServer::start(std::function<void(const Failure &)> onFailure) {
  if (loop_) return;
  if (hosts_.empty()) throw ListenError({"no address to listen on", false});
  std::vector<Listener> listeners;
  for (const auto &host : hosts_) listeners.push_back({host, LocalHTTP::openListener(host, port_)});
  boundPort_ = LocalHTTP::boundPort(listeners.front().socket.get());
  loop_ = std::make_unique<Loop>(hosts_.front(), std::move(listeners), boundPort_, handler_, answersAtOnce_, options_,
                                 std::move(onFailure));
}

void LocalHTTPServer::stop() { loop_.reset(); }

std::uint16_t LocalHTTPServer::port() const { return loop_ ? boundPort_ : 0; }

bool LocalHTTPServer::ready() const { return loop_ && loop_->ready(); }
