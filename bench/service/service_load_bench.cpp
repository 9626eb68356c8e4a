// The host's loopback HTTP service under load: wrk asks /api/health with 100 connections for 10 s,
// alone and while 48 MB PAdES signs run one after another through /api/ext (no time-stamp, a SoftHSM2
// token). The peer is nginx, started here on loopback with one worker and keepalive_timeout 0, serving the
// same JSON as a static file, loaded the same way in the same run; wrk closes a connection per request
// against both, since the service answers every request with Connection: close. A bare server (one
// receive, one send, close; no parsing) is loaded the same way too: what it reaches is the most that this
// machine's loopback and load generator allow any server.
//
//   bench_service_load
//
// Prints requests per second against nginx's, errors, p99 latency, the signs' wall time and whether the
// signed PDFs verify with pdfsig, the host's peak memory (VmHWM), and whether each target is met.

#include "loopback_programs.h"
#include "signing_load.h"
#include "wrk_load.h"

#include "common/encoding.h"

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

constexpr int kConnections = 100;
constexpr int kLoadSeconds = 10;
constexpr std::size_t kDocumentBytes = 48'000'000;
constexpr double kLeastShareOfPeer = 0.5;
constexpr double kMostP99Milliseconds = 10;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The sign request for a PDF of about kDocumentBytes, written to `file` so that curl sends it from there.
std::filesystem::path writeSignRequest(const std::filesystem::path &file) {
  const std::string request =
      boost::json::serialize(boost::json::object{{"cmd", "sign"},
                                                 {"format", "PADES"},
                                                 {"pin", "1234"},
                                                 {"timestamp", false},
                                                 {"data_base64", base64Encode(asBytes(makePdf(kDocumentBytes)))}});
  return writeFile(file, request);
}

void printLoad(const char *name, const WrkFigures &load, const WrkFigures &peer) {
  std::printf("%-28s %10.0f %7.2fx %10ld %8ld %8ld %9.2f %7.2fx\n", name, load.requestsPerSecond,
              load.requestsPerSecond / peer.requestsPerSecond, load.requests, load.socketErrors, load.non2xx,
              load.p99Milliseconds, load.p99Milliseconds / peer.p99Milliseconds);
}

// Prints each sign and returns whether every one completed and verified.
bool printSigns(const char *during, const std::vector<SignRun> &signs) {
  bool allVerified = !signs.empty();
  for (const SignRun &sign : signs) {
    std::printf("  sign during %-22s %7.2f s  HTTP %ld  %s\n", during, sign.seconds, sign.status,
                sign.verified ? "verifies with pdfsig" : "FAILED");
    allVerified = allVerified && sign.verified;
  }
  return allVerified;
}

const char *verdict(bool met) { return met ? "met" : "NOT met"; }

