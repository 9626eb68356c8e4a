#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One started host program. Its standard input and output are the null device. It dies with the
// thread that started it (the kernel's parent-death signal follows the creating thread, not the
// process), so a helper that is killed never leaves an orphan host holding the service port: start
// it from a thread that lives as long as its supervisor. A thread of its own reaps it, so it never
// stays a zombie either.
class HostChild {
public:
  struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;          // after the program's name
    std::vector<std::string> environment;        // "NAME=value" entries, the whole environment
    int standardError = -1;                      // duplicated for the child; -1: the null device
    std::function<void(int status)> onExit = {}; // once, on the reaping thread, after the end
  };
  // `onExit` may take its owner's locks: destroy a HostChild outside them, since the destructor waits
  // for the reaping thread.

  // Starts the program; throws std::system_error when it cannot be started (no such file, not
  // executable), with the reason the system gave.
  explicit HostChild(const Launch &launch);
  // Ends the program if it still runs (as `terminate` does) and waits for the reaping thread.
  ~HostChild();
  HostChild(const HostChild &) = delete;
  HostChild &operator=(const HostChild &) = delete;

  pid_t pid() const { return pid_; }
  // True until the program has ended.
  bool running() const { return !ended_.load(); }

  // Sends SIGTERM and waits until the program has ended; a program still running after `grace`
  // gets SIGKILL. Returns the end status passed to `onExit`. Safe to call from any thread, again and
  // again; an ended program is not signalled.
  int terminate(std::chrono::milliseconds grace);

private:
  void reap(std::function<void(int)> onExit);
  void signal(int number);

  pid_t pid_ = -1;
  std::mutex signalMutex_; // a signal is sent only while the process is not yet reaped
  std::atomic<bool> ended_{false};
  std::promise<int> endPromise_;
  std::shared_future<int> end_;
  std::thread reaper_;
};

// The end status as the supervisor records it: the exit code of a program that exited, or the
// number of the signal that ended it (15 for SIGTERM).
int endStatus(int waitStatus);
