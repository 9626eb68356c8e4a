#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A child program started with pipes on its standard input and output (standard error is inherited).
// The destructor closes the pipes and waits for the child, so none outlives its owner as a zombie.
class ChildProcess {
public:
  struct Options {
    std::vector<std::string> arguments;             // arguments[0] is the program's path
    std::map<std::string, std::string> environment; // set or replaced in the child
    std::optional<std::string> workingDirectory;
  };

  // How the child ended, with its peak resident memory.
  struct Exit {
    int status = -1;        // exit status, or -1 when it was ended by a signal
    int signal = 0;         // the signal that ended it, if any
    long peakMemoryKiB = 0; // maximum resident set size
  };

  // Starts the program; throws std::system_error when it cannot be started.
  explicit ChildProcess(const Options &options);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  int input() const { return input_; }   // write end of the child's standard input
  int output() const { return output_; } // read end of the child's standard output
  pid_t pid() const { return pid_; }

  // Closes the child's standard input, so that it sees the end of its input.
  void closeInput();
  // Waits for the child to end (once); later calls return the same result.
  Exit wait();

  // The running child's own peak resident memory since it started its program (VmHWM), in KiB; 0 when
  // it cannot be read. Unlike the exit figure it does not include the parent's memory when the child was started.
  long peakMemoryKiB() const;

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::optional<Exit> exit_;
};

// The running process's environment with `overrides` set or replaced, as "NAME=value" entries.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides);

// The texts as the null-terminated pointer array exec and spawn take; valid while `texts` is unchanged.
std::vector<char *> pointers(const std::vector<std::string> &texts);

// Writes all of `data` to `fd`; false when the reader went away.
bool writeAll(int fd, const void *data, std::size_t size);

// Reads exactly `size` bytes into `buffer`; false at end of input. `arrived`, when given, is told after
// every read how many bytes are in `buffer` so far.
bool readExactly(int fd, void *buffer, std::size_t size, const std::function<void(std::size_t)> &arrived = {});
