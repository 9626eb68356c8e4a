// The supervisor's child starter in a helper whose own standard streams are closed.

#include "helper/host_child.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Started at login without a terminal, the helper's 0 and 1 may be closed: the log it opens and the
// null device then take those numbers, and the child's own streams must still end up right.
TEST(HostChild, StandardErrorReachesTheLogWhenTheHelperHasNoStandardStreams) {
  const TempDir dir;
  const std::filesystem::path log = dir / "service.log";
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd != STDIN_FILENO) ::_exit(3);
    HostChild child({.program = "/bin/sh",
                     .arguments = {"-c", "echo 'to standard error' >&2; read line || echo 'input at its end' >&2"},
                     .environment = {},
                     .standardError = logFd});
    while (child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(log), "to standard error\ninput at its end\n");
}

} // namespace
