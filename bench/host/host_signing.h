#pragma once

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>

#include <map>
#include <string>

// What the host benchmarks share: the number of runs (the first argument, 3 by default), the test PKI,
// a private copy of the SoftHSM2 tokens with the RSA signer's serial, and a home folder for the host.
struct HostBench {
  HostBench(int argc, char **argv);
  const int runs;
  const TestPKI &pki;
  const std::string serial;
  SoftHsmCopy tokens;
  TempDir home{"velmora-bench-"};
};

// One `sign` request through the built host over native messaging, on the SoftHSM2 token `serial`,
// with the host's folders in `home`. For the signing benchmarks.
struct HostSignRun {
  double seconds = 1e9;   // from sending the request to the reply's last byte
  long peakMemoryKiB = 0; // the host's, read before it exits
  std::string reply;      // the joined reply
};

// `request` is sent with `chunked` true; `environment` adds to or replaces the host's variables (the
// default TESMER_TSA_URLS is an address where nothing answers). Throws std::runtime_error when the
// reply is not `ok`.
HostSignRun signThroughHost(boost::json::object request, const TempDir &home, const std::string &serial,
                            const std::map<std::string, std::string> &environment = {});
