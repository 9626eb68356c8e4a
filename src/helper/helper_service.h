#pragma once

#include "card_status.h"
#include "host_child.h"
#include "service_state.h"
#include "supervision_loop.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What the supervisor recorded about the last child it started.
struct SupervisorRecord {
  std::optional<int> exitStatus;          // end status of the last child that ended (signal number if killed)
  std::optional<std::string> launchError; // why the last start failed; cleared by a successful start
};

// Keeps one `TesmerSignerHost --serve` running as the helper's child, so that web pages and the
// extension always find the loopback service: every period it asks who answers on the port and
// starts the host when nothing does. It ends the child when told to stop and when it goes itself; the
// child also dies with the helper when the helper is killed. A host that cannot use the port (exit
// status 3) is started again at each period while the port does not answer.
class HelperService {
public:
  struct Settings {
    std::filesystem::path host;              // started when it is an executable file
    std::uint16_t port = 5050;               // checked, and passed to the host as VELMORA_HELPER_PORT
    std::filesystem::path log;               // the service log, also the host's standard error
    std::chrono::milliseconds period{10000}; // between two supervision checks

    // The host inside the running program's application folder (none outside one), the port of
    // VELMORA_HELPER_PORT as the host reads it, the log in the user's log folder.
    static Settings ofThisProgram();
  };

  explicit HelperService(Settings settings);
  // Ends supervision and the child.
  ~HelperService();
  HelperService(const HelperService &) = delete;
  HelperService &operator=(const HelperService &) = delete;

  // The helper's supervisor, made on first use with Settings::ofThisProgram().
  static HelperService &shared();

  // Starts supervision: a check at once, then one every period; calling it again does nothing.
  void start();
  // Ends the child, if it runs, and waits for it (SIGTERM; SIGKILL if it has not ended in 5 seconds).
  // Supervision goes on.
  void stop();
  // stop(), then one check-and-start in the background at once.
  void restart();
  // Ends supervision for good, then the child: no later check can start a host again. For the
  // helper's end (quit, uninstall), when shutting down may still take a while.
  void shutDown();

  // Who answers GET /api/health on the port; at most about 2 seconds.
  ServiceState measure() const;
  // The command name of the process listening on the port; nothing when it cannot be found.
  std::optional<std::string> portHolder() const;
  // The card the running service reports; at most about 9 seconds.
  std::optional<CardStatus> cardStatus() const;
  // Appends one line to the service log; never fails.
  void log(std::string_view line) const;

  SupervisorRecord record() const;
  // The running child's process id; nothing when no child runs.
  std::optional<pid_t> childPid() const;
  // Called on a supervisor thread after a child started, failed to start or ended, so that a view can
  // look again at once. Set before start().
  void onChildChange(std::function<void()> observer) { observer_ = std::move(observer); }

private:
  void check();
  void launch();
  void childEnded(int status);
  void changed() const;

  const Settings settings_;
  std::function<void()> observer_;
  mutable std::mutex mutex_; // guards child_ and record_
  std::unique_ptr<HostChild> child_;
  SupervisorRecord record_;
  SupervisionLoop loop_{[this] { check(); }};
};
