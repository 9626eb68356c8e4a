// CMSSigner::sign over a 50 MiB content file against `openssl cms -sign -binary -outform DER` over the
// same file with the same key in the same run (no time-stamp), and SHA-256 of the same bytes as the
// floor.
//
//   bench_cms_sign [runs]
//
// Each side runs as its own process (ours forked, openssl started), so wall time covers reading the
// file, hashing, signing and writing the signature, and peak memory is that process's own. Prints
// each run, the medians, the ratio openssl / ours (above 1: we are faster) and peak memory. Our content
// is the file mapped into memory, so its pages count in our peak; openssl reads it in small pieces.

#include "common/child_process.h"
#include "common/digest.h"
#include "sign/cms_signer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kContentBytes = 50u << 20;
constexpr int kDefaultRuns = 5;

struct Measure {
  double seconds;
  long peakMemoryKiB;
};

std::string resolve(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = colon + 1;
  }
  throw std::runtime_error(program + " not found");
}

Bytes readAll(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  Bytes data(fs::file_size(file));
  in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return data;
}

void writeAll(const fs::path &file, BytesView data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

int run(const std::vector<std::string> &arguments) {
  ChildProcess::Options options;
  options.arguments = arguments;
  options.arguments[0] = resolve(arguments[0]);
  ChildProcess child(options);
  child.closeInput();
  return child.wait().status;
}

// The card's part, done by OpenSSL: PKCS #1 v1.5 over the SHA-256 DigestInfo of the digest.
SignHash keySigner(const fs::path &keyFile) {
  FILE *file = std::fopen(keyFile.c_str(), "r");
  if (!file) throw std::runtime_error("no key");
  std::shared_ptr<EVP_PKEY> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::fclose(file);
  if (!key) throw std::runtime_error("bad key");
  return [key](BytesView digest) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    std::size_t size = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) != 1)
      throw std::runtime_error("sign setup");
    Bytes signature(size);
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &size, digest.data(), digest.size()) != 1)
      throw std::runtime_error("sign");
    signature.resize(size);
    return signature;
  };
}

// A read-only mapping of a whole file: the content is hashed in place, never copied.
class MappedFile {
public:
  explicit MappedFile(const fs::path &file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) throw std::runtime_error("cannot open " + file.string());
    size_ = static_cast<std::size_t>(info.st_size);
    data_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (data_ == MAP_FAILED) throw std::runtime_error("cannot map " + file.string());
    madvise(data_, size_, MADV_SEQUENTIAL);
  }
  ~MappedFile() { munmap(data_, size_); }
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  BytesView bytes() const { return {static_cast<const std::uint8_t *>(data_), size_}; }

private:
  void *data_ = nullptr;
  std::size_t size_ = 0;
};

// Our signer in a forked process of its own: map the file, sign, write the signature.
Measure ours(const fs::path &content, const fs::path &certificate, const fs::path &key, const fs::path &out) {
  std::fflush(nullptr); // the child must not print the parent's buffered output again
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    int status = 0;
    try {
      const MappedFile data(content);
      CMSSigner::Request request;
      request.content = {data.bytes()};
      request.certificateDER = readAll(certificate);
      request.signingTime = std::chrono::system_clock::now();
      request.signHash = keySigner(key);
      writeAll(out, CMSSigner::sign(request));
    } catch (const std::exception &error) {
      std::fprintf(stderr, "ours: %s\n", error.what());
      status = 1;
    }
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("our signer failed");
  return {seconds, usage.ru_maxrss};
}

Measure peer(const fs::path &content, const fs::path &certificatePem, const fs::path &key, const fs::path &out) {
  ChildProcess::Options options;
  options.arguments = {resolve("openssl"), "cms",        "-sign",          "-binary", "-md",
                       "sha256",           "-in",        content.string(), "-signer", certificatePem.string(),
                       "-inkey",           key.string(), "-outform",       "DER",     "-out",
                       out.string()};
  const auto start = Clock::now();
  ChildProcess openssl(options);
  openssl.closeInput();
  const auto exit = openssl.wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (exit.status != 0) throw std::runtime_error("openssl cms -sign failed");
  return {seconds, exit.peakMemoryKiB};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
  const fs::path work = fs::temp_directory_path() / ("velmora-bench-cms-" + std::to_string(getpid()));
  fs::create_directories(work);
  try {
    const fs::path content = work / "content.bin", key = work / "key.pem", certPem = work / "cert.pem",
                   certDer = work / "cert.cer";
    {
      Bytes data(kContentBytes);
      std::mt19937_64 random(42);
      for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const std::uint64_t word = random();
        std::copy_n(reinterpret_cast<const std::uint8_t *>(&word), 8, data.begin() + static_cast<long>(i));
      }
      writeAll(content, data);
    }
    if (run({"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
             key.string()}) != 0 ||
        run({"openssl", "req", "-x509", "-new", "-key", key.string(), "-out", certPem.string(), "-subj",
             "/CN=Benchmark Signer", "-days", "1"}) != 0 ||
        run({"openssl", "x509", "-in", certPem.string(), "-outform", "DER", "-out", certDer.string()}) != 0)
      throw std::runtime_error("cannot make the key and certificate");

    // The floor: SHA-256 over the same bytes, already in memory.
    double hashSeconds = 0;
    {
      const Bytes data = readAll(content);
      const auto hashStart = Clock::now();
      sha256(data);
      hashSeconds = std::chrono::duration<double>(Clock::now() - hashStart).count();
    } // released before the signers run, so their peak memory is their own

    std::vector<double> ourTimes, peerTimes;
    long ourPeak = 0, peerPeak = 0;
    for (int i = 0; i < runs; ++i) {
      const Measure a = ours(content, certDer, key, work / "ours.p7s");
      const Measure b = peer(content, certPem, key, work / "openssl.p7s");
      ourTimes.push_back(a.seconds);
      peerTimes.push_back(b.seconds);
      ourPeak = std::max(ourPeak, a.peakMemoryKiB);
      peerPeak = std::max(peerPeak, b.peakMemoryKiB);
      std::printf("run %d: CMSSigner.sign %.3f s, %ld KiB peak | openssl cms -sign %.3f s, %ld KiB peak\n", i + 1,
                  a.seconds, a.peakMemoryKiB, b.seconds, b.peakMemoryKiB);
    }
    if (run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", (work / "ours.p7s").string(), "-content",
             content.string(), "-CAfile", certPem.string(), "-purpose", "any", "-out", "/dev/null"}) != 0)
      throw std::runtime_error("our signature does not verify");

    const double ourMedian = median(ourTimes), peerMedian = median(peerTimes);
    std::printf("content: %zu bytes; SHA-256 alone in memory: %.3f s (%.0f MB/s)\n", kContentBytes, hashSeconds,
                static_cast<double>(kContentBytes) / 1e6 / hashSeconds);
    std::printf("median wall time: CMSSigner.sign %.3f s, openssl cms -sign %.3f s\n", ourMedian, peerMedian);
    std::printf("ratio openssl / ours: %.2f (%s)\n", peerMedian / ourMedian,
                peerMedian >= ourMedian ? "at least as fast as the peer" : "SLOWER than the peer");
    std::printf("peak memory: CMSSigner.sign %ld KiB, openssl cms -sign %ld KiB\n", ourPeak, peerPeak);
    std::printf("our last signature verified with openssl cms -verify\n");
  } catch (const std::exception &error) {
    std::fprintf(stderr, "bench_cms_sign: %s\n", error.what());
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
