#pragma once

#include "helper_update.h"
#include "status_probes.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The state behind the tray menu and the main window: who answers on the service port, the login item,
// the browser extensions, the card the running service sees, and short messages for the user. Plain
// C++ without a display: the caller's timer drives `refresh` every few seconds, and the slow probes can
// run on another thread between `startRefresh` and `publish`. All members except `probe` belong to one
// thread (the interface's).
class HelperModel {
public:
  using Clock = std::chrono::steady_clock;

  // How often the window's timer refreshes the model.
  static constexpr std::chrono::milliseconds kRefreshInterval{3000};
  // The card is asked for at most this often: the service talks to the card driver for it.
  static constexpr std::chrono::milliseconds kCardInterval{10000};
  // After a restart the model looks again once the new host had time to bind its port.
  static constexpr std::chrono::milliseconds kRestartSettle{1500};

  // What one refresh decided before probing.
  struct Plan {
    bool cardDue = false;
  };

  // What the probes of one refresh found.
  struct Snapshot {
    ServiceState state = ServiceState::stopped;
    std::vector<BrowserExtensionState> extensions;
    std::optional<std::string> problem;
    std::optional<CardStatus> card; // asked only when the plan made it due and the helper's own service answers
    bool cardAsked = false;
  };

  // Which published properties one refresh or action changed, so a view redraws only those.
  struct Changes {
    bool state = false;
    bool extensions = false;
    bool problem = false;
    bool card = false;
    bool loginItem = false;
    bool any() const { return state || extensions || problem || card || loginItem; }
  };

  // Reads the login item once, as the initial value. The probes are kept for the model's lifetime.
  explicit HelperModel(StatusProbes probes);

  // The first, quick half of a refresh: the login item, and whether the card is due (marking it asked).
  Plan startRefresh(Clock::time_point now = Clock::now());
  // The slow half: measures the service, the extensions, the problem text and, when due, the card.
  // Safe on any thread; touches nothing but the probes.
  static Snapshot probe(const StatusProbes &probes, Plan plan);
  // The last half, on the model's thread: publishes what was found. When refreshes overlap, the last
  // one to publish wins.
  Changes publish(Snapshot snapshot);
  // All three halves on the calling thread.
  Changes refresh(Clock::time_point now = Clock::now());

  // The explanation of a service problem for `state`, or nothing when there is none to show.
  static std::optional<std::string> problem(ServiceState state, const StatusProbes &probes);

  // "Service: <short state>", the first line of the menu and the tray's tooltip.
  std::string statusLine() const;

  // The service state as a sentence, for the window.
  std::string serviceText() const;
  // The update row's text; nothing while no check has run.
  std::optional<std::string> updateText() const;
  // The browser's name as the menu and the window show it.
  static std::string_view displayName(HelperBrowser browser);
  // The product's help page in the language of the interface (Turkish, otherwise English).
  static std::string helpURL();

  // Restarts the supervised host and confirms it; the caller refreshes again after kRestartSettle.
  void restartService();
  // Switches the login item and reads its status back; a failure is kept in `lastError`.
  void setLoginItem(bool on);
  void setAskUninstall(bool ask) { askUninstall_ = ask; }
  // Shows the update checker's state; false when it did not change.
  bool setUpdate(UpdateState update);

  const StatusProbes &probes() const { return probes_; }
  ServiceState state() const { return state_; }
  bool loginItem() const { return loginItem_; }
  const std::optional<std::string> &lastError() const { return lastError_; }
  const std::optional<std::string> &notice() const { return notice_; }
  bool askUninstall() const { return askUninstall_; }
  const std::vector<BrowserExtensionState> &extensions() const { return extensions_; }
  const std::optional<std::string> &serviceProblem() const { return serviceProblem_; }
  const std::optional<CardStatus> &card() const { return card_; }
  const UpdateState &update() const { return update_; }
  // True when at least one listed browser lacks the extension.
  bool extensionMissing() const;

private:
  StatusProbes probes_;
  ServiceState state_ = ServiceState::stopped;
  bool loginItem_ = false;
  std::optional<std::string> lastError_;
  std::optional<std::string> notice_;
  bool askUninstall_ = false;
  std::vector<BrowserExtensionState> extensions_;
  std::optional<std::string> serviceProblem_;
  std::optional<CardStatus> card_;
  UpdateState update_;
  std::optional<Clock::time_point> lastCardCheck_; // nothing until the card was first asked for
};
