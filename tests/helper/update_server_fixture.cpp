/*
 * Prepares a signed package in a temporary folder, then starts a Python server on that folder and
 * waits until it reports its port. The files must be complete before the server starts. After that
 * the server's log is the channel back: the constructor reads the port from it and requests()
 * reads the paths asked for.
 */
#include "update_server_fixture.h"

#include "support/pki_fixture.h"

#include <chrono>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartLimit = 20s;
// Larger than the verifier's 1 MiB reads, so a package is digested in several pieces.
constexpr std::size_t kPackageBytes = 2 * 1024 * 1024 + 12345;

// Turns a non-zero exit into an exception, so a failed openssl step ends the constructor before a
// server is started.
void run(const std::vector<std::string> &arguments, const fs::path &log) {
  if (runProgram(arguments, log) != 0) throw std::runtime_error("update fixture: " + arguments[0] + " failed");
}

} // namespace

UpdateServer::UpdateServer(const std::string &version, const std::string &current) {
  std::string package(kPackageBytes, '\0');
  // The fixed seed gives the same package bytes in every run; the key and signature are made anew.
  std::mt19937 random(7);
  for (char &c : package) c = static_cast<char>(random());
  writeFile(folder_ / "velmora.deb", package);

  const fs::path log = folder_ / "openssl.log";
  const std::string key = (folder_ / "private.pem").string();
  run({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key}, log);
  run({"/usr/bin/openssl", "pkey", "-in", key, "-pubout", "-out", publicKey().string()}, log);
  run({"/usr/bin/openssl", "dgst", "-sha256", "-sign", key, "-out", (folder_ / "velmora.deb.sig").string(),
       (folder_ / "velmora.deb").string()},
      log);

  server_.emplace(std::vector<std::string>{"/usr/bin/python3", VELMORA_SOURCE_DIR "/tests/fixtures/update_server.py",
                                           folder_.path().string(), version, current},
                  folder_ / "server.log");
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (port_ == 0) {
    // The log is read from its start each round. If "ready" is there without a number, port_ stays
    // 0 and the next round tries again.
    std::istringstream lines(readFile(folder_ / "server.log"));
    for (std::string word; lines >> word;)
      if (word == "ready" && lines >> port_) break;
    if (port_ != 0) break;
    // A server that has exited ends the wait at once, without using up the limit.
    if (std::chrono::steady_clock::now() > deadline || !server_->running())
      throw std::runtime_error("update fixture: the server did not start: " + readFile(folder_ / "server.log"));
    std::this_thread::sleep_for(20ms);
  }
}

std::string UpdateServer::url(const std::string &mode, const std::string &name) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/" + name;
}

std::vector<std::string> UpdateServer::requests() const {
  std::vector<std::string> paths;
  std::istringstream lines(readFile(folder_ / "server.log"));
  // "GET /mode/name" yields "/mode/name"; other log lines are passed over.
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("GET ")) paths.push_back(line.substr(4));
  return paths;
}
