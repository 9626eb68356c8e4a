#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

void closeFd(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void runChild(const ChildProcess::Options &options, int in[2], int out[2]) {
  ::dup2(in[0], STDIN_FILENO);
  ::dup2(out[1], STDOUT_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
  ::signal(SIGPIPE, SIG_DFL);
  for (const auto &[name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
  if (options.workingDirectory && ::chdir(options.workingDirectory->c_str()) != 0) ::_exit(127);
  std::vector<char *> argv;
  for (const auto &argument : options.arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

} // namespace

ChildProcess::ChildProcess(const Options &options) {
  if (options.arguments.empty()) throw std::invalid_argument("no program to start");
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(in[0]);
    ::close(in[1]);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  pid_ = ::fork();
  if (pid_ == 0) runChild(options, in, out);
  const int forkError = errno;
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (pid_ < 0) {
    closeFd(input_);
    closeFd(output_);
    throw std::system_error(forkError, std::generic_category(), "fork");
  }
}

ChildProcess::~ChildProcess() {
  closeFd(input_);
  closeFd(output_);
  wait();
}

void ChildProcess::closeInput() { closeFd(input_); }

ChildProcess::Exit ChildProcess::wait() {
  if (exit_ || pid_ < 0) return exit_.value_or(Exit{});
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  Exit result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakMemoryKiB = usage.ru_maxrss;
  exit_ = result;
  return result;
}

long ChildProcess::peakMemoryKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

bool writeAll(int fd, const void *data, std::size_t size) {
  const auto *bytes = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool readExactly(int fd, void *buffer, std::size_t size) {
  auto *bytes = static_cast<char *>(buffer);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}
