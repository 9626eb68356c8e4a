#include "helper/helper_settings.h"
#include "helper/helper_update.h"
#include "helper/package_opener.h"
#include "update_server_fixture.h"

#include "common/localized.h"
#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = UpdateState::Kind;

// Readable states in failure messages.
void PrintTo(const UpdateState &state, std::ostream *out) {
  static constexpr const char *kNames[] = {"idle", "checking", "upToDate", "available", "downloading", "failed"};
  *out << kNames[static_cast<int>(state.kind)] << "(" << state.text << ")";
}

namespace {

constexpr const char *kCurrent = "13.1.0";
constexpr const char *kNewer = "13.2.0";
constexpr auto kOpenerLimit = 10s;

UpdateState available() { return {Kind::available, kNewer}; }
UpdateState upToDate() { return {Kind::upToDate, ""}; }
UpdateState failed(const char *key) { return {Kind::failed, localizedFormat(key)}; }

// An executable script `file` that runs the shell `command` and puts its output into `result` whole (written
// aside, then moved), so that a reader never sees half of it.
fs::path reportingScript(const fs::path &file, const std::string &command, const fs::path &result) {
  const std::string aside = result.string() + ".tmp";
  writeFile(file, "#!/bin/sh\n" + command + " > '" + aside + "'\nmv '" + aside + "' '" + result.string() + "'\n");
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// The content of `file` once it exists; empty when it does not appear within `wait`.
std::string readOnceWritten(const fs::path &file, std::chrono::steady_clock::duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return readFile(file);
}

class HelperUpdateTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server = new UpdateServer(kNewer, kCurrent); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    // The package of an earlier case must not pass for this one's.
    fs::remove(HelperUpdate::packageFile(kNewer));
    fs::remove(HelperSettings::file());
    reportingScript(opener, "printf '%s\\n' \"$@\"", opened());
  }

  UpdateSettings settings(const std::string &mode) const {
    UpdateSettings result;
    result.feedURL = server->url(mode, "version.json");
    result.currentVersion = kCurrent;
    result.publicKey = server->publicKey();
    result.opener = {opener.string()};
    result.transport.userAgent = "helper-update-test";
    result.transport.caFile = server->tlsCertificate().string();
    result.transport.feedTimeout = 1500ms;
    result.transport.downloadTimeout = 10s;
    return result;
  }

  // What the recording opener was given, once it has run; empty when it never ran.
  std::string openedArguments(std::chrono::steady_clock::duration wait) const {
    return readOnceWritten(opened(), wait);
  }

  bool requested(const std::string &mode, const std::string &name) const {
    const auto paths = server->requests();
    return std::find(paths.begin(), paths.end(), "/" + mode + "/" + name) != paths.end();
  }

  fs::path opened() const { return folder / "opened.txt"; }

  static inline UpdateServer *server = nullptr;
  TempDir folder{"velmora-update-test-"};
  fs::path opener = folder / "opener.sh";
};

