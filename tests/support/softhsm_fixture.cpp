/*
 * Builds SoftHSM2 token stores for tests and serves chosen tokens through p11-kit. The shared
 * store is made once per process by shell commands that run the token script, add an expired token
 * and read the serial numbers back into a map. A copy duplicates its tokens folder and points
 * SOFTHSM2_CONF at a configuration of its own. The p11-kit server takes over the environment as it
 * is at the fork, so the copy it is to serve must exist before the server is constructed.
 */
#include "softhsm_fixture.h"

#include "pki_fixture.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char *kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char *kP11KitClient = "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-client.so";
constexpr auto kServerStartLimit = std::chrono::seconds(10);

// Whether a server listens on the Unix socket at `path`: the file appears when the server binds it, a
// moment before it listens, and a client that connects in between is refused.
bool accepts(const fs::path &path) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zeroed address keeps its terminating
  // null.
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected = ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// Runs a fixed shell command line built by this fixture from its own folders; throws on failure.
void run(const std::string &command) {
  // For a pipeline the shell reports the last command's status, so when the serials are listed
  // below, a failing pkcs11-tool shows up only in the token count.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture command failed: " + command);
}

std::string fixtures() { return std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures"; }

void setOrUnset(const char *name, const std::optional<std::string> &value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

std::optional<std::string> environment(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// RFC 7512 percent-encoding of a token label for a PKCS #11 URI.
std::string uriLabel(std::string_view label) {
  std::string out;
  // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
  // 127 could otherwise give. "Signer RSA" becomes "Signer%20RSA".
  for (unsigned char c : label) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
      out += static_cast<char>(c);
    else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

} // namespace

// ---- SoftHsmStore ----

std::string SoftHsmStore::modulePath() { return kSoftHsmModule; }

const SoftHsmStore &SoftHsmStore::shared() {
  // Built on the first call; if the constructor throws, the next call tries again.
  static const SoftHsmStore store;
  return store;
}

SoftHsmStore::SoftHsmStore() {
  const fs::path pki = TestPKI::shared().dir(), hsm = dir() / "hsm", log = dir() / "fixture.log";
  run(fixtures() + "/mktokens.sh " + quoted(pki) + " " + quoted(hsm) + " >>" + quoted(log) + " 2>&1");

  // The prefix sets the variable for that one command only; the test process keeps its own
  // SOFTHSM2_CONF.
  const std::string env = "SOFTHSM2_CONF=" + quoted(hsm / "softhsm2.conf") + " ";
  run(env + "softhsm2-util --init-token --free --label Expired --so-pin 12345678 --pin 1234 >>" + quoted(log));
  run(env + "softhsm2-util --import " + quoted(pki / "expired.key") +
      " --token Expired --pin 1234 --id 01 --label sign >>" + quoted(log));
  run(env + "pkcs11-tool --module " + kSoftHsmModule + " --token-label Expired --login --pin 1234 --write-object " +
      quoted(pki / "expired.cer") + " --type cert --id 01 --label sign >>" + quoted(log) + " 2>&1");
  // awk remembers each token's label until its serial line follows, then prints both with a tab
  // between them. An empty serial is skipped, which leaves out the uninitialised token.
  run(env + "pkcs11-tool --module " + kSoftHsmModule + " -L 2>/dev/null | awk -F' : ' " +
      "'/token label/ {l=$2} /serial num/ && $2 != \"\" {print l \"\\t\" $2}' > " + quoted(hsm / "serials.tsv"));

  std::ifstream in(hsm / "serials.tsv");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string label = line.substr(0, tab);
    // Cuts trailing padding. For a label of spaces only, the search gives npos, and npos + 1 wraps
    // to 0, so the whole label is erased.
    label.erase(label.find_last_not_of(' ') + 1);
    serials_[label] = line.substr(tab + 1);
  }
  // Tokens sharing a label would fall into one map entry, so this count catches duplicates as well
  // as missing tokens.
  if (serials_.size() != 3) throw std::runtime_error("SoftHSM2 store: expected 3 tokens, see " + log.string());
}

SoftHsmStore::~SoftHsmStore() = default;

Bytes SoftHsmStore::certificate(std::string_view stem) const { return TestPKI::shared().der(stem); }

std::string SoftHsmStore::serial(std::string_view label) const {
  const auto found = serials_.find(label);
  if (found == serials_.end()) throw std::runtime_error("no token " + std::string(label));
  return found->second;
}

// ---- SoftHsmCopy ----

SoftHsmCopy::SoftHsmCopy() : previous_(environment("SOFTHSM2_CONF")) {
  const SoftHsmStore &store = SoftHsmStore::shared();
  fs::copy(store.dir() / "hsm" / "tokens", folder_ / "tokens", fs::copy_options::recursive);
  // The temporary stream closes at the end of this statement, so the configuration is on disk
  // before SOFTHSM2_CONF names it.
  std::ofstream(conf()) << "directories.tokendir = " << (folder_ / "tokens").string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
  setenv("SOFTHSM2_CONF", conf().c_str(), 1);
}

// The body runs before the members are destroyed, so the variable stops naming this copy before
// its folder is removed.
SoftHsmCopy::~SoftHsmCopy() { setOrUnset("SOFTHSM2_CONF", previous_); }

// ---- P11KitServer ----

std::string P11KitServer::clientModulePath() { return kP11KitClient; }

P11KitServer::P11KitServer(const std::vector<std::string> &labels) {
  // A client whose server is gone would otherwise die of SIGPIPE on its next call.
  signal(SIGPIPE, SIG_IGN);
  // The server forks a child per client; adopt those when the server ends so the destructor can reap them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const fs::path socket = folder_ / "p11.sock";
  // With -f the server stays in the foreground, so the forked process is the server itself and can
  // be signalled and reaped by its pid.
  std::vector<std::string> arguments = {"p11-kit", "server", "-f", "--provider", kSoftHsmModule, "-n", socket.string()};
  for (const std::string &label : labels) arguments.push_back("pkcs11:token=" + uriLabel(label));

  server_ = fork();
  if (server_ < 0) throw std::runtime_error("fork failed");
  if (server_ == 0) {
    // Its own process group, so that the children it forks per client end with it.
    setpgid(0, 0);
    const std::string log = (folder_ / "server.log").string();
    freopen(log.c_str(), "a", stdout);
    freopen(log.c_str(), "a", stderr);
    std::vector<char *> argv;
    // The pointers lead into the strings of `arguments`, which must stay unchanged until execvp.
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers inherited from the test process.
    _exit(127);
  }
  // Parent and child both set the group, because either may run first and the group must exist
  // before kill(-server_) is used.
  setpgid(server_, server_);
  const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
  while (!accepts(socket)) {
    // WNOHANG makes this a poll: it returns the pid once the server has exited, so an early death
    // ends the wait before the 10 seconds are over.
    if (std::chrono::steady_clock::now() > deadline || waitpid(server_, nullptr, WNOHANG) == server_) {
      kill(-server_, SIGKILL);
      waitpid(server_, nullptr, 0);
      server_ = -1;
      throw std::runtime_error("p11-kit server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  setenv("P11_KIT_SERVER_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
}

P11KitServer::~P11KitServer() {
  unsetenv("P11_KIT_SERVER_ADDRESS");
  if (server_ <= 0) return;
  kill(-server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  // With the server reaped, its children pass to this process as the subreaper; the loop collects
  // them until none is left in the group.
  while (waitpid(-server_, nullptr, 0) > 0) {
  }
}
