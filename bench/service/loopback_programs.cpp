/*
 * Starts the programs the benchmark measures and runs short tools to their end. The three start
 * functions share one path: pick a free loopback port, hand it to the program through its
 * environment, configuration file or arguments, and build a LoopbackServer with the same number,
 * which polls that port until it answers. The server object then owns the process until its
 * destructor stops it. The folder given to a start function has to outlive the returned server,
 * whose program keeps using the files there. capture is separate: it blocks until its program
 * ends.
 */
#include "loopback_programs.h"

#include "support/loopback_ports.h"
#include "support/softhsm_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// How long a server may take to accept its first connection (the host loads fonts and drivers lazily,
// nginx answers in about 0.1 s).
constexpr auto kStartupLimit = std::chrono::seconds(20);

// Lets nginx's worker, which runs as nobody when the benchmark is root, read what the folder serves.
void openToAll(const std::filesystem::path &path) { ::chmod(path.c_str(), 0755); }

} // namespace

// The program is already running when the body begins, since process_ is built in the initializer
// list. The port must be the one the program was told to listen on, as a successful connection is
// the only sign of readiness used here.
LoopbackServer::LoopbackServer(const ChildProcess::Options &program, std::uint16_t port)
    : process_(program), port_(port) {
  const auto deadline = std::chrono::steady_clock::now() + kStartupLimit;
  while (!loopbackAccepts(port_)) {
    // Checked only after a failed attempt, so the port is tried at least once. When a constructor
    // throws, the object's own destructor does not run, so the SIGTERM that the destructor would
    // send has to be sent here.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(process_.pid(), SIGTERM);
      throw std::runtime_error(program.arguments.front() + " did not start listening on port " + std::to_string(port_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LoopbackServer::~LoopbackServer() {
  ::kill(process_.pid(), SIGTERM);
  // Waits until the process has ended, so a TempDir declared before the server is removed only
  // after the program has stopped using it.
  process_.wait();
}

std::string LoopbackServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::unique_ptr<LoopbackServer> startHostService(const TempDir &home, const std::string &cardSerial) {
  // This has to be in place before the host starts, and under the same "config" folder that
  // XDG_CONFIG_HOME names below.
  writeFile(home / "config/Velmora/secili-kart.txt", cardSerial);
  // TMPDIR below only names this folder, so it is made here.
  std::filesystem::create_directories(home / "tmp");
  const std::uint16_t port = freeLoopbackPort();
  ChildProcess::Options options;
  options.arguments = {VELMORA_HOST_PATH, "--serve"};
  options.environment = {{"HOME", home.path().string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_STATE_HOME", (home / "state").string()},
                         {"XDG_DATA_HOME", (home / "data").string()},
                         {"XDG_CACHE_HOME", (home / "cache").string()},
                         {"TMPDIR", (home / "tmp").string()},
                         {"TESMER_PKCS11_LIB", SoftHsmStore::modulePath()},
                         {"TESMER_TSA_URLS", "http://127.0.0.1:9/"},
                         {"VELMORA_HELPER_PORT", std::to_string(port)}};
  return std::make_unique<LoopbackServer>(options, port);
}

std::unique_ptr<LoopbackServer> startNginx(const TempDir &folder, const std::string &path, const std::string &body) {
  // Has no trailing slash, because path starts with one: "/api/health" is written to
  // www/api/health inside the folder.
  const std::string root = (folder / "www").string();
  openToAll(folder.path());
  writeFile(root + path, body);
  for (auto served = std::filesystem::path(root + path); served != folder.path(); served = served.parent_path())
    openToAll(served);
  // nginx creates body, proxy and the other temporary folders itself, but not the parent they
  // share.
  std::filesystem::create_directories(folder / "tmp");
  const std::uint16_t port = freeLoopbackPort();
  const std::string dir = folder.path().string();
  // Every answer closes its connection, as the host's service does, so both pay for a connection per request.
  const auto conf = writeFile(folder / "nginx.conf", "daemon off;\n"
                                                     "worker_processes 1;\n"
                                                     "pid " +
                                                         dir +
                                                         "/nginx.pid;\n"
                                                         "error_log " +
                                                         dir +
                                                         "/error.log warn;\n"
                                                         "events { worker_connections 1024; }\n"
                                                         "http {\n"
                                                         "  access_log off;\n"
                                                         "  client_body_temp_path " +
                                                         dir +
                                                         "/tmp/body;\n"
                                                         "  proxy_temp_path " +
                                                         dir +
                                                         "/tmp/proxy;\n"
                                                         "  fastcgi_temp_path " +
                                                         dir +
                                                         "/tmp/fastcgi;\n"
                                                         "  uwsgi_temp_path " +
                                                         dir +
                                                         "/tmp/uwsgi;\n"
                                                         "  scgi_temp_path " +
                                                         dir +
                                                         "/tmp/scgi;\n"
                                                         "  keepalive_timeout 0;\n"
                                                         "  default_type application/json;\n"
                                                         "  server { listen 127.0.0.1:" +
                                                         std::to_string(port) + "; root " + root +
                                                         "; }\n"
                                                         "}\n");
  ChildProcess::Options options;
  // With "daemon off" nginx stays in the foreground, so the process started here is the master
  // that SIGTERM must reach; a daemon would detach and leave wait() with a process that had
  // already ended. "-e stderr" covers messages logged before the configuration's error_log is
  // read.
  options.arguments = {"/usr/sbin/nginx", "-p", dir, "-c", conf.string(), "-e", "stderr"};
  return std::make_unique<LoopbackServer>(options, port);
}

std::unique_ptr<LoopbackServer> startBareServer(const std::string &body) {
  const std::uint16_t port = freeLoopbackPort();
  ChildProcess::Options options;
  // The body travels as a command-line argument, so it has to be short and free of NUL bytes.
  options.arguments = {BARE_SERVER_PATH, std::to_string(port), body};
  return std::make_unique<LoopbackServer>(options, port);
}

std::string capture(const std::vector<std::string> &arguments) {
  ChildProcess child({.arguments = arguments, .environment = {}, .workingDirectory = {}});
  // A program that reads its standard input sees the end of it at once instead of waiting for
  // data.
  child.closeInput();
  std::string output;
  char buffer[4096];
  // Reads to the end of the output before waiting for the exit: a child that fills the pipe blocks
  // until someone reads, so waiting first could hang. A read of 0 bytes is the end, an interrupted
  // read is tried again, and another error stops the loop with the output so far kept.
  for (ssize_t got; (got = ::read(child.output(), buffer, sizeof buffer)) != 0;) {
    if (got > 0)
      output.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  if (child.wait().status != 0) throw std::runtime_error(arguments.front() + " failed: " + output);
  return output;
}
