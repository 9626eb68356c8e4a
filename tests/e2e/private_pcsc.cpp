/*
 * Runs a pcscd in mount and network namespaces of its own and connects virtual cards to it, so the
 * machine's own daemon is left alone. unavailable() tells beforehand whether this can work here.
 * The constructor starts the daemon and returns once its socket exists, and insert() then starts a
 * card process inside the daemon's network and hands it to the caller.
 */
#include "private_pcsc.h"

#include "support/pki_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPcscd = "/usr/sbin/pcscd";
constexpr const char *kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr const char *kPython = "/usr/bin/python3"; // Debian's own; a version manager's shim starts slowly
constexpr const char *kUnshare = "/usr/bin/unshare";
constexpr const char *kNsenter = "/usr/bin/nsenter";
constexpr int kFirstVpcdPort = 35963; // vpcd's port for its first reader; the next reader's is one more
constexpr auto kStartLimit = 10s;
constexpr auto kPollInterval = 20ms;

fs::path fixture(const char *name) { return fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / name; }

} // namespace

std::optional<std::string> PrivatePcsc::unavailable() {
  for (const char *file : {kPcscd, kVpcdDriver, kPython, kUnshare, kNsenter})
    if (!fs::exists(file)) return std::string(file) + " is missing (scripts/setup installs it)";
  const TempDir probe("velmora-pcsc-probe-");
  // Having the program is not enough, as the system may refuse to create namespaces, so this tries
  // it with a command that does nothing.
  if (runProgram({kUnshare, "--mount", "--net", "true"}, probe / "unshare.log") != 0)
    return "no private mount and network namespaces here: " + readFile(probe / "unshare.log");
  return std::nullopt;
}

PrivatePcsc::PrivatePcsc() {
  fs::create_directories(folder_ / "run");
  // /run becomes a fresh tmpfs so that pcscd's folder can be bound without touching the machine's; the
  // namespace's loopback is brought up for vpcd's ports.
  const std::string script = "mount -t tmpfs tmpfs /run && mkdir /run/pcscd && mount --bind '" +
                             (folder_ / "run").string() + "' /run/pcscd && ip link set lo up && exec " + kPcscd +
                             " --foreground -c '" + fixture("pcscd-vpcd.conf.d").string() + "'";
  // The steps are joined with &&, so a failed mount means pcscd is never started. Its exec
  // replaces the shell and keeps the process id, which insert() needs to find the namespace.
  pcscd_.emplace(std::vector<std::string>{kUnshare, "--mount", "--net", "/bin/sh", "-c", script},
                 folder_ / "pcscd.log");
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!fs::exists(socket())) {
    // A daemon that has already exited ends the wait at once instead of after the full ten
    // seconds, and its log goes into the error.
    if (std::chrono::steady_clock::now() > deadline || !pcscd_->running())
      throw std::runtime_error("pcscd did not start:\n" + log());
    std::this_thread::sleep_for(kPollInterval);
  }
}

PrivatePcsc::~PrivatePcsc() = default;

// Only the network namespace is entered: the card reaches the ports on the private loopback but
// still sees the machine's usual files. Reader 0 is at port 35963, reader 1 at 35964.
BackgroundProgram PrivatePcsc::insert(const CardOptions &card) {
  std::vector<std::string> arguments = {kNsenter, "--net=/proc/" + std::to_string(pcscd_->pid()) + "/ns/net",
                                        kPython,  fixture("vcard.py").string(),
                                        "--port", std::to_string(kFirstVpcdPort + card.reader)};
  if (card.mute) {
    arguments.insert(arguments.end(), {"--mode", "mute"});
  } else {
    arguments.insert(arguments.end(), {"--atr", card.atr});
  }
  // The counter gives each card its own log, even when one is inserted again into the same reader.
  return BackgroundProgram(arguments, folder_ / ("card-" + std::to_string(cards_++) + ".log"));
}

std::string PrivatePcsc::log() const { return readFile(folder_ / "pcscd.log"); }
