/*
 * Runs a child program to completion, reading its output to the end before waiting, so a full pipe
 * cannot block it.
 */
#include "program_run.h"

#include <unistd.h>

ProgramRun runToEnd(const ChildProcess::Options &options) {
  ChildProcess child(options);
  child.closeInput();
  ProgramRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(child.output(), buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  run.status = child.wait().status;
  return run;
}
