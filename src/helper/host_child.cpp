#include "host_child.h"

#include "common/child_process.h"
#include "service/socket_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// What the child needs between fork and exec, prepared before the fork: a child of a process with
// several threads may only make async-signal-safe calls until it runs the new program.
struct ChildSetup {
  const char *program;
  char *const *argv;
  char *const *envp;
  pid_t parent;
  int null;
  int standardError;
  int report; // write end of the pipe that carries errno when exec fails
};

// A copy of `fd` above the standard streams. A helper started with 0-2 closed gets its own descriptors
// there, and the child's dup2 sequence onto 0-2 would overwrite them before using them (or, onto
// themselves, leave their close-on-exec flag set).
SocketFd copyAboveStandardStreams(int fd) {
  SocketFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!copy) throw std::system_error(errno, std::generic_category(), "fcntl");
  return copy;
}

SocketFd aboveStandardStreams(SocketFd fd) {
  return !fd || fd.get() > STDERR_FILENO ? std::move(fd) : copyAboveStandardStreams(fd.get());
}

[[noreturn]] void execChild(const ChildSetup &setup) {
  // A parent that died before prctl took effect sends no signal: the new parent's id shows it.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != setup.parent) ::_exit(127);
  // The helper may block or ignore signals for its own threads; the host starts from the defaults,
  // or it would not end on the SIGTERM that stops it.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
  ::dup2(setup.null, STDIN_FILENO);
  ::dup2(setup.null, STDOUT_FILENO);
  ::dup2(setup.standardError, STDERR_FILENO);
  // Descriptors the helper's other threads opened without close-on-exec stay out of the host.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(setup.program, setup.argv, setup.envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(setup.report, &error, sizeof error);
  ::_exit(127);
}

// The errno a failed exec reported, or 0 when the pipe closed because exec succeeded.
int execError(int report) {
  int error = 0;
  ssize_t got;
  while ((got = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

} // namespace

int endStatus(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  return WEXITSTATUS(waitStatus);
}

HostChild::HostChild(const Launch &launch) : end_(endPromise_.get_future().share()) {
  std::vector<std::string> arguments = {launch.program.string()};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  const std::vector<char *> argv = pointers(arguments), envp = pointers(launch.environment);

  const SocketFd null = aboveStandardStreams(SocketFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null) throw std::system_error(errno, std::generic_category(), "/dev/null");
  const SocketFd standardError =
      launch.standardError >= 0 ? copyAboveStandardStreams(launch.standardError) : SocketFd();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const SocketFd reportRead(report[0]);
  SocketFd reportWrite = aboveStandardStreams(SocketFd(report[1]));

  const ChildSetup setup{arguments[0].c_str(), argv.data(), envp.data(),
                         ::getpid(),           null.get(),  standardError ? standardError.get() : null.get(),
                         reportWrite.get()};
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) execChild(setup);
  reportWrite.reset();
  if (const int error = execError(reportRead.get()); error != 0) {
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    throw std::system_error(error, std::generic_category(), launch.program.string());
  }
  reaper_ = std::thread(&HostChild::reap, this, launch.onExit);
}

HostChild::~HostChild() {
  constexpr auto kDestructorGrace = std::chrono::seconds(5);
  terminate(kDestructorGrace);
  reaper_.join();
}

void HostChild::reap(std::function<void(int)> onExit) {
  // Wait for the end without reaping first: until the zombie is reaped under the lock, its process
  // id cannot be reused, so `signal` never reaches an unrelated process.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  {
    std::lock_guard lock(signalMutex_);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
  }
  const int end = endStatus(status);
  endPromise_.set_value(end);
  if (onExit) onExit(end);
}

void HostChild::signal(int number) {
  std::lock_guard lock(signalMutex_);
  if (!ended_) ::kill(pid_, number);
}

int HostChild::terminate(std::chrono::milliseconds grace) {
  signal(SIGTERM);
  if (end_.wait_for(grace) == std::future_status::timeout) signal(SIGKILL);
  return end_.get();
}
