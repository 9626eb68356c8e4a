/*
 * Runs a program as a forked child and follows it by its pid. pid_ is positive while the child is
 * still to be reaped and -1 once running() or stop() has collected it, so later calls return early
 * instead of touching a pid the kernel may have reused.
 */
#include "background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStopGrace = 5s;
constexpr auto kPollInterval = 20ms;

} // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string> &arguments, const fs::path &log) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    // A test that dies without its destructors still takes the program with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Parent and child both make this call, so the group exists whichever runs first and stop() can
  // address it as -pid_.
  setpgid(pid_, pid_);
}

// With -1 left behind, the moved-from object's destructor does not stop the program.
BackgroundProgram::BackgroundProgram(BackgroundProgram &&other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

BackgroundProgram::~BackgroundProgram() { stop(); }

bool BackgroundProgram::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

bool BackgroundProgram::stop() {
  if (pid_ <= 0) return true;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // A negative pid signals the whole group, so children the program left in it are killed too.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}
