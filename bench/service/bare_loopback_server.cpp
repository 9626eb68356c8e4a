// The least an HTTP server can do on loopback, as the bound that the machine itself sets: every
// connection gets one receive, the same 200 answer with Connection: close, and its end. No parsing, no
// routing, no threads; only the system calls that a connection per request cannot do without.
//
//   bare_loopback_server PORT BODY
//
// Listens on 127.0.0.1:PORT and answers BODY as application/json until it is ended by a signal.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_loopback_server PORT BODY\n");
    return 2;
  }
  const std::string body = argv[2];
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener, SOMAXCONN) != 0) {
    std::perror("bare_loopback_server");
    return 1;
  }
  // Its only clients are the benchmark's own, which send their request at once or close: the receive
  // blocks without a time limit, as a limit would cost one more system call a connection.
  char request[4096];
  for (;;) {
    pollfd ready{listener, POLLIN, 0};
    ::poll(&ready, 1, -1);
    for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      if (::recv(connection, request, sizeof request, 0) > 0)
        ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_MORE);
      ::close(connection);
    }
  }
}
