// The supervisor with real processes: the built host started, crashed, stopped and restarted, and
// foreign programs holding the port.

#include "helper/helper_service.h"
#include "supervised_host.h"

#include "card/card_selection.h"
#include "common/child_process.h"
#include "support/foreign_listener.h"
#include "support/loopback_ports.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Host start-up includes loading the card stack; generous for a loaded two-core machine.
constexpr auto kHostStartup = 20s;

// The lines of the service log.
std::vector<std::string> logLines(const fs::path &log) {
  std::vector<std::string> lines;
  std::istringstream text(readFile(log));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::size_t count(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Whether `pid` was reaped: the test process cannot wait for it, and no process of that id is left.
bool reaped(pid_t pid) {
  errno = 0;
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && processGone(pid);
}

class HelperServiceTest : public ::testing::Test {
protected:
  TempDir dir_;
  HelperService::Settings settings_ = testSettings(dir_);

  bool answersAsHelper(HelperService &service) {
    return waitFor([&] { return service.measure() == ServiceState::helper; }, kHostStartup);
  }
};

TEST_F(HelperServiceTest, NothingOnThePortIsStoppedWithinTwoSeconds) {
  const HelperService service(settings_);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(service.measure(), ServiceState::stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(service.cardStatus(), std::nullopt);
  EXPECT_EQ(service.portHolder(), std::nullopt);
}

// The service is on this machine: a proxy of the user's environment must not carry the probes away.
TEST_F(HelperServiceTest, ProbesGoStraightToLoopbackWhateverTheProxySettings) {
  const ForeignListener service(settings_.port, 200, R"({"via":"helper","devices":[{"subject":"CN=Ayse"}]})",
                                dir_ / "listener.log");
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
  ::setenv("http_proxy", closedPort.c_str(), 1);
  const HelperService helper(settings_);
  const ServiceState state = helper.measure();
  const auto card = helper.cardStatus();
  ::unsetenv("http_proxy");
  EXPECT_EQ(state, ServiceState::helper);
  EXPECT_EQ(card, (CardStatus{true, "Ayse"}));
}

TEST_F(HelperServiceTest, StartsTheHostAndAsksItForTheCard) {
  HelperService service(settings_);
  std::atomic<int> changes = 0;
  service.onChildChange([&] { ++changes; });
  service.start();
  service.start();
  ASSERT_TRUE(answersAsHelper(service));
  EXPECT_TRUE(service.childPid().has_value());
  EXPECT_GE(changes.load(), 1);
  // No reader and no driver in the tests' world: the service says why there is no card.
  const auto card = service.cardStatus();
  ASSERT_TRUE(card.has_value());
  EXPECT_FALSE(card->ready);
  EXPECT_FALSE(card->text.empty());
  // Our own host holds the port; Linux keeps 15 bytes of a command name.
  EXPECT_EQ(service.portHolder(), "TesmerSignerHos");
}

// The supervised host asked for the card with a SoftHSM2 token as the card: the owner's common name.
TEST_F(HelperServiceTest, CardOfTheRunningServiceIsNamedByItsOwner) {
  const SoftHsmStore &store = SoftHsmStore::shared();
  const SoftHsmCopy tokens;
  writeFile(CardSelection::file(), store.serial("Signer RSA"));
  ::setenv("TESMER_PKCS11_LIB", SoftHsmStore::modulePath().c_str(), 1);
  HelperService service(settings_);
  service.start();
  const bool started = answersAsHelper(service);
  ::unsetenv("TESMER_PKCS11_LIB"); // the host took its environment when it started
  ASSERT_TRUE(started);
  const auto card = service.cardStatus();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->text, "Ayşe Yılmaz Test RSA");
  EXPECT_TRUE(card->ready);
  service.stop();
  fs::remove(CardSelection::file());
}

TEST_F(HelperServiceTest, CrashedHostIsRecordedAndStartedAgain) {
  HelperService service(settings_);
  service.start();
  ASSERT_TRUE(answersAsHelper(service));
  const pid_t first = *service.childPid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(waitFor([&] { return service.record().exitStatus == SIGKILL; }, 5s));
  EXPECT_TRUE(reaped(first));
  EXPECT_EQ(count(logLines(settings_.log), "host exited: 9"), 1u);
  ASSERT_TRUE(waitFor([&] { return service.childPid() && *service.childPid() != first; }, kHostStartup));
  EXPECT_TRUE(answersAsHelper(service));
  EXPECT_EQ(service.record().launchError, std::nullopt);
}

TEST_F(HelperServiceTest, StopEndsTheHostWithSigtermAndRestartStartsAnother) {
  HelperService service(settings_);
  std::atomic<int> changes = 0;
  service.onChildChange([&] { ++changes; });
  service.restart(); // also works before supervision started
  ASSERT_TRUE(answersAsHelper(service));
  const pid_t first = *service.childPid();

  service.restart();
  EXPECT_EQ(service.record().exitStatus, SIGTERM);
  EXPECT_TRUE(reaped(first));
  ASSERT_TRUE(answersAsHelper(service));
  const pid_t second = *service.childPid();
  EXPECT_NE(second, first);

  const int before = changes;
  service.stop();
  EXPECT_EQ(service.childPid(), std::nullopt);
  EXPECT_TRUE(reaped(second));
  EXPECT_FALSE(loopbackAccepts(settings_.port));
  EXPECT_GT(changes.load(), before);
  EXPECT_EQ(count(logLines(settings_.log), "host exited: 15"), 2u);
}

// The helper's end may take a while (downloads, probes still running); no periodic check in that time
// may bring the host back.
TEST_F(HelperServiceTest, ShutDownEndsTheHostForGood) {
  HelperService service(settings_);
  service.start();
  ASSERT_TRUE(answersAsHelper(service));
  const pid_t host = *service.childPid();

  service.shutDown();
  EXPECT_TRUE(reaped(host));
  std::this_thread::sleep_for(3 * settings_.period);
  EXPECT_EQ(service.childPid(), std::nullopt);
  EXPECT_FALSE(loopbackAccepts(settings_.port));
}

TEST_F(HelperServiceTest, PortTakenByAForeignProgram) {
  struct Case {
    const char *name;
    int status;
    std::string body;
    ServiceState expected;
  };
  const Case cases[] = {
      {"answers 200 with its own page: other, and left alone", 200, "<html>hello</html>", ServiceState::other},
      {"answers 404: stopped, so the host is tried and ends with 3 at each period", 404, "", ServiceState::stopped},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    settings_.port = freeLoopbackPort();
    fs::remove(settings_.log);
    const ForeignListener foreign(settings_.port, c.status, c.body, dir_ / "foreign.log");
    HelperService service(settings_);
    EXPECT_EQ(service.measure(), c.expected);
    EXPECT_EQ(service.portHolder(), "python3");
    service.start();
    if (c.expected == ServiceState::other) {
      std::this_thread::sleep_for(3 * settings_.period);
      EXPECT_EQ(service.record().exitStatus, std::nullopt);
      EXPECT_EQ(service.childPid(), std::nullopt);
      continue;
    }
    EXPECT_TRUE(waitFor([&] { return count(logLines(settings_.log), "host exited: 3") >= 2; }, 2 * kHostStartup));
    EXPECT_EQ(service.record().exitStatus, 3);
    EXPECT_EQ(service.record().launchError, std::nullopt);
  }
}

TEST_F(HelperServiceTest, HostThatCannotStart) {
  struct Case {
    const char *name;
    std::string content; // empty: no file at all
    fs::perms permissions;
    bool launchError;
  };
  const Case cases[] = {
      {"missing: silently not started", "", fs::perms::owner_all, false},
      {"not executable: silently not started", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write, false},
      {"exec refused (no such interpreter): recorded and logged", "#!/nonexistent/interpreter\n", fs::perms::owner_all,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    settings_.host = dir_ / "TesmerSignerHost";
    fs::remove(settings_.host);
    fs::remove(settings_.log);
    if (!c.content.empty()) fs::permissions(writeFile(settings_.host, c.content), c.permissions);
    HelperService service(settings_);
    service.start();
    std::this_thread::sleep_for(3 * settings_.period);
    EXPECT_EQ(service.childPid(), std::nullopt);
    EXPECT_EQ(service.record().exitStatus, std::nullopt);
    EXPECT_EQ(service.record().launchError.has_value(), c.launchError);
    const auto lines = logLines(settings_.log);
    if (c.launchError) {
      EXPECT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), "host not started: " + *service.record().launchError);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(HelperServiceTest, HostDiesWithAHelperThatIsKilled) {
  ChildProcess::Options options;
  options.arguments = {VELMORA_SUPERVISING_HELPER, VELMORA_HOST_PATH, std::to_string(settings_.port)};
  ChildProcess helper(options);
  std::string line;
  for (char c; line.size() < 64 && ::read(helper.output(), &c, 1) == 1 && c != '\n';) line += c;
  ASSERT_TRUE(line.starts_with("host ")) << line;
  const pid_t host = std::stoi(line.substr(5));
  ASSERT_TRUE(waitFor([&] { return loopbackAccepts(settings_.port); }, kHostStartup));

  ::kill(helper.pid(), SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(helper.wait().signal, SIGKILL);
  // The group leader shows as a zombie while the host's other threads are still ending, and the
  // port is closed only when the last of them has: both must happen within the second.
  EXPECT_TRUE(waitFor([&] { return processGone(host) && !loopbackAccepts(settings_.port); }, 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 1s);
}

} // namespace
