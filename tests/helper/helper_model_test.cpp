// The status model without a display: against the real supervised host, a foreign listener on the
// service port, SoftHSM2 tokens served by p11-kit, and the real autostart entry; the model's own rules
// (the problem texts, how often the card is asked) with recorded probe answers.
#include "helper/helper_model.h"

#include "common/localized.h"
#include "supervised_host.h"
#include "support/foreign_listener.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Refreshes until the model shows `state`, as the window's timer would; false after `limit`.
bool refreshUntil(HelperModel &model, ServiceState state, std::chrono::seconds limit = 20s) {
  return waitFor(
      [&] {
        model.refresh();
        return model.state() == state;
      },
      limit);
}

class HelperModelWithService : public ::testing::Test {
protected:
  static void SetUpTestSuite() { SoftHsmStore::shared(); }

  void SetUp() override {
    // The supervised host inherits the driver and a PC/SC socket nobody serves.
    setenv("TESMER_PKCS11_LIB", P11KitServer::clientModulePath().c_str(), 1);
  }

  SoftHsmCopy tokens_;
  TempDir dir_;
  HelperService::Settings settings_ = testSettings(dir_);
};

TEST_F(HelperModelWithService, StatesOfThePortFollowWhoAnswers) {
  HelperService service(settings_);
  HelperModel model(StatusProbes::of(service));

  // Nothing listens and the supervisor has not started anything: stopped, without a problem.
  model.refresh();
  EXPECT_EQ(model.state(), ServiceState::stopped);
  EXPECT_EQ(model.serviceProblem(), std::nullopt);
  EXPECT_EQ(model.statusLine(),
            localizedFormat("helper_menu_status_format", {localizedFormat("helper_service_stopped")}));

  {
    // A foreign server on the port: "other", and the problem names the program lsof finds there.
    const ForeignListener foreign(settings_.port, 200, R"({"product":"Someone else"})", dir_ / "foreign.log");
    const HelperModel::Changes changes = model.refresh();
    EXPECT_TRUE(changes.state);
    EXPECT_EQ(model.state(), ServiceState::other);
    EXPECT_EQ(model.serviceProblem(), localizedFormat("helper_problem_port_named", {"python3"}));
    EXPECT_EQ(model.statusLine(),
              localizedFormat("helper_menu_status_format", {localizedFormat("helper_menu_state_other")}));
  }

  // The supervised host: "helper", no problem; when it is stopped, stopped again with no problem
  // (the helper's own SIGTERM is not a failure).
  P11KitServer cards({"Signer RSA"});
  service.start();
  ASSERT_TRUE(refreshUntil(model, ServiceState::helper)) << readFile(settings_.log);
  EXPECT_EQ(model.serviceProblem(), std::nullopt);
  EXPECT_EQ(model.serviceText(), localizedFormat("helper_service_running"));
  service.stop();
  model.refresh();
  EXPECT_EQ(model.state(), ServiceState::stopped);
  EXPECT_EQ(service.record().exitStatus, 15);
  EXPECT_EQ(model.serviceProblem(), std::nullopt);
}

TEST_F(HelperModelWithService, CardIsAskedOnlyWhileTheHelpersServiceAnswersAndAtMostEveryTenSeconds) {
  HelperService service(settings_);
  StatusProbes probes = StatusProbes::of(service);
  int cardQueries = 0;
  probes.cardStatus = [&service, &cardQueries] {
    ++cardQueries;
    return service.cardStatus();
  };
  HelperModel model(probes);

  P11KitServer cards({"Signer RSA"});
  const auto start = std::chrono::steady_clock::now();
  model.refresh(start);
  EXPECT_EQ(cardQueries, 0) << "asked while nothing answers";
  EXPECT_EQ(model.card(), std::nullopt);

  service.start();
  // Refreshed at the start time, however long the host takes to answer, so that no card query falls
  // due while waiting.
  ASSERT_TRUE(waitFor(
      [&] {
        model.refresh(start);
        return model.state() == ServiceState::helper;
      },
      20s))
      << readFile(settings_.log);
  // The first refresh marked the card as asked although nothing answered; it is due again 10 s later.
  const int before = cardQueries;
  model.refresh(start + 9s);
  EXPECT_EQ(cardQueries, before);
  model.refresh(start + 10s);
  EXPECT_EQ(cardQueries, before + 1);
  EXPECT_EQ(model.card(), (CardStatus{true, "Ayşe Yılmaz Test RSA"}));
  // Between two queries the card stays as it was.
  EXPECT_FALSE(model.refresh(start + 13s).card);
  EXPECT_EQ(cardQueries, before + 1);
  EXPECT_EQ(model.card(), (CardStatus{true, "Ayşe Yılmaz Test RSA"}));

  // The service goes away: the card disappears at the next refresh, without asking.
  service.stop();
  EXPECT_TRUE(model.refresh(start + 14s).card);
  EXPECT_EQ(model.card(), std::nullopt);
  EXPECT_EQ(cardQueries, before + 1);
}

