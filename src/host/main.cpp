#include "message_loop.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--serve") {
      std::fputs("TesmerSignerHost: service mode is not available in this build\n", stderr);
      return 3;
    }
  }
  runMessageLoop(STDIN_FILENO, STDOUT_FILENO);
  return 0;
}
