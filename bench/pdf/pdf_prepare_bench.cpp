// Opens a large PDF (at least 50 MB and 2,000 pages, assembled from corpus files with `qpdf --pages`),
// lists its pages and prepares a visible signature, and compares that with `qpdf --check` of the same
// file in the same run. Prints wall time, peak memory and the ratios.
#include "pdf/pades_preparation.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_stamp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checked in main on the finished file; 50u << 20 is 52,428,800 bytes, a little more than 50
// million.
constexpr std::size_t kMinimumBytes = 50u << 20;
constexpr std::size_t kMinimumPages = 2000;

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a program with its output discarded; reports its exit status, wall time and peak memory.
ChildRun runChild(const std::vector<std::string> &arguments) {
  // Output still buffered at the fork would exist in both processes, and the child's `freopen`
  // would write it out a second time.
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The pointers refer to the strings in `arguments`, which stay alive until the exec replaces
    // this process. `execvp` needs the closing null pointer to find the end.
    std::vector<char *> argv;
    for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr)) execvp(argv[0], argv.data());
    // Reached only when a redirection or the exec fails. `_exit` skips the exit handlers and
    // stream flushing that belong to the parent; 127 is the shell's status for a command not
    // found.
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  // `wait4` reports the usage of this one child, where RUSAGE_CHILDREN would give the largest peak
  // among all children waited for, so the assembling run would mix into the later check.
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child ended by a signal has no exit status and is reported as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// A high-water mark for the whole life of the process: it never falls, so a step's share shows
// only as the rise between two readings.
long selfPeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Distinct file names make qpdf copy every input's objects instead of sharing them.
fs::path assemble(const fs::path &work) {
  // The command takes the form `qpdf --empty --pages in1 in2 ... -- out`: start from no document
  // and append every page of each input.
  std::vector<std::string> command{"qpdf", "--empty", "--pages"};
  const auto add = [&](const char *name, int copies) {
    for (int i = 0; i < copies; ++i) {
      const fs::path link = work / (std::to_string(i) + "-" + name);
      fs::create_symlink(fs::path(PDF_CORPUS_DIR) / name, link);
      command.push_back(link.string());
    }
  };
  // 185 x 2 + 56 x 30 = 370 + 1680 = 2050 pages, and 185 x 290 KB is about 53.6 MB, so both
  // minimums are met with little to spare. Changing either count or corpus file can drop the
  // result below them.
  add("pdfjs-prefilled_f1040.pdf", 185); // 2 pages, about 290 KB each after copying
  add("qpdf-hybrid-xref.pdf", 56);       // 30 small pages each
  const fs::path out = work / "large.pdf";
  command.insert(command.end(), {"--", out.string()});
  const ChildRun made = runChild(command);
  // qpdf exits with 3 when it succeeded with warnings, and the output file is still written.
  if (made.status != 0 && made.status != 3) {
    std::fprintf(stderr, "qpdf could not assemble the file (status %d)\n", made.status);
    std::exit(1);
  }
  std::printf("assembled with qpdf --pages in %.2f s\n", made.seconds);
  return out;
}

} // namespace

int main() {
  // The process id keeps simultaneous runs apart; creating the links would fail on names that
  // already exist.
  const fs::path work = fs::temp_directory_path() / ("velmora-pdf-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path file = assemble(work);

  Bytes data(fs::file_size(file));
  std::ifstream(file, std::ios::binary)
      .read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
  // Taken once the file is in memory, so the baseline already includes its bytes.
  const long baselineKiB = selfPeakKiB();

  const auto start = std::chrono::steady_clock::now();
  PdfReader reader(data);
  const std::size_t pageCount = reader.pages().size();
  const auto opened = std::chrono::steady_clock::now();
  const long openPeakKiB = selfPeakKiB();
  PdfIncremental::Request request;
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the "e"
  // would be read as part of \x9F.
  request.signerName = "Ay\xC5\x9F"
                       "e Y\xC4\xB1lmaz";
  request.signingTime = std::chrono::system_clock::now();
  request.stampContent = PdfStamp::appearanceContent(request.signerName,
                                                     QRMatrix::matrix("bench\nAy\xC5\x9F"
                                                                      "e"),
                                                     request.signingTime);
  const auto prepared = PdfIncremental::prepare(data, request);
  const auto done = std::chrono::steady_clock::now();
  // Read before qpdf is started; RUSAGE_SELF leaves out children in any case, so the assembling
  // run does not count here either.
  const long ownPeakKiB = selfPeakKiB();

  const ChildRun check = runChild({"qpdf", "--check", file.string()});
  // Only after the check, which reads the file from this folder. The figures below need just the
  // copy in `data`.
  fs::remove_all(work);

  const double fileMiB = static_cast<double>(data.size()) / (1 << 20);
  const double openSeconds = std::chrono::duration<double>(opened - start).count();
  const double totalSeconds = std::chrono::duration<double>(done - start).count();
  std::printf("file: %.1f MiB, %zu pages (update %zu bytes)\n", fileMiB, pageCount, prepared.data.size() - data.size());
  std::printf("open + pages:           %8.3f s, peak memory %.1f MiB\n", openSeconds, openPeakKiB / 1024.0);
  std::printf("open + pages + prepare: %8.3f s, peak memory %.1f MiB (%.2fx the file; %.1f MiB before opening)\n",
              totalSeconds, ownPeakKiB / 1024.0, ownPeakKiB / 1024.0 / fileMiB, baselineKiB / 1024.0);
  std::printf("qpdf --check:           %8.3f s, peak memory %.1f MiB (status %d)\n", check.seconds,
              check.peakKiB / 1024.0, check.status);
  // Below 1 means less than qpdf needed: 0.5 s against 2 s prints as 0.250.
  std::printf("ratio (ours / qpdf):    time %.3f, memory %.2f\n", totalSeconds / check.seconds,
              static_cast<double>(ownPeakKiB) / static_cast<double>(check.peakKiB));
  // The exit status depends on the input's size alone, not on the ratios, since figures for a
  // smaller file would not be the ones this benchmark is about.
  const bool sizeOk = data.size() >= kMinimumBytes && pageCount >= kMinimumPages;
  if (!sizeOk) std::printf("warning: the assembled file is smaller than 50 MB / 2,000 pages\n");
  return sizeOk ? 0 : 1;
}
