#include "service/local_http_server.h"

#include "common/child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using LocalHTTP::Request;
using LocalHTTP::Response;

// The idle time of tests about silent clients: short, to keep them quick.
constexpr auto kShortIdle = 500ms;
// The idle time of every other test: long enough for a busy machine to send a large request.
constexpr auto kPatientIdle = 20s;
// How long a test waits for an answer that must come.
constexpr auto kAnswerWait = 10s;
// A body the server receives and answers on its second thread rather than among small requests.
constexpr std::size_t kLargeBody = 2 * 1024 * 1024;

Response echo(const Request &request) {
  std::string text = request.method + " " + request.path + " " + request.remoteAddress + " ";
  text.append(asText(request.body));
  return {200, {{"X-Seen", request.header("x-test").value_or("-")}}, Bytes(text.begin(), text.end())};
}

LocalHTTPServer::Options withIdle(std::chrono::milliseconds idle) {
  LocalHTTPServer::Options options;
  options.idleTimeout = idle;
  return options;
}

// A running server on a free loopback port.
struct TestServer {
  explicit TestServer(LocalHTTPServer::Handler handler = echo,
                      LocalHTTPServer::Options options = withIdle(kPatientIdle),
                      LocalHTTPServer::AnswersAtOnce answersAtOnce = {})
      : server({"127.0.0.1"}, 0, std::move(handler), options, std::move(answersAtOnce)) {
    server.start();
  }
  LocalHTTPServer server;
};

// A client socket that sends exactly what the test says.
class RawClient {
public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) ADD_FAILURE() << "connect";
  }
  ~RawClient() { ::close(fd_); }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(std::size_t(sent));
    }
  }

  // Says that nothing more will be sent; the connection stays open for the answer.
  void finishSending() { ::shutdown(fd_, SHUT_WR); }

  // After the server has ended the connection: whether it still reads what comes (a lingering close)
  // or has let go of the socket, so that a further byte is answered with a reset.
  bool serverStillReads() {
    send("x");
    std::this_thread::sleep_for(50ms);
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0; // a reset leaves an error on the socket
  }

  // What arrives until the server closes or `wait` passes; `closed` says which.
  struct Received {
    std::string bytes;
    bool closed = false;
  };
  Received receive(std::chrono::milliseconds wait = kAnswerWait, std::size_t upTo = SIZE_MAX) {
    Received received;
    auto until = std::chrono::steady_clock::now() + wait;
    while (received.bytes.size() < upTo) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd polled{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&polled, 1, int(left.count())) <= 0) break;
      char chunk[65536];
      ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, upTo - received.bytes.size()), 0);
      if (got <= 0) {
        received.closed = true;
        break;
      }
      received.bytes.append(chunk, std::size_t(got));
    }
    return received;
  }

private:
  int fd_;
};

std::string statusOnly(const std::string &statusLine) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string curl(std::vector<std::string> arguments, const std::string &input = {}) {
  arguments.insert(arguments.begin(), {"/usr/bin/curl", "-s", "-i", "--max-time", "20"});
  ChildProcess child({arguments, {}, {}});
  writeAll(child.input(), input.data(), input.size());
  child.closeInput();
  std::string output;
  char chunk[65536];
  for (ssize_t got; (got = ::read(child.output(), chunk, sizeof chunk)) > 0;) output.append(chunk, std::size_t(got));
  EXPECT_EQ(child.wait().status, 0);
  return output;
}

std::string url(const TestServer &server, const std::string &path) {
  return "http://127.0.0.1:" + std::to_string(server.server.port()) + path;
}

