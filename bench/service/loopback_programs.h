#pragma once

#include "support/temp_dir.h"

#include "common/child_process.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A server program started by the benchmark: ready once constructed (its port accepts connections),
// ended by SIGTERM and waited for when the owner goes away, on every path.
class LoopbackServer {
public:
  LoopbackServer(const ChildProcess::Options &program, std::uint16_t port);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string &path) const;
  // The server process's own peak resident memory so far (VmHWM), in KiB.
  long peakMemoryKiB() const { return process_.peakMemoryKiB(); }

private:
  ChildProcess process_;
  std::uint16_t port_;
};

// The built host with --serve on a free port, its home, settings, state and temporary folder in `home`,
// signing with the SoftHSM2 token `cardSerial` and no reachable time-stamp service.
std::unique_ptr<LoopbackServer> startHostService(const TempDir &home, const std::string &cardSerial);

// nginx (one worker, keepalive_timeout 0) on a free port, serving `body` as application/json at `path`;
// its configuration, files and logs live in `folder`.
std::unique_ptr<LoopbackServer> startNginx(const TempDir &folder, const std::string &path, const std::string &body);

// The bench's bare server on a free port, answering `body` as application/json to every request.
std::unique_ptr<LoopbackServer> startBareServer(const std::string &body);

// Runs `arguments` to its end and returns what it wrote on standard output; throws std::runtime_error
// when it exits with another status than 0.
std::string capture(const std::vector<std::string> &arguments);
