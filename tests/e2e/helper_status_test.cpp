// The built helper program's --durum: the status JSON for each kind of listener on the service port,
// printed and ended before anything else of the application starts.

#include "service_session.h"

#include "common/child_process.h"
#include "support/foreign_listener.h"
#include "support/loopback_ports.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <unistd.h>

#include <functional>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

const fs::path kHelperProgram = fs::path(VELMORA_APP_DIR) / "Contents" / "MacOS" / "Velmora Browser Helper";

// Runs `program` with `arguments` and the service port `port`, reading all it prints.
ProgramRun runHelper(const fs::path &program, std::vector<std::string> arguments, std::uint16_t port) {
  // The port travels in the environment, not as an argument, so the argument list holds just the
  // program and the options under test.
  ChildProcess::Options options;
  options.arguments = {program.string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = {{"VELMORA_HELPER_PORT", std::to_string(port)}};
  return runToEnd(options);
}

// The EXPECT checks do not stop the test, so output that is not a JSON object yields an empty one
// here; the caller's at() then throws, which also fails the test.
boost::json::object statusOf(const ProgramRun &run) {
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.output.ends_with("}\n")) << run.output;
  boost::system::error_code error;
  boost::json::value parsed = boost::json::parse(run.output, error);
  EXPECT_FALSE(error) << run.output;
  return parsed.is_object() ? parsed.get_object() : boost::json::object{};
}

// Collects the names into a set, so that comparing it finds missing and additional keys alike,
// whatever their order.
std::set<std::string> keysOf(const boost::json::object &object) {
  std::set<std::string> keys;
  for (const auto &member : object) keys.emplace(member.key());
  return keys;
}

TEST(HelperStatusProgram, DurumTellsWhoAnswersOnTheServicePort) {
  struct Case {
    const char *name;
    std::function<std::shared_ptr<void>(std::uint16_t &port)> occupy; // what listens, for the run's lifetime
    std::string expected;
  };
  TempDir scratch;
  // Each occupy returns its listener as shared_ptr<void>, which still destroys the real type, so
  // one variable can hold any of them. The port is passed by reference because ServiceSession
  // brings its own, which replaces the free one picked by the loop.
  const Case cases[] = {
      {"nothing listens", [](std::uint16_t &) { return nullptr; }, "stopped"},
      {"the product's host",
       [](std::uint16_t &port) {
         auto session = std::make_shared<ServiceSession>();
         port = session->port();
         return std::shared_ptr<void>(session);
       },
       "helper"},
      {"a foreign listener",
       [&](std::uint16_t &port) {
         return std::shared_ptr<void>(std::make_shared<ForeignListener>(port, 200, "hello", scratch / "foreign.log"));
       },
       "other"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t port = freeLoopbackPort();
    // Must stay a named variable and come before the run: the listener lives as long as it does,
    // and port has its final value only after this call.
    const auto occupant = c.occupy(port);
    // The status is expected even with another option ahead of --durum.
    const ProgramRun run = runHelper(kHelperProgram, {"--later", "--durum"}, port);
    const boost::json::object status = statusOf(run);
    EXPECT_EQ(keysOf(status),
              (std::set<std::string>{"product", "version", "host", "service", "login_item", "extensions"}));
    EXPECT_EQ(status.at("service"), c.expected.c_str());
    EXPECT_EQ(status.at("product"), "com.trannick.plimo.browserhelper");
    EXPECT_EQ(status.at("version"), VELMORA_VERSION);
    EXPECT_EQ(status.at("host"), fs::canonical(VELMORA_HOST_PATH).c_str());
    // Login item and extension values are checked by type only, not for a particular state.
    EXPECT_TRUE(status.at("login_item").is_bool());
    for (const auto &member : status.at("extensions").as_object()) EXPECT_TRUE(member.value().is_bool());
    // Pretty-printed with sorted keys: "extensions" comes first.
    EXPECT_TRUE(run.output.starts_with("{\n  \"extensions\" : ")) << run.output;
  }
  // A status probe changes nothing: no supervised host stays, no login item is offered.
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart"));
}

TEST(HelperStatusProgram, OutsideAnApplicationFolderThereIsNoHostAndNoVersion) {
  TempDir elsewhere;
  const fs::path copy = elsewhere / "Velmora Browser Helper";
  // The program is copied alone, so no application folder surrounds it from which a host or
  // version could be read.
  fs::copy_file(kHelperProgram, copy);
  const boost::json::object status = statusOf(runHelper(copy, {"--durum"}, freeLoopbackPort()));
  EXPECT_TRUE(status.at("host").is_null());
  EXPECT_EQ(status.at("version"), "?");
  // The port is still probed without a host of its own: nobody listens on the free port, hence
  // "stopped".
  EXPECT_EQ(status.at("service"), "stopped");
}

} // namespace