TEST(LocalHTTPServer, AnswersCurlWithExactStatusLineAndHeaders) {
  TestServer server;
  const std::string body = "POST /api/ext 127.0.0.1 {\"cmd\":\"ping\"}";
  EXPECT_EQ(curl({"-H", "X-Test: yes", "--data-binary", "{\"cmd\":\"ping\"}", url(server, "/api/ext?x=1#f")}),
            "HTTP/1.1 200 OK\r\nX-Seen: yes\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
}

TEST(LocalHTTPServer, EveryStatusClosesTheConnection) {
  for (int status : {200, 204, 404, 418}) {
    SCOPED_TRACE(status);
    TestServer server([status](const Request &) { return Response{status, {}, {}}; });
    RawClient client(server.server.port());
    client.send("GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
    auto received = client.receive();
    EXPECT_EQ(received.bytes, statusOnly(std::to_string(status) + " " + std::string(LocalHTTP::reasonPhrase(status))));
    EXPECT_TRUE(received.closed);
  }
}

// The echo handler's answer for a request that reached it.
std::string echoed(const std::string &text) {
  return "HTTP/1.1 200 OK\r\nX-Seen: -\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

// Every exchange gets its answer whole and ends. A client that sent exactly one request of declared
// length is done sending, so its connection closes at once; one that may still be sending keeps being
// read until it ends, so that closing cannot reset the connection before the answer is read. The
// server's own errors have empty bodies.
TEST(LocalHTTPServer, EachExchangeIsAnsweredAndClosedTheRightWay) {
  const struct {
    const char *name;
    std::string request;
    std::string answer;
    bool closesAtOnce;
  } cases[] = {
      {"request without body", "GET /a HTTP/1.1\r\n\r\n", echoed("GET /a 127.0.0.1 "), true},
      {"body of declared length", "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", echoed("POST /a 127.0.0.1 ab"),
       true},
      {"a second request behind the first", "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
       echoed("GET /a 127.0.0.1 "), false},
      {"body past its declared length", "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcd",
       echoed("POST /a 127.0.0.1 ab"), false},
      {"chunked body (its last line may still come)",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n", echoed("POST /a 127.0.0.1 ab"), false},
      {"request line of one part", "GET\r\n\r\n", statusOnly("400 Bad Request"), false},
      {"content-length not a number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", statusOnly("400 Bad Request"),
       false},
      {"content-length past 64 MiB", "POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\nab",
       statusOnly("413 Payload Too Large"), false},
      {"head past 64 KiB", "GET / HTTP/1.1\r\nX: " + std::string(65537, 'a'),
       statusOnly("431 Request Header Fields Too Large"), false},
  };
  TestServer server;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.server.port());
    client.send(c.request);
    auto received = client.receive();
    EXPECT_EQ(received.bytes, c.answer);
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(client.serverStillReads(), !c.closesAtOnce);
  }
}

TEST(LocalHTTPServer, ServerErrorsReachCurl) {
  const struct {
    const char *name;
    std::vector<std::string> arguments;
    std::string answer;
  } cases[] = {
      {"declared body past 64 MiB",
       {"-H", "Content-Length: 67108865", "--data-binary", "x"},
       statusOnly("413 Payload Too Large")},
      {"head past 64 KiB",
       {"-H", "X-Big: " + std::string(70000, 'a')},
       statusOnly("431 Request Header Fields Too Large")},
  };
  TestServer server;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto arguments = c.arguments;
    arguments.push_back(url(server, "/api/ext"));
    EXPECT_EQ(curl(arguments), c.answer);
  }
}

TEST(LocalHTTPServer, ContinueComesOnceBeforeTheBody) {
  TestServer server;
  // A small body, and one large enough to be received on the server's second thread.
  for (std::size_t size : {std::size_t(4), kLargeBody}) {
    SCOPED_TRACE(size);
    RawClient client(server.server.port());
    client.send("POST /up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    EXPECT_EQ(client.receive(kAnswerWait, 25).bytes, "HTTP/1.1 100 Continue\r\n\r\n");
    const std::string body(size, 'c');
    client.send(body);
    EXPECT_EQ(client.receive().bytes, echoed("POST /up 127.0.0.1 " + body));
  }
}

TEST(LocalHTTPServer, TwoExpectHeadersGetNoContinue) {
  TestServer server;
  RawClient client(server.server.port());
  client.send("POST / HTTP/1.1\r\nExpect: 100-continue\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n");
  EXPECT_EQ(client.receive(kShortIdle / 2).bytes, "");
  client.send("x");
  EXPECT_EQ(client.receive().bytes.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(LocalHTTPServer, ChunkedBodyFromCurlArrivesDecoded) {
  TestServer server;
  std::string data(300000, 'q');
  std::string answer = curl({"-H", "Transfer-Encoding: chunked", "--data-binary", "@-", url(server, "/chunks")}, data);
  EXPECT_NE(answer.find("\r\n\r\nPOST /chunks 127.0.0.1 " + data), std::string::npos);
}

TEST(LocalHTTPServer, BodyOfExactly64MiBIsServed) {
  TestServer server([](const Request &request) {
    std::string size = std::to_string(request.body.size());
    return Response{200, {}, Bytes(size.begin(), size.end())};
  });
  RawClient client(server.server.port());
  client.send("POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n");
  client.send(std::string(67108864, 'b'));
  EXPECT_EQ(client.receive().bytes, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n67108864");
}

TEST(LocalHTTPServer, LargeResponseArrivesWhole) {
  std::string big(8 * 1024 * 1024, 'r');
  TestServer server([&big](const Request &) { return Response{200, {}, Bytes(big.begin(), big.end())}; });
  std::string answer = curl({url(server, "/")});
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\nConnection: close\r\n\r\n" + big);
}

// Requests answered on the server's own thread get the same bytes as through a pool thread, a response
// larger than the socket takes at once included, and a handler that throws still gets 500.
TEST(LocalHTTPServer, RequestsAnsweredAtOnceGetTheSameResponses) {
  const std::string big(8 * 1024 * 1024, 'r');
  TestServer server(
      [&big](const Request &request) {
        if (request.path == "/big") return Response{200, {}, Bytes(big.begin(), big.end())};
        if (request.path == "/throw") throw std::runtime_error("handler failed");
        return echo(request);
      },
      withIdle(kPatientIdle), [](const Request &request) { return request.path != "/pool"; });
  const std::string body = "POST /quick 127.0.0.1 x";
  EXPECT_EQ(curl({"-H", "X-Test: yes", "--data-binary", "x", url(server, "/quick")}),
            "HTTP/1.1 200 OK\r\nX-Seen: yes\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(curl({url(server, "/big")}),
            "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\nConnection: close\r\n\r\n" + big);
  EXPECT_EQ(curl({url(server, "/throw")}), statusOnly("500 Internal Server Error"));
  EXPECT_EQ(curl({url(server, "/pool")}),
            "HTTP/1.1 200 OK\r\nX-Seen: -\r\nContent-Length: 20\r\nConnection: close\r\n\r\nGET /pool 127.0.0.1 ");
}

// Requests that never complete: each is closed without a reply once the client has been silent for the
// idle time, and the handler is never called.
TEST(LocalHTTPServer, SilentClientsAreClosedWithoutReply) {
  const struct {
    const char *name;
    std::string sent;
  } cases[] = {
      {"nothing at all", ""},
      {"half a head", "GET / HTTP/1.1\r\nHost: 127"},
      {"head of exactly 64 KiB", "GET / HTTP/1.1\r\nX: " + std::string(65536 - 19, 'a')},
      {"lying content-length", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd"},
      {"chunked body stalled in its first chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi"},
      {"malformed chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n"},
  };
  std::atomic<int> handled = 0;
  TestServer server(
      [&](const Request &request) {
        ++handled;
        return echo(request);
      },
      withIdle(kShortIdle));
  // All at once, so that the test waits for the idle time only once.
  std::vector<std::unique_ptr<RawClient>> clients;
  auto started = std::chrono::steady_clock::now();
  for (const auto &c : cases) {
    clients.push_back(std::make_unique<RawClient>(server.server.port()));
    clients.back()->send(c.sent);
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto received = clients[i]->receive();
    EXPECT_EQ(received.bytes, "");
    EXPECT_TRUE(received.closed);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kShortIdle - 50ms);
  }
  EXPECT_EQ(handled, 0);
}

TEST(LocalHTTPServer, ClientThatGivesUpEndsItsExchange) {
  TestServer server;
  {
    RawClient client(server.server.port());
    client.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
  }
  EXPECT_NE(curl({url(server, "/after")}).find("GET /after"), std::string::npos);
}

TEST(LocalHTTPServer, ClientThatFinishesSendingIsAnsweredOnlyForAWholeRequest) {
  TestServer server;
  RawClient whole(server.server.port());
  whole.send("GET /whole HTTP/1.1\r\n\r\n");
  whole.finishSending();
  EXPECT_NE(whole.receive().bytes.find("GET /whole"), std::string::npos);

  // Not answered, and closed at once rather than after the idle time.
  RawClient part(server.server.port());
  part.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
  part.finishSending();
  auto received = part.receive(kPatientIdle / 2);
  EXPECT_EQ(received.bytes, "");
  EXPECT_TRUE(received.closed);
}

TEST(LocalHTTPServer, StalledClientDoesNotHoldBackOthers) {
  TestServer server; // the stalled client stays for the whole test
  RawClient stalled(server.server.port());
  stalled.send("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc");
  auto started = std::chrono::steady_clock::now();
  EXPECT_NE(curl({url(server, "/api/health")}).find("GET /api/health"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(LocalHTTPServer, ConnectionsBeyondTheBoundWaitInTheBacklog) {
  auto options = withIdle(kShortIdle);
  options.maxConnections = 1;
  // Clients that fall silent in the head, and in large bodies, which the server receives on its second
  // thread: each holds the only place until it is closed.
  const std::string stalls[] = {
      "GET / HTTP/1.1\r\n",
      "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kLargeBody) + "\r\n\r\npart",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npart\r\n",
  };
  TestServer server(echo, options);
  for (const std::string &stall : stalls) {
    SCOPED_TRACE(stall);
    RawClient stalled(server.server.port());
    stalled.send(stall);
    std::this_thread::sleep_for(50ms); // the stalled client is accepted first
    RawClient waiting(server.server.port());
    waiting.send("GET /waited HTTP/1.1\r\n\r\n");
    EXPECT_EQ(waiting.receive(kShortIdle / 2).bytes, "") << "served while the only place was taken";
    EXPECT_TRUE(stalled.receive().closed);
    EXPECT_NE(waiting.receive().bytes.find("GET /waited"), std::string::npos);
  }
}

TEST(LocalHTTPServer, HandlerWaitingForALockDoesNotHoldBackOtherRequests) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  TestServer server([&](const Request &request) {
    if (request.path == "/slow") {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    return echo(request);
  });
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<RawClient>(server.server.port()));
    slow.back()->send("GET /slow HTTP/1.1\r\n\r\n");
  }
  EXPECT_NE(curl({url(server, "/fast")}).find("GET /fast"), std::string::npos);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  for (auto &client : slow) EXPECT_NE(client->receive().bytes.find("GET /slow"), std::string::npos);
}

TEST(LocalHTTPServer, HandlerFailureIsAnInternalError) {
  TestServer server([](const Request &) -> Response { throw std::runtime_error("handler broke"); });
  RawClient client(server.server.port());
  client.send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.receive().bytes, statusOnly("500 Internal Server Error"));
}

TEST(LocalHTTPServer, TakenPortIsReportedAsAddressInUse) {
  TestServer first;
  LocalHTTPServer second({"127.0.0.1"}, first.server.port(), echo);
  try {
    second.start();
    FAIL() << "the second server started on a taken port";
  } catch (const LocalHTTPServer::ListenError &error) {
    EXPECT_TRUE(error.failure().addressInUse);
    EXPECT_EQ(error.failure().text,
              "127.0.0.1:" + std::to_string(first.server.port()) + " \u2014 Address already in use");
    EXPECT_STREQ(error.what(), error.failure().text.c_str());
  }
  EXPECT_FALSE(second.ready());
  EXPECT_TRUE(first.server.ready());
}

TEST(LocalHTTPServer, AddressThatCannotBeBoundIsNotAddressInUse) {
  LocalHTTPServer server({"not-an-address.invalid"}, 0, echo);
  try {
    server.start();
    FAIL() << "started on an address that does not resolve";
  } catch (const LocalHTTPServer::ListenError &error) {
    EXPECT_FALSE(error.failure().addressInUse);
    EXPECT_EQ(error.failure().text.rfind("not-an-address.invalid:0 \u2014 ", 0), 0u) << error.failure().text;
  }
}

TEST(LocalHTTPServer, StopClosesListenerAndConnections) {
  auto server = std::make_unique<TestServer>();
  std::uint16_t port = server->server.port();
  RawClient client(port);
  client.send("GET / HTTP/1.1\r\n");
  server->server.stop();
  EXPECT_FALSE(server->server.ready());
  EXPECT_TRUE(client.receive().closed);
  server.reset();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ::close(fd);
}

} // namespace
