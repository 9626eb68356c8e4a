/*
 * Keeps signs running on a background thread while the caller measures something else, then checks
 * the answers. The thread appends one SignRun per request and leaves each reply on disk; finish()
 * stops it, joins it and only then reads the runs, so runs_ needs no lock and the stop flag is the
 * only member both threads use while signing goes on. Checking after the join also keeps pdfsig's
 * work out of the measured times.
 */
#include "signing_load.h"

#include "loopback_programs.h"

#include "common/encoding.h"

#include "support/pki_fixture.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>

namespace {

// Longer than any sign of a document within the service's body limit takes on a loaded machine.
constexpr const char *kSignTimeLimitSeconds = "300";

// An NSS database trusting the test root and knowing the intermediate, as the signature carries only the
// signer's certificate.
std::filesystem::path trustDatabase(const TempDir &folder) {
  const auto db = folder / "nssdb";
  // The database is made once per folder and reused for later replies.
  if (std::filesystem::exists(db)) return db;
  std::filesystem::create_directories(db);
  const std::string dir = "sql:" + db.string();
  const auto log = folder / "certutil.log";
  const TestPKI &pki = TestPKI::shared();
  runProgram({"certutil", "-N", "-d", dir, "--empty-password"}, log);
  runProgram({"certutil", "-A", "-d", dir, "-n", "Test Root CA", "-t", "CT,C,C", "-i", pki.file("root.pem").string()},
             log);
  // Empty trust flags make the intermediate available for building the chain without trusting it
  // by itself; the trust comes from the root above.
  runProgram({"certutil", "-A", "-d", dir, "-n", "Test Issuing CA", "-t", ",,", "-i", pki.file("issuing.pem").string()},
             log);
  return db;
}

} // namespace

// thread_ is declared last in the class, so the other members are ready when run() starts. The
// folder is held by reference and must outlive this object.
SigningLoad::SigningLoad(std::string url, std::filesystem::path requestFile, const TempDir &folder)
    : url_(std::move(url)), requestFile_(std::move(requestFile)), folder_(folder), thread_([this] { run(); }) {}

SigningLoad::~SigningLoad() {
  stop_ = true;
  // After finish() the thread is no longer joinable and this does nothing; otherwise it waits for
  // the sign in progress.
  if (thread_.joinable()) thread_.join();
}

void SigningLoad::run() {
  // The flag is tested after the sign, so even finish() called right after construction yields one
  // run.
  do {
    SignRun sign;
    sign.reply = folder_ / ("reply-" + std::to_string(runs_.size()) + ".json");
    const auto start = std::chrono::steady_clock::now();
    try {
      // The body goes to the file and "-w" prints only the status, so the captured text is a
      // number such as 200. Without "--fail", curl also exits with 0 on an HTTP error, and that
      // status is recorded too.
      sign.status = std::atol(capture({"/usr/bin/curl", "-sS", "-o", sign.reply.string(), "-w", "%{http_code}",
                                       "--max-time", kSignTimeLimitSeconds, "-H", "Content-Type: application/json",
                                       "--data-binary", "@" + requestFile_.string(), url_})
                                  .c_str());
    } catch (const std::runtime_error &) {
      sign.status = 0; // no HTTP answer: counted as a failed sign
    }
    sign.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs_.push_back(sign);
  } while (!stop_);
}

// To be called once, since joining a thread a second time throws.
std::vector<SignRun> SigningLoad::finish() {
  stop_ = true;
  thread_.join();
  for (SignRun &sign : runs_) {
    // The status is tested first, so a sign without an answer never has its reply file read.
    sign.verified = sign.status == 200 && signedPdfVerifies(sign.reply, folder_);
    std::filesystem::remove(sign.reply); // some 64 MB each
  }
  return runs_;
}

bool signedPdfVerifies(const std::filesystem::path &reply, const TempDir &folder) {
  boost::system::error_code error;
  const auto value = boost::json::parse(readFile(reply), error);
  const auto *answer = value.if_object();
  // Malformed JSON sets error instead of throwing, and counts as not verified.
  if (error || !answer || !answer->contains("ok") || answer->at("ok") != true) return false;
  const auto *signedText = answer->if_contains("signed_base64");
  const auto document = signedText && signedText->is_string() ? base64Decode(signedText->get_string()) : std::nullopt;
  if (!document) return false;
  const auto pdf = writeFile(reply.string() + ".pdf", asText(*document));
  const auto log = folder / "pdfsig.log";
  runProgram({"pdfsig", "-nssdir", "sql:" + trustDatabase(folder).string(), pdf.string()}, log);
  const std::string verdict = readFile(log);
  std::filesystem::remove(log);
  std::filesystem::remove(pdf);
  // All three phrases are needed: an intact signature, a chain to the trusted root, and a
  // signature that covers the whole file.
  return verdict.find("Signature is Valid.") != std::string::npos &&
         verdict.find("Certificate is Trusted.") != std::string::npos &&
         verdict.find("Total document signed") != std::string::npos;
}
