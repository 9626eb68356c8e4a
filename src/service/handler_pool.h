#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads that run request handlers. A thread is started only when a job finds none idle, up to
// `maxThreads`; the server never has more handlers at once than connections it serves, so with as many
// threads as connections no job waits behind a handler that is blocked on a lock.
class HandlerPool {
public:
  explicit HandlerPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}
  // Runs the jobs already submitted, then joins every thread.
  ~HandlerPool();
  HandlerPool(const HandlerPool &) = delete;
  HandlerPool &operator=(const HandlerPool &) = delete;

  void submit(std::function<void()> job);

private:
  void work();

  std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};
