#include "message_loop.h"
#include "termination.h"

#include <fcntl.h>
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
  removeWorkingFoldersOnTermination();
  // Requests and replies of tens of megabytes pass in fewer, larger steps through 1 MiB pipes (the
  // usual unprivileged maximum); anything else than a pipe simply declines.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  runMessageLoop(STDIN_FILENO, STDOUT_FILENO);
  return 0;
}
