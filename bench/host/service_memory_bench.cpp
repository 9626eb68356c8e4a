// Memory of the host's request path when requests arrive on several threads, as in the loopback service
// (handlers on a small pool, one command at a time behind the card gate), under the host program's
// memory policy, next to the same work with glibc's usual number of malloc arenas in the same run.
//
//   bench_service_memory [requests per thread]
//
// Each run is a child process of its own, so that each figure is that process's own peak (VmHWM) and
// what it keeps resident once idle (VmRSS).

#include "host/memory_release.h"
#include "host/request_path.h"

#include "common/child_process.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr std::size_t kDocumentBase64Bytes = 24u << 20;

long statusKiB(const char *field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::string_view(field).size(), nullptr, 10);
  return 0;
}

// A CAdES request with a large document and no PIN: the body is read, parsed and the document decoded
// in place before the missing PIN ends it, without a card.
std::string makeRequest() {
  const std::string head = R"({"cmd":"sign","format":"CADES","data_base64":")", tail = R"("})";
  return head + std::string(kDocumentBase64Bytes, 'A') + tail;
}

// Runs the requests on kThreads threads that take turns, and prints "seconds peakKiB idleKiB".
int child(int requestsPerThread, int arenas) {
  if (arenas > 0) ::mallopt(M_ARENA_MAX, arenas);
  const std::string request = makeRequest();
  std::mutex gate;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < requestsPerThread; ++i) {
        const std::lock_guard hold(gate);
        RequestBody body(request.size());
        std::copy(request.begin(), request.end(), body.data());
        const Exchange exchange = answerRequest(std::move(body));
        if (exchange.reply.at("ok").as_bool()) std::abort();
        releaseFreedMemory();
      }
    });
  for (auto &thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  releaseFreedMemory(); // what finished handler threads left behind, as the service's next request would

  std::printf("%f %ld %ld\n", seconds, statusKiB("VmHWM:"), statusKiB("VmRSS:"));
  return 0;
}

struct Figures {
  double seconds;
  long peakKiB, idleKiB;
};

Figures measure(const char *self, int requestsPerThread, int arenas) {
  ChildProcess process({.arguments = {self, "--child", std::to_string(requestsPerThread), std::to_string(arenas)},
                        .environment = {},
                        .workingDirectory = std::nullopt});
  process.closeInput();
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(process.output(), buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  if (process.wait().status != 0) throw std::runtime_error("the measuring child failed");
  Figures figures{};
  if (std::sscanf(out.c_str(), "%lf %ld %ld", &figures.seconds, &figures.peakKiB, &figures.idleKiB) != 3)
    throw std::runtime_error("unexpected child output: " + out);
  return figures;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--child") return child(std::atoi(argv[2]), std::atoi(argv[3]));
  const int requestsPerThread = argc > 1 ? std::atoi(argv[1]) : 3;
  // glibc's usual bound: eight arenas a core.
  const int usualArenas = 8 * static_cast<int>(std::thread::hardware_concurrency());
  const Figures policy = measure(argv[0], requestsPerThread, 0);
  const Figures usual = measure(argv[0], requestsPerThread, usualArenas);
  const double request = (kDocumentBase64Bytes + 64) / 1024.0;
  std::printf("%d threads taking turns, %d requests each of %.1f MiB\n", kThreads, requestsPerThread, request / 1024);
  std::printf("%-28s %10s %14s %14s\n", "", "wall", "peak", "idle resident");
  const auto row = [&](const char *name, const Figures &f) {
    std::printf("%-28s %8.0f ms %9.1f MiB %9.1f MiB  (peak %.2fx the request)\n", name, f.seconds * 1000,
                f.peakKiB / 1024.0, f.idleKiB / 1024.0, f.peakKiB / request);
  };
  row("host memory policy", policy);
  row("usual arenas (same policy)", usual);
  std::printf("ratio policy/usual: wall %.2fx, peak %.2fx, idle %.2fx\n", policy.seconds / usual.seconds,
              static_cast<double>(policy.peakKiB) / usual.peakKiB, static_cast<double>(policy.idleKiB) / usual.idleKiB);
  return 0;
}
