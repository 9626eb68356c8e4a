#include "serve.h"

#include "local_http_server.h"
#include "routes.h"
#include "service_settings.h"

#include "common/workspace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Serve {

namespace {

// The line a supervisor finds in the log; it names the default port whatever the port is.
[[noreturn]] void cannotListen(const std::string &reason) {
  std::fputs(("5050 not opened: " + reason + "\n").c_str(), stderr);
  // Called on the server's thread too, while handlers may run: end at once, without the destructors
  // of statics that those threads still use, but never leave a document behind.
  Workspace::disposeAll();
  std::_Exit(kCannotListenStatus);
}

} // namespace

void run() {
  // Handlers run only once the server has started, so the port they compare Host headers with is the
  // bound one (a free port when the environment asks for port 0).
  LocalHTTPServer server(
      {"127.0.0.1"}, port(), [&server](LocalHTTP::Request &request) { return route(request, server.port()); }, {},
      answersAtOnce);
  try {
    server.start([](const LocalHTTPServer::Failure &failure) { cannotListen(failure.text); });
  } catch (const std::exception &error) {
    cannotListen(error.what());
  }
  for (;;) ::pause();
}

} // namespace Serve
