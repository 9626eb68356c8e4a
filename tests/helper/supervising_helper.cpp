// Stands in for the helper program in tests: supervises the host named on the command line on the
// given port, prints "host <pid>" once it runs, and waits to be ended. The real program finds its
// host inside its application folder; this one runs from the build folder.

#include "helper/helper_service.h"

#include "service/service_settings.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: supervising_helper HOST PORT\n";
    return 2;
  }
  HelperService service({.host = argv[1],
                         .port = Serve::parsePort(argv[2]),
                         .log = "/dev/null",
                         .period = std::chrono::milliseconds(200)});
  service.start();
  while (!service.childPid()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::cout << "host " << *service.childPid() << std::endl;
  for (;;) ::pause();
}
