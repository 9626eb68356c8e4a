#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// One thread that runs a job at a fixed period once started, and once more whenever asked; runs never
// overlap. The thread begins with the first request and lives until `halt` or the destructor, so a
// child started by the job keeps its parent-death signal armed for that long.
class SupervisionLoop {
public:
  explicit SupervisionLoop(std::function<void()> job) : job_(std::move(job)) {}
  ~SupervisionLoop() { halt(); }
  SupervisionLoop(const SupervisionLoop &) = delete;
  SupervisionLoop &operator=(const SupervisionLoop &) = delete;

  // Starts the periodic runs, the first at once; false, changing nothing, when they were started before.
  bool startPeriodic(std::chrono::milliseconds period);
  // Asks for one run as soon as the thread is free; requests made while one waits count once.
  void runSoon();
  // Lets a running job finish, then ends the thread; later requests are ignored.
  void halt();

private:
  void ensureThread(); // with mutex_ held
  void loop();

  std::function<void()> job_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::milliseconds> period_;
  bool runRequested_ = false;
  bool halted_ = false;
  std::thread thread_;
};
