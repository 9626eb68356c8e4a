// Velmora Browser Helper: with --durum a status probe, otherwise the tray application.

#include "command_line.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (const auto status = HelperCommandLine::run({argv, static_cast<std::size_t>(argc)})) return *status;
  // The tray application is not built yet; its program already sits in the application folder so that
  // the folder has its final layout.
  std::fputs("Velmora Browser Helper: the tray application is not available in this build\n", stderr);
  return 2;
}
