// TesmerSignerHost: a browser's native-messaging host, or with --serve the loopback HTTP service.

#include "serve.h"

#include "common/crypto_warm_up.h"
#include "host/message_loop.h"
#include "host/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

int main(int argc, char **argv) {
  removeWorkingFoldersOnTermination();
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--serve") Serve::run();
  // Requests and replies of tens of megabytes pass in fewer, larger steps through 1 MiB pipes (the
  // usual unprivileged maximum); anything else than a pipe simply declines.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  const auto warmUp = startCryptoWarmUp(); // while the first request travels through the pipe
  runMessageLoop(STDIN_FILENO, STDOUT_FILENO);
  return 0;
}
