// Velmora Browser Helper: with --durum a status probe, otherwise the tray application.

#include "command_line.h"
#include "ui/helper_application.h"

int main(int argc, char **argv) {
  if (const auto status = HelperCommandLine::run({argv, static_cast<std::size_t>(argc)})) return *status;
  return runHelperApplication(argc, argv);
}
