#include "pki_fixture.h"

#include <boost/json.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr auto kServerStartLimit = std::chrono::seconds(20);
constexpr std::string_view kListeningPrefix = "listening on http://127.0.0.1:";
constexpr int kExecFailedStatus = 127;
// Templates kept between test processes; each is used by one process at a time.
constexpr int kTemplateSlots = 8;
constexpr auto kTemplateLifetime = std::chrono::hours(24);

const fs::path kFixtures = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures";

// The program's path as the shell would find it, resolved before fork so the child only calls exec.
std::string resolveProgram(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  const char *path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const fs::path candidate = fs::path(std::string(dirs.substr(0, colon))) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  throw std::runtime_error("test fixture: program not found: " + name);
}

std::vector<char *> argv(std::vector<std::string> &arguments) {
  std::vector<char *> out;
  for (std::string &a : arguments) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// Starts `arguments` with standard input closed, standard output to `stdoutFd` and standard error to
// `stderrFd`. The child ends when the calling thread ends.
pid_t spawn(std::vector<std::string> arguments, int stdoutFd, int stderrFd) {
  arguments[0] = resolveProgram(arguments[0]);
  auto args = argv(arguments);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("test fixture: fork failed");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(kExecFailedStatus);
    dup2(devNull, STDIN_FILENO);
    dup2(stdoutFd, STDOUT_FILENO);
    dup2(stderrFd, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(kExecFailedStatus);
  }
  close(devNull);
  return child;
}

int waitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads the server's first line, "listening on http://127.0.0.1:PORT", within the start limit.
std::uint16_t readListeningPort(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0)
      throw std::runtime_error("test fixture: pkisrv.py did not start");
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n == 0) throw std::runtime_error("test fixture: pkisrv.py ended at start: " + line);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("test fixture: cannot read pkisrv.py's output");
    }
    line += c;
  }
  const std::size_t at = line.find(kListeningPrefix);
  if (at == std::string::npos) throw std::runtime_error("test fixture: unexpected pkisrv.py output: " + line);
  return static_cast<std::uint16_t>(std::stoi(line.substr(at + kListeningPrefix.size())));
}

std::string jsonText(const boost::json::object &object, const char *key) {
  const auto *value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Loopback exchanges with the fixture must never go through a proxy of the environment.
void bypassProxiesForLoopback() {
  for (const char *name : {"no_proxy", "NO_PROXY"}) {
    const char *current = std::getenv(name);
    std::string value = current && *current ? std::string(current) + ",127.0.0.1,localhost" : "127.0.0.1,localhost";
    setenv(name, value.c_str(), 1);
  }
}

} // namespace

int runProgram(const std::vector<std::string> &arguments, const fs::path &log) {
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("test fixture: cannot open " + log.string());
  const pid_t child = spawn(arguments, fd, fd);
  close(fd);
  return waitFor(child);
}

TestPKI &TestPKI::shared() {
  static TestPKI pki;
  return pki;
}

TestPKI::TestPKI() {
  bypassProxiesForLoopback();
  log_ = folder_ / "requests.jsonl";
  if (!startFromTemplate()) makeFresh(folder_.path());
}

// Making a PKI takes seconds (RSA key generation), so a finished one is kept as a template in the
// build folder, one per slot, and each test process copies the template of a slot it holds locked.
// The port is baked into the certificates: the slot's server runs on the template's port, and the
// lock keeps other test processes off it. Templates are made again when mkpki.sh changes or after a
// day. Returns false when every slot is busy.
bool TestPKI::startFromTemplate() {
  const std::string script = readFile(kFixtures / "mkpki.sh");
  const fs::path root =
      fs::path(VELMORA_BINARY_DIR) / "tests" / "pki-templates" / std::to_string(std::hash<std::string>()(script));
  for (int slot = 0; slot < kTemplateSlots; ++slot) {
    const fs::path slotDir = root / ("slot-" + std::to_string(slot));
    std::error_code error;
    fs::create_directories(slotDir, error);
    const int lock = open((slotDir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) continue;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      continue;
    }
    slotLock_ = lock; // held until the process ends
    const fs::path pki = slotDir / "pki";
    const fs::path portFile = slotDir / "port";
    const auto made = fs::last_write_time(portFile, error);
    const bool fresh = !error && fs::file_time_type::clock::now() - made < kTemplateLifetime;
    if (fresh) {
      fs::copy(pki, folder_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      try {
        launchServer(static_cast<std::uint16_t>(std::stoi(readFile(portFile))));
        return true;
      } catch (const std::runtime_error &) {
        // The port went to another program: make the template again on a new port.
      }
    }
    fs::remove_all(pki, error);
    fs::remove(portFile, error);
    makeFresh(pki);
    writeFile(portFile, std::to_string(port_));
    fs::copy(pki, folder_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    stopServer(); // it served the template's folder; serve the private copy instead
    launchServer(port_);
    return true;
  }
  return false;
}

// Starts the server on a free port, then makes the PKI in `target` for that port, so no other
// process can take the port in between.
void TestPKI::makeFresh(const fs::path &target) {
  servedDir_ = target;
  launchServer(0);
  const fs::path pkiLog = folder_ / "mkpki.log";
  const int status =
      runProgram({"sh", (kFixtures / "mkpki.sh").string(), target.string(), std::to_string(port_)}, pkiLog);
  if (status != 0) {
    stopServer();
    throw std::runtime_error("test fixture: mkpki.sh failed (" + std::to_string(status) + "): " + readFile(pkiLog));
  }
  servedDir_ = folder_.path();
}

TestPKI::~TestPKI() {
  stopServer();
  if (slotLock_ >= 0) close(slotLock_);
}

void TestPKI::launchServer(std::uint16_t port) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("test fixture: pipe failed");
  const int err = open((folder_ / "pkisrv.err").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  server_ =
      spawn({"python3", (kFixtures / "pkisrv.py").string(), servedDir_.string(), std::to_string(port), log_.string()},
            out[1], err);
  close(out[1]);
  close(err);
  try {
    port_ = readListeningPort(out[0]);
  } catch (...) {
    close(out[0]);
    stopServer();
    throw;
  }
  close(out[0]);
}

std::string TestPKI::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

Bytes TestPKI::bytes(std::string_view name) const {
  const std::string text = readFile(file(name));
  if (text.empty()) throw std::runtime_error("test fixture: no file " + std::string(name));
  return Bytes(text.begin(), text.end());
}

Bytes TestPKI::der(std::string_view stem) const { return bytes(std::string(stem) + ".cer"); }

void TestPKI::stopServer() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  waitFor(server_);
  server_ = -1;
}

void TestPKI::startServer() {
  if (serverRunning()) return;
  launchServer(port_);
}

std::vector<TestPKI::Request> TestPKI::requests() const {
  std::vector<Request> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto object = boost::json::parse(line).as_object();
    out.push_back({jsonText(object, "method"), jsonText(object, "path"), jsonText(object, "content_type"),
                   jsonText(object, "accept"), fromHex(jsonText(object, "body"))});
  }
  return out;
}

void TestPKI::clearRequests() { std::ofstream(log_, std::ios::trunc); }

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string &value) : name_(std::move(name)) {
  if (const char *current = std::getenv(name_.c_str())) previous_ = current;
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}