TEST_F(HelperModelWithService, NoCardShowsTheServicesReason) {
  // SoftHSM2 with no token of its own: only its uninitialised slot, where no card is.
  writeFile(dir_ / "softhsm2.conf", "directories.tokendir = " + (dir_ / "tokens").string() + "\n");
  std::filesystem::create_directories(dir_ / "tokens");
  setenv("SOFTHSM2_CONF", (dir_ / "softhsm2.conf").c_str(), 1);
  setenv("TESMER_PKCS11_LIB", SoftHsmStore::modulePath().c_str(), 1);
  HelperService service(settings_);
  HelperModel model(StatusProbes::of(service));
  service.start();
  ASSERT_TRUE(refreshUntil(model, ServiceState::helper)) << readFile(settings_.log);
  // Later than any refresh so far, so the card is due.
  model.refresh(std::chrono::steady_clock::now() + 1min);
  ASSERT_TRUE(model.card().has_value());
  EXPECT_FALSE(model.card()->ready);
  // The host's own reason, as it comes: the driver it loaded sees no card (the drivers it tried vary
  // by machine, so only the sentence's beginning is compared).
  const std::string seesNoCard = localizedFormat("core_pkcs11_no_token_seen");
  EXPECT_TRUE(model.card()->text.starts_with(seesNoCard.substr(0, seesNoCard.find("%@")))) << model.card()->text;
}

TEST_F(HelperModelWithService, RestartConfirmsAndTheServiceComesBack) {
  HelperService service(settings_);
  HelperModel model(StatusProbes::of(service));
  P11KitServer cards({"Signer RSA"});
  service.start();
  ASSERT_TRUE(refreshUntil(model, ServiceState::helper)) << readFile(settings_.log);
  const auto first = service.childPid();
  model.restartService();
  EXPECT_EQ(model.notice(), localizedFormat("helper_restarted"));
  EXPECT_EQ(model.lastError(), std::nullopt);
  std::this_thread::sleep_for(HelperModel::kRestartSettle);
  ASSERT_TRUE(refreshUntil(model, ServiceState::helper)) << readFile(settings_.log);
  EXPECT_NE(service.childPid(), first);
}

TEST(HelperModelLoginItem, SwitchingWritesTheAutostartEntryAndAFailureIsShown) {
  HelperService service(HelperService::Settings{});
  HelperModel model(StatusProbes::of(service));
  EXPECT_FALSE(model.loginItem());
  model.setLoginItem(true);
  EXPECT_TRUE(model.loginItem());
  EXPECT_EQ(model.lastError(), std::nullopt);
  model.setLoginItem(false);
  EXPECT_FALSE(model.loginItem());

  // An autostart folder that is a file cannot take the entry.
  const std::filesystem::path autostart = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";
  std::filesystem::remove_all(autostart);
  writeFile(autostart, "not a folder");
  model.setLoginItem(true);
  EXPECT_FALSE(model.loginItem());
  EXPECT_EQ(model.lastError(), localizedFormat("helper_startup_failed"));
  std::filesystem::remove(autostart);
  model.setLoginItem(true);
  EXPECT_EQ(model.lastError(), std::nullopt);
  model.setLoginItem(false);
}

// Probe answers recorded as data, for the rules that only depend on them.
struct Recorded {
  ServiceState state = ServiceState::stopped;
  std::optional<std::string> holder{};
  SupervisorRecord supervisor{};
  std::vector<BrowserExtensionState> extensions{};
};

