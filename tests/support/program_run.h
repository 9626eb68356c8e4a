#pragma once

#include "common/child_process.h"

#include <string>

// How a program run to its end went: its exit status and all it printed on standard output.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// Starts the program with its standard input closed, reads its output to the end and waits for it.
ProgramRun runToEnd(const ChildProcess::Options &options);
