#include "platform_description.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace Host {

namespace {

// os-release is a few hundred bytes; anything longer is not one and is not read further.
constexpr std::streamsize kOsReleaseLimit = 64 * 1024;

// os-release files, the distribution's first (freedesktop.org os-release(5)).
constexpr const char *kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};

std::string readBounded(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(kOsReleaseLimit), '\0');
  in.read(text.data(), kOsReleaseLimit);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// A shell-style value: outer quotes removed, a backslash keeps the character after it.
std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

} // namespace

std::string prettyName(std::string_view osRelease) {
  constexpr std::string_view key = "PRETTY_NAME=";
  std::istringstream lines{std::string(osRelease)};
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key)) return unquoted(std::string_view(line).substr(key.size()));
  return {};
}

std::string operatingSystem() {
  std::string distribution;
  for (const char *file : kOsReleaseFiles)
    if (distribution = prettyName(readBounded(file)); !distribution.empty()) break;
  std::string kernel;
  if (utsname system{}; uname(&system) == 0) kernel = std::string(system.sysname) + " " + system.release;
  if (distribution.empty()) return kernel;
  return kernel.empty() ? distribution : distribution + ", " + kernel;
}

std::string architecture() {
#if defined(__x86_64__)
  return "X64";
#elif defined(__aarch64__)
  return "ARM64";
#else
  utsname system{};
  return uname(&system) == 0 ? std::string(system.machine) : std::string();
#endif
}

} // namespace Host
