#include "package_opener.h"

#include "common/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

bool openDetached(const std::vector<std::string> &opener, const std::filesystem::path &file) {
  if (opener.empty()) return false;
  std::vector<std::string> arguments = opener;
  arguments.push_back(file.string());

  // Spawned, not forked: the helper has threads, and between fork and exec only async-signal-safe calls
  // are allowed, which a PATH search is not. The opener gets a session of its own, so that it and the
  // installer it starts do not end with the helper's terminal or process group.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  const int error =
      ::posix_spawnp(&child, arguments[0].c_str(), nullptr, &attributes, pointers(arguments).data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;

  // Reaped on a thread of its own: no zombie is left behind, and the caller does not wait for the installer.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
