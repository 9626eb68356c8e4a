/*
 * Checks whether a browser can run isolated on this machine, and builds the command prefix that
 * runs one so.
 */
#include "browser_sandbox.h"

#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <filesystem>

namespace {
constexpr const char *kUnshare = "/usr/bin/unshare";
constexpr const char *kEnv = "/usr/bin/env";
} // namespace

std::optional<std::string> browserUnavailable(const char *browser) {
  for (const char *file : {browser, kUnshare, kPython, kEnv})
    if (!std::filesystem::exists(file)) return std::string(file) + " is missing (scripts/setup installs it)";
  const TempDir probe("velmora-browser-probe-");
  // Tries the same unshare options for real, because the system may refuse namespaces even where
  // the tools are installed.
  if (runProgram({kUnshare, "--net", "--pid", "--fork", "--kill-child", "/bin/sh", "-c", "ip link set lo up"},
                 probe / "unshare.log") != 0)
    return "no private network and process namespaces here: " + readFile(probe / "unshare.log");
  return std::nullopt;
}

std::vector<std::string> inLoopbackNamespace(const std::map<std::string, std::string> &environment) {
  std::vector<std::string> arguments = {kEnv};
  for (const auto &[name, value] : environment) arguments.push_back(name + "=" + value);
  // "sh" fills $0, so the command appended later starts at $1 and "$@" is all of it. exec replaces
  // the shell, making the command the namespace's first process.
  arguments.insert(arguments.end(), {kUnshare, "--net", "--pid", "--fork", "--kill-child", "/bin/sh", "-c",
                                     "ip link set lo up && exec \"$@\"", "sh"});
  return arguments;
}
