/*
 * Keeps a host process alive: a loop checks the port each period and launches a child when nothing
 * answers. The loop, the child's exit callback and outside callers share child_ and record_ under
 * mutex_. Old children are destroyed and the observer is called only after that lock is released,
 * since both can lead back to code that takes it.
 */
#include "helper_service.h"

#include "health_probe.h"
#include "helper_bundle.h"
#include "port_holder.h"
#include "service_log.h"

#include "common/child_process.h"
#include "service/service_settings.h"

#include <cstdlib>
#include <system_error>

namespace {

// The host removes its working folders on SIGTERM; one that has not ended after this is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

} // namespace

HelperService::Settings HelperService::Settings::ofThisProgram() {
  Settings settings;
  if (const auto app = HelperBundle::ownApp()) settings.host = HelperBundle::hostProgram(*app);
  // getenv answers null for an unset variable, and a string_view must not be built from null,
  // hence the detour through an optional.
  const char *port = std::getenv(Serve::kPortVariable);
  settings.port = Serve::parsePort(port ? std::optional<std::string_view>(port) : std::nullopt);
  settings.log = ServiceLog::defaultPath();
  return settings;
}

HelperService::HelperService(Settings settings) : settings_(std::move(settings)) {}

HelperService::~HelperService() { shutDown(); }

HelperService &HelperService::shared() {
  static HelperService service(Settings::ofThisProgram());
  return service;
}

void HelperService::start() { loop_.startPeriodic(settings_.period); }

void HelperService::stop() {
  std::unique_ptr<HostChild> stopped; // destroyed after the lock is released: its reaper takes the lock
  std::lock_guard lock(mutex_);
  if (child_) child_->terminate(kStopGrace);
  // Leaves child_ empty, so the next launch() has no old child to consider.
  stopped = std::move(child_);
}

void HelperService::shutDown() {
  // The loop must halt first: a check running after stop() would find the port silent and start a
  // new host.
  loop_.halt();
  stop();
}

void HelperService::restart() {
  stop();
  // Without this the new host would wait for the next periodic check, up to 10 seconds with the
  // default period.
  loop_.runSoon();
}

ServiceState HelperService::measure() const { return HealthProbe::measure(settings_.port); }

std::optional<std::string> HelperService::portHolder() const { return PortHolder::find(settings_.port); }

std::optional<CardStatus> HelperService::cardStatus() const { return CardProbe::ask(settings_.port); }

void HelperService::log(std::string_view line) const { ServiceLog::append(settings_.log, line); }

SupervisorRecord HelperService::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::optional<pid_t> HelperService::childPid() const {
  std::lock_guard lock(mutex_);
  // A child that ended by itself stays in child_ until the next launch() or stop(), so the pointer
  // alone does not prove that it runs.
  if (child_ && child_->running()) return child_->pid();
  return std::nullopt;
}

// Runs on the loop's thread only: the child's parent-death signal follows the thread that started it.
void HelperService::check() {
  // Any other state means that something already answers on the port, so no second host is started
  // beside it.
  if (measure() == ServiceState::stopped) launch();
}

void HelperService::launch() {
  {
    std::unique_ptr<HostChild> ended; // destroyed after the lock is released: its reaper takes the lock
    std::lock_guard lock(mutex_);
    // A child that runs but does not answer yet, for example while starting, is not doubled.
    if (child_ && child_->running()) return;
    if (!HelperBundle::isExecutableFile(settings_.host)) return;
    const SocketFd errors = ServiceLog::open(settings_.log);
    // Emptied before the new child is made: if that throws, child_ stays null and a later check
    // tries again.
    ended = std::move(child_);
    try {
      child_ = std::make_unique<HostChild>(HostChild::Launch{
          .program = settings_.host,
          .arguments = {"--serve"},
          .environment = environmentWith({{Serve::kPortVariable, std::to_string(settings_.port)}}),
          .standardError = errors.get(),
          .onExit = [this](int status) { childEnded(status); },
      });
      record_.launchError.reset();
    } catch (const std::system_error &error) {
      record_.launchError = error.code().message();
      log("host not started: " + *record_.launchError);
    }
  }
  // Outside the lock's scope, so the observer may call record() or childPid() without deadlocking
  // on the mutex.
  changed();
}

void HelperService::childEnded(int status) {
  {
    // The lock covers only the record; logging and the observer follow after its release.
    std::lock_guard lock(mutex_);
    record_.exitStatus = status;
  }
  log("host exited: " + std::to_string(status));
  changed();
}

void HelperService::changed() const {
  if (observer_) observer_();
}
