/*
 * Runs a program with its standard input and output on pipes and moves whole buffers through
 * descriptors. The constructor spawns the child, closeInput() gives it end of file, and wait()
 * reaps it and keeps the result. The destructor closes both pipe ends before it waits, so a child
 * blocked on either of them is released and can finish.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Resetting to -1 makes a second close do nothing; the old number may by then belong to another
// file.
void closeFd(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Spawn settings that are released on every path.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings &) = delete;
  SpawnSettings &operator=(const SpawnSettings &) = delete;
};

} // namespace

// Overridden names are left out of the first pass, so the child does not see two entries for them.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides) {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!overrides.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto &[name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into `texts`, which must outlive the result unchanged. The closing null marks
// the end of the list for exec and spawn.
std::vector<char *> pointers(const std::vector<std::string> &texts) {
  std::vector<char *> result;
  // exec and spawn take non-const pointers for old C's sake but never write through them.
  for (const auto &text : texts) result.push_back(const_cast<char *>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

// Spawned rather than forked: a fork would mark every page of a large parent (a benchmark holding a
// 64 MiB request, a test runner) copy-on-write, and each later write of the parent would fault.
ChildProcess::ChildProcess(const Options &options) {
  if (options.arguments.empty()) throw std::invalid_argument("no program to start");
  int in[2], out[2];
  // O_CLOEXEC closes the original descriptors in the child, while the dup2 copies on 0 and 1 stay
  // open. Otherwise the child would hold the write end of its own input and never see end of file.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(in[0]);
    ::close(in[1]);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  int error = 0;
  {
    SpawnSettings settings;
    ::posix_spawn_file_actions_adddup2(&settings.actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&settings.actions, out[1], STDOUT_FILENO);
    if (options.workingDirectory) {
      ::posix_spawn_file_actions_addchdir_np(&settings.actions, options.workingDirectory->c_str());
    }
    // An ignored signal stays ignored across exec, so SIGPIPE is reset for a child whose parent
    // ignores it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    ::posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGDEF);
    const std::vector<std::string> environment = environmentWith(options.environment);
    error = ::posix_spawn(&pid_, options.arguments[0].c_str(), &settings.actions, &settings.attributes,
                          pointers(options.arguments).data(), pointers(environment).data());
  }
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  // posix_spawn returns its error instead of setting errno. The destructor does not run after a
  // throwing constructor, so the pipe ends are closed here.
  if (error != 0) {
    pid_ = -1;
    closeFd(input_);
    closeFd(output_);
    throw std::system_error(error, std::generic_category(), "spawn " + options.arguments[0]);
  }
}

ChildProcess::~ChildProcess() {
  closeFd(input_);
  closeFd(output_);
  wait();
}

void ChildProcess::closeInput() { closeFd(input_); }

ChildProcess::Exit ChildProcess::wait() {
  // A child can be reaped only once, so later calls return the stored result.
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

// Works while the child runs; after its exit the VmHWM line is gone and the result is 0, and
// wait() supplies the peak instead. From "VmHWM: 1234 kB" strtol skips the blanks and stops after
// 1234.
long ChildProcess::peakMemoryKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// A pipe may take only part of the data: if 4 of 10 bytes are written, the loop goes on with the
// other 6. A closed reader gives false only where SIGPIPE does not end the process first.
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

// Returns false if the input ends early, with the bytes so far left in `buffer`. `arrived` gets
// the running total, not the size of each read: reads of 3 and 5 bytes report 3 and 8.
bool readExactly(int fd, void *buffer, std::size_t size, const std::function<void(std::size_t)> &arrived) {
  auto *bytes = static_cast<char *>(buffer);
  for (std::size_t done = 0; done < size;) {
    const ssize_t got = ::read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
    if (arrived) arrived(done);
  }
  return true;
}
