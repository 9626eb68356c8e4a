/*
 * Answers loopback HTTP requests from one background thread, one connection at a time, and can
 * also hold a port that refuses them. The constructor binds and listens before the thread starts,
 * so clients can connect as soon as it returns. The thread and callers share heads_ under lock_,
 * and the atomic stopping_ ends the loop.
 */
#include "canned_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace {

// The loop looks at stopping_ between polls, so this bounds how long an idle server delays its
// destructor.
constexpr int kPollMilliseconds = 50;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// A socket bound to 127.0.0.1 on a free port.
int boundLoopbackSocket(std::uint16_t &port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  // The zeroed port lets the kernel pick a free one, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::size_t contentLength(const std::string &head) {
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break anchors the match to the start of a header name. The pattern is 17
  // characters long, hence the offset below.
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + 17));
}

void writeAll(int fd, const std::string &data) {
  for (std::size_t sent = 0; sent < data.size();) {
    // send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an error instead
    // of a SIGPIPE that would end the test process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

} // namespace

CannedServer::CannedServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = boundLoopbackSocket(port_);
  if (listen(listener_, 16) != 0) throw std::runtime_error("listen");
  thread_ = std::thread([this] { serve(); });
}

CannedServer::~CannedServer() {
  // The thread must have ended before the listener is closed, since it polls that descriptor.
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::string CannedServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<std::string> CannedServer::heads() const {
  std::lock_guard guard(lock_);
  return heads_;
}

void CannedServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string received;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && received.size() < kMaxHeadBytes) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      // Searches all received bytes, because the blank line may straddle two reads.
      headEnd = received.find("\r\n\r\n");
    }
    if (headEnd != std::string::npos) {
      const std::string head = received.substr(0, headEnd);
      // The 4 counts the blank line: a 100-byte head with a 20-byte body needs 124 bytes. Body
      // bytes that came with the head count already.
      const std::size_t want = headEnd + 4 + contentLength(head);
      while (received.size() < want) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      {
        // Stored before the answer goes out, so a client that has its answer finds its request in
        // heads().
        std::lock_guard guard(lock_);
        heads_.push_back(head);
      }
      std::string response = "HTTP/1.1 " + std::to_string(answer_.status) + " Canned\r\n";
      for (const auto &[name, value] : answer_.headers) response += name + ": " + value + "\r\n";
      response += "Content-Length: " + std::to_string(answer_.body.size()) + "\r\nConnection: close\r\n\r\n";
      response.append(answer_.body.begin(), answer_.body.end());
      writeAll(client, response);
    }
    close(client);
  }
}

ClosedPort::ClosedPort() { socket_ = boundLoopbackSocket(port_); }

ClosedPort::~ClosedPort() { close(socket_); }

std::string ClosedPort::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}
