#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A program started in the background with its output in a log file, in its own process group, and
// ended (SIGTERM, then SIGKILL after a grace period) when its owner goes.
class BackgroundProgram {
public:
  BackgroundProgram(const std::vector<std::string> &arguments, const std::filesystem::path &log);
  ~BackgroundProgram();
  BackgroundProgram(BackgroundProgram &&other) noexcept;
  BackgroundProgram &operator=(BackgroundProgram &&) = delete;
  BackgroundProgram(const BackgroundProgram &) = delete;
  BackgroundProgram &operator=(const BackgroundProgram &) = delete;

  pid_t pid() const { return pid_; }
  // True while the program has not ended.
  bool running();
  // Ends the program and reaps it; true when it ended by itself after SIGTERM, without SIGKILL.
  bool stop();

private:
  pid_t pid_ = -1;
};
