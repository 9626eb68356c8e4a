/*
 * Runs the job on one lazily started thread: requests set flags under the mutex and wake the loop,
 * which runs the job with the mutex released, so requests can arrive meanwhile.
 */
#include "supervision_loop.h"

bool SupervisionLoop::startPeriodic(std::chrono::milliseconds period) {
  std::lock_guard lock(mutex_);
  if (period_ || halted_) return false;
  period_ = period;
  runRequested_ = true;
  ensureThread();
  wake_.notify_one();
  return true;
}

void SupervisionLoop::runSoon() {
  std::lock_guard lock(mutex_);
  if (halted_) return;
  runRequested_ = true;
  ensureThread();
  wake_.notify_one();
}

void SupervisionLoop::halt() {
  {
    std::lock_guard lock(mutex_);
    halted_ = true;
    wake_.notify_one();
  }
  // Joined with the mutex released, as the loop needs it to see halted_ and leave.
  if (thread_.joinable()) thread_.join();
}

void SupervisionLoop::ensureThread() {
  if (!thread_.joinable()) thread_ = std::thread(&SupervisionLoop::loop, this);
}

void SupervisionLoop::loop() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto next = Clock::time_point::max();
  while (!halted_) {
    if (runRequested_ || Clock::now() >= next) {
      runRequested_ = false;
      const auto started = Clock::now();
      lock.unlock();
      job_();
      lock.lock();
      // Counted from the start of the run, asked-for runs included: with a period of 5 s, a run
      // begun at 3 s sets the next for 8 s.
      if (period_) next = started + *period_;
      continue;
    }
    if (next == Clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, next);
  }
}
