// The loopback service as a real browser meets it: headless Chromium opens pages on loopback and calls
// the running `--serve` host with fetch, so the preflight, the CORS headers and the JSON are judged by the
// browser's own rules instead of by what curl shows.

#include "browser_sandbox.h"
#include "host_session.h"
#include "support/background_program.h"

#include "support/temp_dir.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char *kChromium = "/usr/bin/chromium";
// The driver gives up after this much; the test ends everything a little later whatever happens.
constexpr int kDriverSeconds = 40;
constexpr auto kTestLimit = 45s;
// The page origin the driver serves as allowed (its port is fixed: the namespace has no other listeners).
constexpr const char *kAllowedPage = "http://127.0.0.1:8080";

// What each page could read, by "page/call", from the driver's output lines; other lines are kept for
// the failure message.
struct Outcome {
  std::map<std::string, json::object> calls;
  std::string log;
};

Outcome runBrowser(const HostHome &home) {
  // The host's private environment goes to the driver through env, which also starts the host with it.
  const ChildProcess::Options host = home.program({});
  // When the driver (the namespace's first process) ends, or unshare is killed, every process in it ends too.
  std::vector<std::string> arguments = inLoopbackNamespace(host.environment);
  const fs::path driver = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / "browser_fetch.py";
  arguments.insert(arguments.end(), {kPython, driver.string(), "--host", host.arguments.at(0), "--chromium", kChromium,
                                     "--timeout", std::to_string(kDriverSeconds)});
  const fs::path log = home.path() / "browser.log";
  {
    BackgroundProgram run(arguments, log);
    const auto deadline = std::chrono::steady_clock::now() + kTestLimit;
    while (run.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    if (run.running()) ADD_FAILURE() << "the browser run did not end in time";
  }
  Outcome outcome{.calls = {}, .log = readFile(log)};
  std::istringstream lines(outcome.log);
  for (std::string line; std::getline(lines, line);) {
    boost::system::error_code error;
    const json::value value = json::parse(line, error);
    if (error || !value.is_object() || !value.as_object().contains("page")) continue;
    const json::object &call = value.as_object();
    outcome.calls[std::string(call.at("page").as_string()) + "/" + std::string(call.at("call").as_string())] = call;
  }
  return outcome;
}

TEST(Browser, AllowedPageReadsTheServiceAndForeignPageCannot) {
  if (const auto why = browserUnavailable(kChromium)) GTEST_SKIP() << "no browser run here: " << *why;
  const HostHome home({.environment = {{"VELMORA_ALLOWED_ORIGINS", kAllowedPage}}});
  const Outcome outcome = runBrowser(home);
  SCOPED_TRACE("driver output:\n" + outcome.log);
  // The driver's own failures: a timeout, the browser gone, the host not listening or not ending cleanly.
  EXPECT_EQ(outcome.log.find("FAILED"), std::string::npos);

  // Both calls send a header that needs a preflight: an answer the page can read means the browser accepted
  // the preflight's and the answer's CORS headers for this origin.
  struct Readable {
    const char *call;
    std::int64_t status;
    const char *field; // a field the JSON answer must carry, with its value
    json::value value;
  };
  for (const Readable &expected : {Readable{"allowed/health", 200, "status", "ok"},
                                   // Commands are for the extension: a page is told so, and can read why.
                                   Readable{"allowed/ext", 403, "ok", false}}) {
    SCOPED_TRACE(expected.call);
    ASSERT_TRUE(outcome.calls.contains(expected.call));
    const json::object &call = outcome.calls.at(expected.call);
    ASSERT_FALSE(call.contains("error")) << call;
    EXPECT_EQ(call.at("status"), expected.status);
    EXPECT_EQ(call.at("contentType"), "application/json; charset=utf-8");
    boost::system::error_code error;
    const json::value body = json::parse(call.at("body").as_string(), error);
    ASSERT_FALSE(error) << call;
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.as_object().at(expected.field), expected.value);
  }
  // A page from an origin that is not allowed gets no CORS headers: the browser keeps the answer from it.
  for (const char *call : {"foreign/health", "foreign/ext"}) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(outcome.calls.contains(call));
    EXPECT_EQ(outcome.calls.at(call).at("error"), "TypeError: Failed to fetch");
  }
}

} // namespace