StatusProbes recordedProbes(const Recorded &recorded) {
  return {
      .measure = [&recorded] { return recorded.state; },
      .extensions = [&recorded] { return recorded.extensions; },
      .portHolder = [&recorded] { return recorded.holder; },
      .cardStatus = [] { return std::optional<CardStatus>(); },
      .supervisor = [&recorded] { return recorded.supervisor; },
      .loginItemEnabled = [] { return false; },
      .setLoginItem = [](bool) { return true; },
      .restartService = [] {},
  };
}

// A state with what the supervisor recorded about its last child.
Recorded recordedWith(ServiceState state, std::optional<int> exit, std::optional<std::string> launchError = {},
                      std::optional<std::string> holder = {}) {
  Recorded recorded;
  recorded.state = state;
  recorded.supervisor.exitStatus = exit;
  recorded.supervisor.launchError = std::move(launchError);
  recorded.holder = std::move(holder);
  return recorded;
}

TEST(HelperModelRules, ProblemTextFollowsTheStateAndWhatTheSupervisorRecorded) {
  const auto stopped = ServiceState::stopped;
  struct Case {
    const char *name;
    Recorded recorded;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"port holder named", recordedWith(ServiceState::other, {}, {}, "nginx"),
       localizedFormat("helper_problem_port_named", {"nginx"})},
      {"port holder unknown", recordedWith(ServiceState::other, {}), localizedFormat("helper_problem_port_unnamed")},
      {"launch failed", recordedWith(stopped, 1, "Permission denied"),
       localizedFormat("helper_problem_launch_failed", {"Permission denied"})},
      {"never started", recordedWith(stopped, {}), std::nullopt},
      {"clean exit", recordedWith(stopped, 0), std::nullopt},
      {"ended by the helper", recordedWith(stopped, 15), std::nullopt},
      {"port unusable", recordedWith(stopped, 3), localizedFormat("helper_problem_port_unnamed")},
      {"crashed", recordedWith(stopped, 11), localizedFormat("helper_problem_exit", {"11"})},
      {"helper with an old exit", recordedWith(ServiceState::helper, 1, "e", "x"), std::nullopt},
      {"another app", recordedWith(ServiceState::app, 1, "e", "x"), std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(HelperModel::problem(c.recorded.state, recordedProbes(c.recorded)), c.problem) << c.name;
  }
}

TEST(HelperModelRules, UnchangedExtensionsAreNotPublishedAgain) {
  Recorded recorded;
  recorded.extensions = {{HelperBrowser::firefox, true}, {HelperBrowser::chrome, false}};
  HelperModel model(recordedProbes(recorded));
  EXPECT_TRUE(model.refresh().extensions);
  EXPECT_TRUE(model.extensionMissing());
  EXPECT_FALSE(model.refresh().any());
  recorded.extensions[1].installed = true;
  EXPECT_TRUE(model.refresh().extensions);
  EXPECT_FALSE(model.extensionMissing());
}

TEST(HelperModelRules, UpdateRowTextFollowsTheUpdaterState) {
  HelperModel model(recordedProbes(Recorded{}));
  struct Case {
    UpdateState update;
    std::optional<std::string> text;
  } cases[] = {
      {{UpdateState::Kind::idle, ""}, std::nullopt},
      {{UpdateState::Kind::checking, ""}, localizedFormat("helper_update_checking")},
      {{UpdateState::Kind::upToDate, ""}, localizedFormat("helper_update_current")},
      {{UpdateState::Kind::available, "13.2"}, localizedFormat("helper_update_available_format", {"13.2"})},
      {{UpdateState::Kind::downloading, "13.2"}, localizedFormat("helper_update_downloading")},
      {{UpdateState::Kind::failed, "server gone"}, "server gone"},
  };
  for (const Case &c : cases) {
    model.setUpdate(c.update);
    EXPECT_EQ(model.updateText(), c.text) << static_cast<int>(c.update.kind);
  }
  EXPECT_FALSE(model.setUpdate(cases[5].update)) << "the same state again is no change";
}

} // namespace