int run() {
  const auto start = Clock::now();
  TestPKI::shared();
  const SoftHsmStore &store = SoftHsmStore::shared();
  SoftHsmCopy tokens;
  TempDir home("velmora-bench-home-"), nginxFolder("velmora-bench-nginx-"), work("velmora-bench-load-");

  const auto host = startHostService(home, store.serial("Signer RSA"));
  const std::string health = capture({"/usr/bin/curl", "-sS", host->url("/api/health")});
  const auto nginx = startNginx(nginxFolder, "/api/health", health);
  const auto bare = startBareServer(health);
  const auto request = writeSignRequest(work / "sign-request.json");
  std::printf("host on port %u, nginx on port %u, bare server on port %u; /api/health answers %s", host->port(),
              nginx->port(), bare->port(), health.c_str());
  std::printf("\nwrk -t2 -c%d -d%ds --latency, a connection per request on every server\n", kConnections, kLoadSeconds);

  const std::string ext = host->url("/api/ext");
  const auto healthLoad = [](const LoopbackServer &server) {
    return runWrk(server.url("/api/health"), kConnections, kLoadSeconds);
  };
  // The health load on `server` while signs run one after another through the host, and those signs.
  const auto healthLoadWhileSigning = [&](const LoopbackServer &server) {
    SigningLoad signing(ext, request, work);
    const WrkFigures load = healthLoad(server);
    return std::pair(load, signing.finish());
  };
  const WrkFigures hostAlone = healthLoad(*host);
  const WrkFigures nginxAlone = healthLoad(*nginx);
  const WrkFigures bareAlone = healthLoad(*bare);
  const long healthPeakKiB = host->peakMemoryKiB();
  const auto unloaded = SigningLoad(ext, request, work).finish(); // one sign, nothing else running

  const auto [hostSigning, signsHost] = healthLoadWhileSigning(*host);
  const auto [nginxSigning, signsNginx] = healthLoadWhileSigning(*nginx);
  const auto [bareSigning, signsBare] = healthLoadWhileSigning(*bare);

  std::printf("%-28s %10s %8s %10s %8s %8s %9s %8s\n", "/api/health", "req/s", "x nginx", "requests", "sock err",
              "non-2xx", "p99 ms", "x nginx");
  printLoad("host, alone", hostAlone, nginxAlone);
  printLoad("nginx, alone", nginxAlone, nginxAlone);
  printLoad("bare server, alone", bareAlone, nginxAlone);
  printLoad("host, while signing", hostSigning, nginxSigning);
  printLoad("nginx, while signing", nginxSigning, nginxSigning);
  printLoad("bare server, while signing", bareSigning, nginxSigning);
  bool signsVerified = printSigns("nothing", unloaded);
  signsVerified = printSigns("load on the host", signsHost) && signsVerified;
  signsVerified = printSigns("load on nginx", signsNginx) && signsVerified;
  signsVerified = printSigns("load on the bare server", signsBare) && signsVerified;
  std::printf("host peak memory (VmHWM): %.1f MiB after the health loads alone, %.1f MiB after the signs (%.2fx the "
              "document)\n",
              healthPeakKiB / 1024.0, host->peakMemoryKiB() / 1024.0,
              host->peakMemoryKiB() * 1024.0 / static_cast<double>(kDocumentBytes));

  const bool noErrors = hostAlone.socketErrors + hostAlone.non2xx + hostSigning.socketErrors + hostSigning.non2xx == 0;
  const bool shareMet = hostAlone.requestsPerSecond >= kLeastShareOfPeer * nginxAlone.requestsPerSecond &&
                        hostSigning.requestsPerSecond >= kLeastShareOfPeer * nginxSigning.requestsPerSecond;
  std::printf("target no errors on the host: %s\n", verdict(noErrors));
  std::printf("target every sign completes and verifies: %s\n", verdict(signsVerified));
  std::printf("target /api/health at least %.1fx nginx's req/s (alone and while signing): %s\n", kLeastShareOfPeer,
              verdict(shareMet));
  std::printf("target p99 below %.0f ms while signing: %s (%.2f ms; in the same conditions nginx %.2f ms, the bare "
              "server %.2f ms)\n",
              kMostP99Milliseconds, verdict(hostSigning.p99Milliseconds < kMostP99Milliseconds),
              hostSigning.p99Milliseconds, nginxSigning.p99Milliseconds, bareSigning.p99Milliseconds);
  // Little's law: with every connection always waiting, the mean latency is the connections over the rate,
  // so a p99 below the target needs a rate well above connections / target, whatever the server does.
  std::printf(
      "mean latency at these rates (connections / req/s): host %.2f ms, nginx %.2f ms, bare server %.2f ms while "
      "signing\n",
      1000.0 * kConnections / hostSigning.requestsPerSecond, 1000.0 * kConnections / nginxSigning.requestsPerSecond,
      1000.0 * kConnections / bareSigning.requestsPerSecond);
  std::printf("wall time %.1f s\n", since(start));
  return 0;
}

} // namespace

int main() {
  try {
    return run();
  } catch (const std::exception &error) {
    std::fprintf(stderr, "bench_service_load: %s\n", error.what());
    return 1;
  }
}
