#include "port_holder.h"

#include "common/child_process.h"
#include "common/utf8.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

// Debian puts lsof in /usr/bin; other systems in /usr/sbin.
constexpr std::array<const char *, 2> kLsofPaths = {"/usr/bin/lsof", "/usr/sbin/lsof"};
// Enough for the lines of every process that could listen on one port.
constexpr std::size_t kMaxOutputBytes = 64 * 1024;
// lsof walks every process of the user; a machine where it takes longer gets no name.
constexpr auto kProbeTimeout = std::chrono::seconds(5);

std::optional<std::string> lsofPath() {
  for (const char *path : kLsofPaths)
    if (::access(path, X_OK) == 0) return path;
  return std::nullopt;
}

// Everything the program writes until it closes its output, within the size and time limits;
// nothing when a limit was passed.
std::optional<std::string> readOutput(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  std::string output;
  std::array<char, 4096> buffer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) return std::nullopt;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return output;
    output.append(buffer.data(), static_cast<std::size_t>(got));
    if (output.size() > kMaxOutputBytes) return std::nullopt;
  }
}

} // namespace

namespace PortHolder {

std::optional<std::string> commandName(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    if (line.starts_with('c')) {
      const std::string_view name = line.substr(1);
      return repairedUtf8(name).value_or(std::string(name));
    }
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> find(std::uint16_t port) {
  const auto lsof = lsofPath();
  if (!lsof) return std::nullopt;
  try {
    ChildProcess::Options options;
    options.arguments = {*lsof, "-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-Fc"};
    ChildProcess probe(options);
    probe.closeInput();
    const auto output = readOutput(probe.output());
    if (!output) ::kill(probe.pid(), SIGKILL);
    return output ? commandName(*output) : std::nullopt;
  } catch (const std::system_error &) {
    return std::nullopt;
  }
}

} // namespace PortHolder
