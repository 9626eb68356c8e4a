/*
 * Puts one request through a newly started host process and measures it, for the host benchmarks.
 * The request is marked as chunked and serialized before the clock starts, so the timed span
 * covers sending it and receiving the reply frames. A missing or unsuccessful reply ends in an
 * exception, so a failed run gives no figures.
 */
#include "host_signing.h"

#include "native_messaging_client.h"

#include "support/softhsm_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

// `atoi` gives 0 for text that is no number and the max lifts it to 1, so a loop over `runs`
// always measures something: "abc" means 1 run, no argument 3.
HostBench::HostBench(int argc, char **argv)
    : runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3), pki(TestPKI::shared()),
      serial(SoftHsmStore::shared().serial("Signer RSA")) {}

HostSignRun signThroughHost(boost::json::object request, const TempDir &home, const std::string &serial,
                            const std::map<std::string, std::string> &environment) {
  using Clock = std::chrono::steady_clock;
  writeFile(home / "config/Velmora/secili-kart.txt", serial);
  ChildProcess::Options options;
  options.arguments = {VELMORA_HOST_PATH};
  std::map<std::string, std::string> variables{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / "config").string()},
                                               {"XDG_STATE_HOME", (home / "state").string()},
                                               {"TMPDIR", home.path().string()},
                                               {"TESMER_PKCS11_LIB", SoftHsmStore::modulePath()},
                                               {"TESMER_TSA_URLS", "http://127.0.0.1:9/"}};
  // Assignment lets the caller's value win over a default of the same name, as TESMER_TSA_URLS
  // does in the long-term benchmark.
  for (const auto &[name, value] : environment) variables[name] = value;
  options.environment = std::move(variables);
  request["chunked"] = true;
  const std::string text = boost::json::serialize(request);
  NativeMessagingClient client(options);
  const auto start = Clock::now();
  client.send(text);
  const auto frames = client.readReplyFrames();
  HostSignRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count(); // rejoining is the client's work
  if (!frames) throw std::runtime_error("the host gave no reply");
  run.reply = NativeMessagingClient::joinReply(*frames);
  // A text match, so it depends on the reply having no space after the colon.
  if (run.reply.find("\"ok\":true") == std::string::npos) throw std::runtime_error("signing failed");
  // Read before the host exits: its exit figure would include this benchmark's memory from when it was started.
  run.peakMemoryKiB = client.hostPeakMemoryKiB();
  client.finish();
  return run;
}