TEST_F(HelperUpdateTest, AVerifiedPackageIsHandedToTheInstallerAndKept) {
  HelperUpdate updater(settings("ok"));
  std::vector<UpdateState> seen;
  updater.onChange([&](const UpdateState &state) { seen.push_back(state); });

  updater.check();
  updater.downloadAndInstall();

  const std::vector<UpdateState> expected = {{Kind::checking, ""}, available(), {Kind::downloading, ""}, available()};
  EXPECT_EQ(seen, expected);
  const fs::path package = HelperUpdate::packageFile(kNewer);
  EXPECT_EQ(openedArguments(kOpenerLimit), package.string() + "\n");
  EXPECT_EQ(readFile(package), server->package());
  EXPECT_EQ(fs::status(package).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// A verified package whose installer cannot be started is no success; the package stays for the user.
TEST_F(HelperUpdateTest, AnInstallerThatCannotStartFailsAndKeepsThePackage) {
  writeFile(folder / "not-executable", "#!/bin/sh\n");
  struct Case {
    const char *name;
    std::string program;
  };
  const Case cases[] = {
      {"missing path", (folder / "no-such-opener").string()},
      {"name not in PATH", "velmora-no-such-opener"},
      {"not executable", (folder / "not-executable").string()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(HelperUpdate::packageFile(kNewer));
    UpdateSettings withoutInstaller = settings("ok");
    withoutInstaller.opener = {c.program};
    HelperUpdate updater(withoutInstaller);
    updater.check();
    updater.downloadAndInstall();
    EXPECT_EQ(updater.state(), failed("helper_update_download_failed"));
    EXPECT_EQ(readFile(HelperUpdate::packageFile(kNewer)), server->package());
  }
}

// Every way a feed or a package can go wrong, and where it ends: the state, and that a refused package
// is neither kept nor handed to the installer.
TEST_F(HelperUpdateTest, FaultsEndInTheirStateAndLeaveNoPackage) {
  struct Case {
    const char *mode;
    UpdateState afterCheck;
    UpdateState afterInstall;
  };
  const Case cases[] = {
      {"wrong-digest", available(), failed("helper_update_unverified")},
      {"bad-signature", available(), failed("helper_update_unverified")},
      {"missing-signature", available(), failed("helper_update_unverified")},
      {"truncated", available(), failed("helper_update_download_failed")},
      // Refused before anything is fetched.
      {"plain-http", available(), failed("helper_update_unverified")},
      {"not-json", failed("helper_update_unreachable"), failed("helper_update_unverified")},
      {"silent", failed("helper_update_unreachable"), failed("helper_update_unverified")},
      {"not-newer", upToDate(), failed("helper_update_unverified")},
      {"no-entry", upToDate(), failed("helper_update_unverified")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(HelperUpdate::packageFile(kNewer));
    HelperUpdate updater(settings(c.mode));
    updater.check();
    EXPECT_EQ(updater.state(), c.afterCheck);
    updater.downloadAndInstall();
    EXPECT_EQ(updater.state(), c.afterInstall);
    EXPECT_FALSE(fs::exists(HelperUpdate::packageFile(kNewer)));
    if (c.afterCheck != available()) {
      EXPECT_FALSE(requested(c.mode, "velmora.deb"));
    }
  }
  EXPECT_FALSE(requested("plain-http", "velmora.deb"));
  EXPECT_EQ(openedArguments(0s), "");
}

// The hourly step: when it asks the feed, and when it opens the window (once per new version).
TEST_F(HelperUpdateTest, TheScheduledStepChecksDailyAndOpensTheWindowOncePerVersion) {
  struct Case {
    const char *name;
    std::optional<std::chrono::seconds> lastCheckAgo; // nothing: never checked
    std::optional<std::string> offeredBefore;
    bool checks;
    bool opens;
  };
  const Case cases[] = {
      {"never checked", std::nullopt, std::nullopt, true, true},
      {"22 hours ago", 22h, std::nullopt, false, false},
      {"exactly 23 hours ago", 23h, std::nullopt, false, false},
      {"23 hours and a second ago", 23h + 1s, std::nullopt, true, true},
      {"window already opened for this version", 24h, kNewer, true, false},
      {"window opened for an older version", 24h, "13.1.5", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(HelperSettings::file());
    // Whole seconds, so that the stored time and `now` differ by exactly the case's interval.
    const std::chrono::system_clock::time_point now =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (c.lastCheckAgo)
      HelperSettings::store("updateLastCheck",
                            std::chrono::duration<double>((now - *c.lastCheckAgo).time_since_epoch()).count());
    if (c.offeredBefore) HelperSettings::store("updateOfferedVersion", boost::json::string(*c.offeredBefore));

    HelperUpdate updater(settings("ok"));
    int opened = 0;
    updater.scheduledStep(now, [&] { ++opened; });
    EXPECT_EQ(updater.state(), c.checks ? available() : UpdateState{});
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    if (c.checks) {
      const auto stored = HelperSettings::value("updateLastCheck");
      ASSERT_TRUE(stored && stored->is_number());
      EXPECT_GE(stored->to_number<double>(), std::chrono::duration<double>(now.time_since_epoch()).count() - 1);
      EXPECT_EQ(HelperSettings::value("updateOfferedVersion"), boost::json::value(kNewer));
      // The next hour's step does nothing, whatever the feed says.
      updater.scheduledStep(now + 1h, [&] { ++opened; });
      EXPECT_EQ(opened, c.opens ? 1 : 0);
    }
  }
}

// The opener leads a session of its own, so that it does not end with the helper's terminal, and once it
// ends it is waited for rather than left a zombie.
TEST(PackageOpener, RunsTheOpenerInASessionOfItsOwnAndReapsIt) {
  TempDir folder("velmora-opener-test-");
  const fs::path report = folder / "report.txt";
  const fs::path opener =
      reportingScript(folder / "opener.sh", "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $1\"", report);

  ASSERT_TRUE(openDetached({opener.string()}, folder / "package.deb"));
  std::istringstream fields(readOnceWritten(report, kOpenerLimit));
  pid_t pid = 0, session = 0;
  std::string argument;
  ASSERT_TRUE(fields >> pid >> session >> argument);
  EXPECT_NE(session, ::getsid(0));
  EXPECT_EQ(argument, (folder / "package.deb").string());
  const fs::path process = "/proc/" + std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + kOpenerLimit;
  while (fs::exists(process) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(process)) << "the ended opener is still a process (a zombie nobody waited for)";
}

TEST(UpdateSettings, TheFeedAddressComesFromTheEnvironmentOrTheProduct) {
  {
    ScopedEnvironment feed("VELMORA_UPDATE_FEED", "https://127.0.0.1:9/feed.json");
    EXPECT_EQ(UpdateSettings::installed().feedURL, "https://127.0.0.1:9/feed.json");
  }
  ScopedEnvironment empty("VELMORA_UPDATE_FEED", "");
  EXPECT_EQ(UpdateSettings::installed().feedURL, UpdateSettings::kDefaultFeed);
}

} // namespace
