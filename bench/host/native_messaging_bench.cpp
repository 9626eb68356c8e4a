// Round trip of a request close to the 64 MiB limit with a chunked reply of tens of megabytes through
// the built host's real pipes, next to copying the same bytes through pipes with `cat` in the same run.
//
//   bench_native_messaging [runs]
//
// Prints wall times, the host's peak memory, and the ratios against the copy and the request size.

#include "native_messaging_client.h"
#include "warm_client_heap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRequestBytes = (64u << 20) - 1024;
constexpr std::size_t kCommandBytes = 15'000'000; // the unknown name comes back twice in the reply

struct Run {
  double seconds;
  long peakMemoryKiB;
  std::size_t replyBytes; // the rejoined reply
  std::size_t frameBytes; // what came through the pipe: the chunk frames with their length prefixes
};

std::string makeRequest() {
  const std::string head = R"({"chunked":true,"cmd":")", middle = R"(","padding":")", tail = R"("})";
  std::string request = head + std::string(kCommandBytes, 'c') + middle;
  request += std::string(kRequestBytes - request.size() - tail.size(), 'p');
  return request + tail;
}

Run hostRoundTrip(const std::string &request, const std::filesystem::path &home) {
  ChildProcess::Options options;
  options.arguments = {VELMORA_HOST_PATH};
  options.environment = {{"HOME", home.string()},
                         {"XDG_STATE_HOME", (home / "state").string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()}};
  NativeMessagingClient client(options);
  const auto start = Clock::now();
  if (!client.send(request)) throw std::runtime_error("the host did not read the request");
  const auto frames = client.readReplyFrames();
  // Until the reply's last byte, as for the copy below; rejoining the chunks is the client's work.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!frames) throw std::runtime_error("no reply");
  const std::string reply = NativeMessagingClient::joinReply(*frames);
  std::size_t frameBytes = 0;
  for (const auto &frame : *frames) frameBytes += sizeof(std::uint32_t) + frame.size();
  // Read before the host exits: its exit figure would include this benchmark's memory from when it was started.
  const long peak = client.hostPeakMemoryKiB();
  client.finish();
  return {seconds, peak, reply.size(), frameBytes};
}

// Copies `bytes` bytes through `cat`, writing and reading at the same time.
double catCopy(const std::string &data, std::size_t bytes) {
  ChildProcess::Options options;
  options.arguments = {"/bin/cat"};
  ChildProcess cat(options);
  const auto start = Clock::now();
  std::thread writer([&] {
    for (std::size_t sent = 0; sent < bytes;) {
      const std::size_t n = std::min(data.size(), bytes - sent);
      writeAll(cat.input(), data.data(), n);
      sent += n;
    }
    cat.closeInput();
  });
  std::string buffer(1 << 20, '\0');
  std::size_t received = 0;
  while (received < bytes) {
    const std::size_t n = std::min(buffer.size(), bytes - received);
    if (!readExactly(cat.output(), buffer.data(), n)) break;
    received += n;
  }
  writer.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  warmClientHeap(256u << 20);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char pattern[] = "/tmp/velmora-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  const std::string request = makeRequest();

  Run best{1e9, 0, 0, 0};
  double bestCopy = 1e9;
  for (int i = 0; i < runs; ++i) {
    const Run run = hostRoundTrip(request, home);
    if (run.seconds < best.seconds) best = run;
    best.peakMemoryKiB = std::max(best.peakMemoryKiB, run.peakMemoryKiB);
    bestCopy = std::min(bestCopy, catCopy(request, sizeof(std::uint32_t) + request.size() + run.frameBytes));
  }
  std::filesystem::remove_all(home);

  const double requestMiB = request.size() / 1048576.0, peakMiB = best.peakMemoryKiB / 1024.0;
  std::printf("request %.1f MiB, chunked reply %.1f MiB, best of %d runs\n", requestMiB, best.replyBytes / 1048576.0,
              runs);
  std::printf("host round trip     %8.1f ms\n", best.seconds * 1000);
  std::printf("cat copy, same bytes %7.1f ms\n", bestCopy * 1000);
  std::printf("ratio host/copy      %7.2fx (target <= 3x)\n", best.seconds / bestCopy);
  std::printf("host peak memory     %7.1f MiB = %.2fx the request (target < 4x)\n", peakMiB, peakMiB / requestMiB);
  return 0;
}
