// `verify` through native messaging: a 48 MB, 2,000-page PDF signed by the host (PAdES) against
// `pdfsig` on the same file, and a 48 MB file's detached signature (CAdES, made by openssl) against
// `openssl cms -verify`, in the same run.
//
//   bench_verify [runs]
//
// Prints wall times, their ratio, and the host's peak memory against the document's size.

#include "host_signing.h"
#include "warm_client_heap.h"

#include "common/child_process.h"
#include "common/encoding.h"

#include "support/pki_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kDocumentBytes = 48'000'000;
constexpr int kPages = 2000;

// A reference program on `arguments`, found on the PATH by the shell and spawned like the host; its
// wall time.
double referenceSeconds(const std::vector<std::string> &arguments) {
  ChildProcess::Options options;
  // The last "sh" becomes $0, so the program's name lands in $1 and "$@" expands to the whole
  // command. `exec` replaces the shell, so the wait below is for the program itself.
  options.arguments = {"/bin/sh", "-c", "exec \"$@\" >/dev/null 2>&1", "sh"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  // Started before the spawn, so starting the shell and the program counts in the figure.
  const auto start = Clock::now();
  ChildProcess program(options);
  program.closeInput();
  program.wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the signed document out of a `sign` reply. `at` throws if the reply has no such field.
std::string documentOf(const std::string &reply) {
  const auto object = boost::json::parse(reply).as_object();
  return std::string(asText(*base64Decode(std::string(object.at("signed_base64").as_string()))));
}

// `request` is copied for each run, as signThroughHost takes it by value and changes it.
// `documentBytes` is the divisor of the memory ratio; for CAdES it is the size of the signed
// content, not of the small signature file.
struct Case {
  const char *name;
  boost::json::object request;
  std::vector<std::string> reference;
  std::size_t documentBytes;
};

} // namespace

int main(int argc, char **argv) {
  // Has to come before the large strings below, so that they are allocated under its malloc
  // settings and from pages already touched.
  warmClientHeap(512u << 20);
  const HostBench bench(argc, argv);
  const TempDir &dir = bench.home;
  const TestPKI &pki = bench.pki;
  const std::string &serial = bench.serial;

  const std::string unsignedPdf = manyPagePdf(kPages, kDocumentBytes);
  // Preparation only: this run's time and memory are dropped. The signed file goes to disk because
  // pdfsig reads it by path, while the host later gets the same bytes inside its request.
  const fs::path pdf =
      writeFile(dir / "signed.pdf", documentOf(signThroughHost({{"cmd", "sign"},
                                                                {"format", "PADES"},
                                                                {"pin", "1234"},
                                                                {"timestamp", false},
                                                                {"data_base64", base64Encode(asBytes(unsignedPdf))}},
                                                               dir, serial)
                                                   .reply));
  std::string content(kDocumentBytes, '\0');
  // The fixed seed gives the same content on every start of the benchmark, so figures from
  // different starts are comparable.
  std::mt19937 random(7);
  for (char &c : content) c = static_cast<char>(random());
  const fs::path original = writeFile(dir / "content.bin", content);
  const fs::path p7s = dir / "content.p7s";
  // Without -nodetach the signature leaves the content out, which is why the verify request must
  // carry the original too. -binary stops openssl from translating line endings, which would
  // change the digest of these random bytes.
  if (runProgram({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", original.string(), "-signer",
                  pki.file("signer-rsa.pem").string(), "-inkey", pki.file("signer-rsa.key").string(), "-out",
                  p7s.string()},
                 dir / "openssl.log") != 0)
    throw std::runtime_error("openssl could not sign");

  // The references skip the certificate check (-nocert, -noverify), so their time goes to reading
  // the file, its digest and the signature.
  Case cases[] = {
      {"PAdES 48 MB",
       {{"cmd", "verify"}, {"format", "PADES"}, {"data_base64", base64Encode(asBytes(readFile(pdf)))}},
       {"pdfsig", "-nocert", pdf.string()},
       fs::file_size(pdf)},
      {"CAdES 48 MB",
       {{"cmd", "verify"},
        {"format", "CADES"},
        {"data_base64", base64Encode(asBytes(readFile(p7s)))},
        {"original_base64", base64Encode(asBytes(content))}},
       {"openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", p7s.string(), "-content",
        original.string(), "-out", "/dev/null"},
       content.size()},
  };
  std::printf("%-12s %10s %12s %8s %10s %8s\n", "case", "host ms", "reference ms", "ratio", "peak MiB", "x size");
  for (const Case &c : cases) {
    // `seconds` starts at 1e9 and the peak at 0, so the first run replaces both.
    HostSignRun best;
    double reference = 1e9;
    for (int i = 0; i < bench.runs; ++i) {
      const HostSignRun run = signThroughHost(c.request, dir, serial);
      // A reply can be `ok` and still report an invalid signature, so this is checked apart from
      // the check in signThroughHost. Timing such a run would compare different work.
      if (run.reply.find("\"valid\":true") == std::string::npos)
        throw std::runtime_error(std::string(c.name) + " did not verify: " + run.reply);
      // The shortest time is the one least disturbed by other load, while the largest peak is kept
      // so that memory is not understated. The two may come from different runs.
      best.seconds = std::min(best.seconds, run.seconds);
      best.peakMemoryKiB = std::max(best.peakMemoryKiB, run.peakMemoryKiB);
      // Run in the same iteration as the host, so that a slow spell of the machine affects both
      // sides.
      reference = std::min(reference, referenceSeconds(c.reference));
    }
    // 48,000,000 bytes are 45.8 MiB, so a peak of 91.6 MiB prints as 2.00x.
    const double peakMiB = best.peakMemoryKiB / 1024.0, sizeMiB = c.documentBytes / 1048576.0;
    std::printf("%-12s %10.1f %12.1f %7.2fx %10.1f %7.2fx\n", c.name, best.seconds * 1000, reference * 1000,
                best.seconds / reference, peakMiB, peakMiB / sizeMiB);
  }
  // The targets are only printed: a missed one does not change the exit status.
  std::printf("targets: PAdES within 0.7x pdfsig, CAdES within 1.0x openssl cms -verify, peak below 3x the "
              "document\n");
  return 0;
}
