/*
 * Keeps the termination signals blocked and leaves a detached thread waiting for them, so the
 * cleanup runs as ordinary code rather than inside a signal handler, and the process then dies by
 * the signal received.
 */
#include "termination.h"

#include "common/workspace.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminationSignals) sigaddset(&set, signal);
  return set;
}

// Ends the process by `signal` itself, so that whoever waits for it sees the usual cause.
[[noreturn]] void endBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // The thread inherited the blocked mask, so without this the raised signal would only stay
  // pending.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

} // namespace

void removeWorkingFoldersOnTermination() {
  const sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    Workspace::disposeAll();
    endBy(signal);
  }).detach();
}
