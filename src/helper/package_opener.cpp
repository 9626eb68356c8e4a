#include "package_opener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

bool openDetached(const std::vector<std::string> &opener, const std::filesystem::path &file) {
  if (opener.empty()) return false;
  std::vector<std::string> arguments = opener;
  arguments.push_back(file.string());
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The middle child starts the opener in a session of its own and leaves at once, so the opener is
  // adopted by init: the helper neither waits for the installer nor keeps a zombie of it.
  const pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    setsid();
    const pid_t opener = fork();
    if (opener == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    _exit(opener < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
