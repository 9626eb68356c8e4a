/*
 * Runs real /bin/sh children through ChildProcess and checks both directions: arguments,
 * environment, working folder and input going in, then output, exit status and ending signal
 * coming back.
 */
#include "common/child_process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  // read gives 0 once the write ends of the pipe are closed and -1 on an error; either ends the
  // loop.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

TEST(ChildProcess, PipesEnvironmentAndFolderReachTheChildAndItsEndIsReported) {
  TempDir folder("velmora-child-");
  ::setenv("VELMORA_KEPT", "inherited", 1);
  ::setenv("VELMORA_REPLACED", "old", 1);
  ChildProcess::Options options;
  options.arguments = {"/bin/sh", "-c",
                       "printf '%s|%s|%s|' \"$VELMORA_KEPT\" \"$VELMORA_REPLACED\" \"$PWD\"; cat; exit 7"};
  options.environment = {{"VELMORA_REPLACED", "new"}};
  options.workingDirectory = folder.path().string();
  ChildProcess child(options);
  ASSERT_TRUE(writeAll(child.input(), "input", 5));
  // The script's cat copies until end of input, so without this close the child would never exit
  // and readAll would wait forever.
  child.closeInput();
  EXPECT_EQ(readAll(child.output()), "inherited|new|" + folder.path().string() + "|input");
  const auto exit = child.wait();
  EXPECT_EQ(exit.status, 7);
  EXPECT_EQ(exit.signal, 0);
  ::unsetenv("VELMORA_KEPT");
  ::unsetenv("VELMORA_REPLACED");
}

TEST(ChildProcess, ASignalEndingTheChildAndAProgramThatCannotStart) {
  ChildProcess::Options killed;
  // $$ is the shell's own process id, so it dies by the signal.
  killed.arguments = {"/bin/sh", "-c", "kill -TERM $$"};
  EXPECT_EQ(ChildProcess(killed).wait().signal, SIGTERM);

  ChildProcess::Options missing;
  missing.arguments = {"/nonexistent/program"};
  EXPECT_THROW(ChildProcess{missing}, std::system_error);
}

} // namespace
