#pragma once

#include "support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// One PAdES `sign` through the service's /api/ext, as the service answered it.
struct SignRun {
  double seconds = 0;
  long status = 0;             // the HTTP status
  std::filesystem::path reply; // the reply body as received, removed once checked
  bool verified = false;       // the reply is ok and its PDF verifies with pdfsig
};

// Signs the request in `requestFile` through `url` again and again, from a thread of its own, one at a
// time as a browser page would, until stopped; a sign started before the stop is finished.
class SigningLoad {
public:
  SigningLoad(std::string url, std::filesystem::path requestFile, const TempDir &folder);
  ~SigningLoad();
  SigningLoad(const SigningLoad &) = delete;
  SigningLoad &operator=(const SigningLoad &) = delete;

  // Waits for the sign in progress and returns every sign made, each checked with pdfsig.
  std::vector<SignRun> finish();

private:
  void run();

  std::string url_;
  std::filesystem::path requestFile_;
  const TempDir &folder_;
  std::vector<SignRun> runs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// True when the service's sign reply in `reply` is ok and the PDF it carries verifies with pdfsig
// against the test PKI's root and intermediate, kept in an NSS database in `folder`.
bool signedPdfVerifies(const std::filesystem::path &reply, const TempDir &folder);
