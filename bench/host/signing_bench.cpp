// `sign` through native messaging with `chunked` true and no time-stamp: a 1 MB and a 50 MB PDF
// (PAdES) and a 50 MB file (CAdES), on a SoftHSM2 token. Next to each, in the same run, the work any
// signer must do on the same bytes: `openssl dgst -sha256` plus base64 encoding and decoding.
//
//   bench_signing [runs]
//
// Prints wall time and the host's peak memory, and the ratios against that work and the document size.

#include "host_signing.h"
#include "warm_client_heap.h"

#include "common/child_process.h"
#include "common/encoding.h"

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

HostSignRun signOnce(const std::string &format, const std::string &document, const TempDir &home,
                     const std::string &serial) {
  return signThroughHost({{"cmd", "sign"},
                          {"format", format},
                          {"pin", "1234"},
                          {"timestamp", false},
                          {"data_base64", base64Encode(asBytes(document))}},
                         home, serial);
}

// openssl dgst -sha256 over the file, then base64 encoding and decoding of it through pipes. Spawned
// like the host, so that neither pays for a fork of this large process.
double peerWork(const std::filesystem::path &file) {
  ChildProcess::Options options;
  options.arguments = {"/bin/sh", "-c",
                       "openssl dgst -sha256 \"$1\" >/dev/null && base64 -w0 \"$1\" | base64 -d >/dev/null", "sh",
                       file.string()};
  const auto start = Clock::now();
  ChildProcess peer(options);
  peer.closeInput();
  if (peer.wait().status != 0) throw std::runtime_error("the peer's commands failed");
  return since(start);
}

} // namespace

int main(int argc, char **argv) {
  warmClientHeap(512u << 20);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TestPKI::shared();
  const SoftHsmStore &store = SoftHsmStore::shared();
  SoftHsmCopy tokens;
  TempDir dir("velmora-bench-");

  std::string file50(50'000'000, '\0');
  std::mt19937 random(11);
  for (char &c : file50) c = static_cast<char>(random());
  struct Case {
    const char *name, *format;
    std::string document;
  } cases[] = {{"PAdES 1 MB", "PADES", makePdf(1'000'000)},
               {"PAdES 50 MB", "PADES", makePdf(50'000'000)},
               {"CAdES 50 MB", "CADES", std::move(file50)}};

  // What signing holds whatever the document (libraries, fonts, the token's driver): the peak for a
  // PDF of a few hundred bytes. The last column is the peak above it against the document's size.
  const double baselineMiB = signOnce("PADES", makePdf(), dir, store.serial("Signer RSA")).peakMemoryKiB / 1024.0;
  std::printf("signing baseline (tiny PDF): peak %.1f MiB\n", baselineMiB);
  std::printf("%-12s %10s %10s %8s %10s %8s %12s\n", "case", "host ms", "peer ms", "ratio", "peak MiB", "x size",
              "above base x");
  for (const auto &c : cases) {
    const auto file = writeFile(dir / "document", c.document);
    HostSignRun best;
    double peer = 1e9;
    for (int i = 0; i < runs; ++i) {
      const HostSignRun run = signOnce(c.format, c.document, dir, store.serial("Signer RSA"));
      best.seconds = std::min(best.seconds, run.seconds);
      best.peakMemoryKiB = std::max(best.peakMemoryKiB, run.peakMemoryKiB);
      peer = std::min(peer, peerWork(file));
    }
    const double peakMiB = best.peakMemoryKiB / 1024.0, sizeMiB = c.document.size() / 1048576.0;
    std::printf("%-12s %10.1f %10.1f %7.2fx %10.1f %7.2fx %11.2fx\n", c.name, best.seconds * 1000, peer * 1000,
                best.seconds / peer, peakMiB, peakMiB / sizeMiB, (peakMiB - baselineMiB) / sizeMiB);
  }
  std::printf("targets: ratio within 3x, peak memory below 5x the document size\n");
  return 0;
}
