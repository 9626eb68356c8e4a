/*
 * Helpers for tests that watch a real host process: polling with a time limit, reading a process
 * state from /proc, and settings that keep runs apart.
 */
#include "supervised_host.h"

#include "support/loopback_ports.h"

#include <fstream>
#include <thread>

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the clock, so even a zero limit gives it one chance.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (command) S ...": the state follows the command, which may itself hold blanks and parentheses.
  const auto state = line.rfind(") ");
  // In "7 (a) b) Z 1" the last ") " is the one before Z.
  return state != std::string::npos && state + 2 < line.size() && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

HelperService::Settings testSettings(const TempDir &dir) {
  return {.host = VELMORA_HOST_PATH, .port = freeLoopbackPort(), .log = dir / "helper-service.log", .period = 300ms};
}
