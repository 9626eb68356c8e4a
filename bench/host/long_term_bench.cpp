// `sign` of a PAdES document at level LTA through native messaging, with the loopback PKI server for
// chains, OCSP, CRLs and time-stamps, against the same `sign` at B-T (a signature time-stamp and no
// long-term step) in the same run: a 1 MB PDF and a 48 MB PDF of 2,000 pages. The long-term step costs
// the difference; it must not re-read or re-hash the whole file more than once per update.
//
//   bench_long_term [runs]
//
// Prints the best wall time of each, the share the long-term step adds, the host's peak memory and its
// ratio to the document's size.

#include "host_signing.h"
#include "warm_client_heap.h"

#include "common/encoding.h"

#include "support/pki_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

int main(int argc, char **argv) {
  warmClientHeap(512u << 20);
  const HostBench bench(argc, argv);
  const std::map<std::string, std::string> services{{"TESMER_TSA_URLS", bench.pki.url("tsa")}};

  struct Case {
    const char *name;
    std::string document;
  } cases[] = {{"1 MB", makePdf(1'000'000)}, {"48 MB", manyPagePdf(2000, 48'000'000)}};

  std::printf("%-6s %10s %10s %9s %12s %12s %8s\n", "case", "B-T ms", "LTA ms", "added", "B-T MiB", "LTA MiB",
              "x size");
  for (const auto &c : cases) {
    const std::string data = base64Encode(asBytes(c.document));
    HostSignRun timestamped, archived;
    for (int i = 0; i < bench.runs; ++i) {
      for (const bool longTerm : {false, true}) {
        boost::json::object request{{"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}, {"data_base64", data}};
        if (longTerm) request["level"] = "LTA";
        const HostSignRun run = signThroughHost(std::move(request), bench.home, bench.serial, services);
        const char *expected = longTerm ? "\"level\":\"PAdES-B-LTA\"" : "\"format\":\"PADES-B-T\"";
        if (run.reply.find(expected) == std::string::npos) throw std::runtime_error("not at the level asked for");
        HostSignRun &best = longTerm ? archived : timestamped;
        best.seconds = std::min(best.seconds, run.seconds);
        best.peakMemoryKiB = std::max(best.peakMemoryKiB, run.peakMemoryKiB);
      }
    }
    const double sizeMiB = static_cast<double>(c.document.size()) / 1048576.0;
    std::printf("%-6s %10.1f %10.1f %8.2fx %12.1f %12.1f %7.2fx\n", c.name, timestamped.seconds * 1000,
                archived.seconds * 1000, (archived.seconds - timestamped.seconds) / timestamped.seconds,
                timestamped.peakMemoryKiB / 1024.0, archived.peakMemoryKiB / 1024.0,
                archived.peakMemoryKiB / 1024.0 / sizeMiB);
  }
  std::printf("targets: the long-term step adds at most 0.5x the B-T time for 48 MB; peak memory below 3x the "
              "document\n");
  return 0;
}
