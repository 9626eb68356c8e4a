/*
 * Starts the Python answerer as a child process, then blocks until its port accepts a connection,
 * trying every 20 ms for up to ten seconds.
 */
#include "foreign_listener.h"

#include "loopback_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr auto kStartupLimit = std::chrono::seconds(10);

} // namespace

ForeignListener::ForeignListener(std::uint16_t port, int status, const std::string &body,
                                 const std::filesystem::path &log)
    : program_({"/usr/bin/python3", VELMORA_SOURCE_DIR "/tests/fixtures/http_answer.py", std::to_string(port),
                std::to_string(status), body},
               log) {
  const auto deadline = std::chrono::steady_clock::now() + kStartupLimit;
  while (!loopbackAccepts(port) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Probed again because the loop also ends at the deadline; ADD_FAILURE fails the test but lets
  // the constructor finish.
  if (!loopbackAccepts(port)) ADD_FAILURE() << "the foreign listener did not start on port " << port;
}
