/*
 * Starts the built host as an HTTP service on a loopback port and exchanges requests with it
 * through the curl program. The constructor hands the port over in the environment and polls until
 * a connection is accepted; url() builds addresses on that port. curl() keeps body, answer and log
 * in a scratch folder of its own, and parseAnswer() splits the saved answer into interim lines,
 * final head and body. Failures are recorded as gtest failures, so a caller still has to check
 * what it got back.
 */
#include "service_session.h"

#include "support/loopback_ports.h"
#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr auto kStartupLimit = std::chrono::seconds(20);

// The head blocks of curl's -i output, each ending in a blank line, then the body.
HttpAnswer parseAnswer(std::string_view output) {
  HttpAnswer answer;
  // Each pass takes one head block off the front. "HTTP/1.1 100 Continue" followed by "HTTP/1.1
  // 200 OK" leaves the first in interim and makes the second the status line.
  for (;;) {
    const auto end = output.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "no head in curl's output: " << output;
      return answer;
    }
    std::string_view head = output.substr(0, end);
    output.remove_prefix(end + 4);
    const auto lineEnd = head.find("\r\n");
    const std::string statusLine(head.substr(0, lineEnd));
    if (statusLine.starts_with("HTTP/1.1 1")) {
      answer.interim.push_back(statusLine);
      continue;
    }
    answer.statusLine = statusLine;
    head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
    while (!head.empty()) {
      const auto next = std::min(head.find("\r\n"), head.size());
      const std::string_view line = head.substr(0, next);
      const auto colon = line.find(": ");
      // Without ": " the whole line becomes the name and the value is empty.
      answer.headers.emplace_back(line.substr(0, colon), colon == std::string_view::npos ? "" : line.substr(colon + 2));
      head.remove_prefix(std::min(next + 2, head.size()));
    }
    answer.body = output;
    return answer;
  }
}

} // namespace

ServiceSession::ServiceSession(const HostOptions &options) : home_(options), port_(freeLoopbackPort()) {
  ChildProcess::Options program = home_.program({"--serve"});
  program.environment["VELMORA_HELPER_PORT"] = std::to_string(port_);
  process_ = std::make_unique<ChildProcess>(program);
  const auto deadline = std::chrono::steady_clock::now() + kStartupLimit;
  while (!loopbackAccepts(port_) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!loopbackAccepts(port_)) ADD_FAILURE() << "the service did not start on port " << port_;
}

// The signal has to go out while process_ still owns the child, because the pid is read from it.
ServiceSession::~ServiceSession() {
  ::kill(process_->pid(), SIGTERM);
  process_.reset();
}

std::string ServiceSession::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::optional<HttpAnswer> curl(const CurlRequest &request) {
  TempDir scratch("velmora-curl-");
  std::vector<std::string> command = {"curl",
                                      "-sS",
                                      "--noproxy",
                                      "*",
                                      "-i",
                                      "-X",
                                      request.method,
                                      "--max-time",
                                      std::to_string(request.maxTime.count()),
                                      "-o",
                                      (scratch / "answer").string()};
  for (const auto &header : request.headers) command.insert(command.end(), {"-H", header});
  if (request.body)
    command.insert(command.end(), {"--data-binary", "@" + writeFile(scratch / "body", *request.body).string()});
  command.push_back(request.url);
  // curl runs without --fail, so a 403 or 404 still exits with 0 and is returned as an answer.
  if (runProgram(command, scratch / "log") != 0) {
    ADD_FAILURE() << request.method << ' ' << request.url << ": " << readFile(scratch / "log");
    return std::nullopt;
  }
  return parseAnswer(readFile(scratch / "answer"));
}
