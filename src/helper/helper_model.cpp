/*
 * Turns what the probes find into the fields the views read, and reports which of them changed. A
 * refresh runs startRefresh, probe and publish in that order: the first reads the login item and
 * marks the card query, the second works from the probes alone and carries its findings in a
 * Snapshot, the third compares these with the stored fields. Problem texts are localized when
 * probed and stored finished, while the status and service texts are built from the state at each
 * call.
 */
#include "helper_model.h"

#include "common/localized.h"

#include <algorithm>
#include <utility>

namespace {

// The product's web site, which holds the help pages.
constexpr std::string_view kWebSite = "https://velmora.com.tr";

// The supervisor ends its own child with SIGTERM; an exit with that status is not a problem.
constexpr int kStatusTerminated = 15;
// The host's exit status when it cannot bind the service port.
constexpr int kStatusPortUnavailable = 3;

// A launch error comes first, because a failed start leaves the exit status of an earlier child in
// the record. With no launch error, no status, 0 and 15 show nothing, 3 gives the port text, and 1
// gives the general exit text with "1" in it.
std::optional<std::string> stoppedProblem(const SupervisorRecord &record) {
  if (record.launchError) return localizedFormat("helper_problem_launch_failed", {*record.launchError});
  if (!record.exitStatus || *record.exitStatus == 0 || *record.exitStatus == kStatusTerminated) return std::nullopt;
  if (*record.exitStatus == kStatusPortUnavailable) return localizedFormat("helper_problem_port_unnamed");
  return localizedFormat("helper_problem_exit", {std::to_string(*record.exitStatus)});
}

// The result is the change flag that publish() and setUpdate() pass on. Both arguments must have
// exactly the same type for T to be deduced, so an empty card is passed as a typed optional and
// not as nullopt.
template <typename T> bool assign(T &field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

} // namespace

// The login item is read through the member, as the parameter has been moved from by then. This
// relies on probes_ being declared before loginItem_ in the class.
HelperModel::HelperModel(StatusProbes probes) : probes_(std::move(probes)), loginItem_(probes_.loginItemEnabled()) {}

HelperModel::Plan HelperModel::startRefresh(Clock::time_point now) {
  loginItem_ = probes_.loginItemEnabled();
  Plan plan;
  // The first refresh is due because no time is stored yet. With a refresh every 3 seconds and a
  // 10 second interval, the card is asked for at 0, 12 and 24 seconds: at 9 it is still too early.
  plan.cardDue = !lastCardCheck_ || now - *lastCardCheck_ >= kCardInterval;
  // Marked when the query is planned, not when it is answered, so an overlapping refresh does not
  // plan a second one.
  if (plan.cardDue) lastCardCheck_ = now;
  return plan;
}

HelperModel::Snapshot HelperModel::probe(const StatusProbes &probes, Plan plan) {
  Snapshot snapshot;
  snapshot.state = probes.measure();
  snapshot.extensions = probes.extensions();
  snapshot.problem = problem(snapshot.state, probes);
  // cardAsked tells "asked, and nothing came back" from "not asked": publish() overwrites the
  // stored card in the first case and keeps it in the second.
  if (snapshot.state == ServiceState::helper && plan.cardDue) {
    snapshot.card = probes.cardStatus();
    snapshot.cardAsked = true;
  }
  return snapshot;
}

HelperModel::Changes HelperModel::publish(Snapshot snapshot) {
  Changes changes;
  changes.state = assign(state_, snapshot.state);
  // An unchanged list is not published again, so the views do not redraw it.
  changes.extensions = assign(extensions_, std::move(snapshot.extensions));
  changes.problem = assign(serviceProblem_, std::move(snapshot.problem));
  // The card is only known while the helper's own service answers; between two card queries the
  // last answer stays.
  if (snapshot.state != ServiceState::helper)
    changes.card = assign(card_, std::optional<CardStatus>());
  else if (snapshot.cardAsked)
    changes.card = assign(card_, std::move(snapshot.card));
  return changes;
}

HelperModel::Changes HelperModel::refresh(Clock::time_point now) {
  // startRefresh() overwrites loginItem_, so the old value has to be taken before it runs;
  // publish() does not set the loginItem flag.
  const bool loginBefore = loginItem_;
  Changes changes = publish(probe(probes_, startRefresh(now)));
  changes.loginItem = loginItem_ != loginBefore;
  return changes;
}

// The port's holder is looked up only when something else answers there. The switch has no
// default, so a compiler can warn when a new state is added without a case.
std::optional<std::string> HelperModel::problem(ServiceState state, const StatusProbes &probes) {
  switch (state) {
  case ServiceState::other:
    if (const auto holder = probes.portHolder()) return localizedFormat("helper_problem_port_named", {*holder});
    return localizedFormat("helper_problem_port_unnamed");
  case ServiceState::stopped: return stoppedProblem(probes.supervisor());
  case ServiceState::helper:
  case ServiceState::app: break;
  }
  return std::nullopt;
}

std::string HelperModel::statusLine() const {
  return localizedFormat("helper_menu_status_format", {localizedFormat(shortTextKey(state_))});
}

std::string HelperModel::serviceText() const { return localizedFormat(textKey(state_)); }

// For an available update the text field holds the version and goes into a format; for a failed
// one it holds a finished message and is shown as it is.
std::optional<std::string> HelperModel::updateText() const {
  switch (update_.kind) {
  case UpdateState::Kind::idle: return std::nullopt;
  case UpdateState::Kind::checking: return localizedFormat("helper_update_checking");
  case UpdateState::Kind::upToDate: return localizedFormat("helper_update_current");
  case UpdateState::Kind::available: return localizedFormat("helper_update_available_format", {update_.text});
  case UpdateState::Kind::downloading: return localizedFormat("helper_update_downloading");
  case UpdateState::Kind::failed: return update_.text;
  }
  return std::nullopt;
}

std::string_view HelperModel::displayName(HelperBrowser browser) {
  switch (browser) {
  case HelperBrowser::chrome: return "Google Chrome";
  case HelperBrowser::edge: return "Microsoft Edge";
  case HelperBrowser::firefox: return "Firefox";
  case HelperBrowser::opera: return "Opera";
  }
  return "";
}

std::string HelperModel::helpURL() {
  // Any code other than "tr" leads to the English page, so an interface in "de" opens the one
  // under "en".
  const std::string_view language = AppLanguage::resolved().code == "tr" ? "tr" : "en";
  return std::string(kWebSite) + "/" + std::string(language) + "/browser-helper.html";
}

bool HelperModel::setUpdate(UpdateState update) { return assign(update_, std::move(update)); }

void HelperModel::restartService() {
  probes_.restartService();
  lastError_.reset();
  notice_ = localizedFormat("helper_restarted");
}

// The status is read back after success and failure alike, so the switch shows the real setting
// and not the requested one.
void HelperModel::setLoginItem(bool on) {
  if (probes_.setLoginItem(on))
    lastError_.reset();
  else
    lastError_ = localizedFormat("helper_startup_failed");
  loginItem_ = probes_.loginItemEnabled();
}

// An empty list gives false, so nothing counts as missing before the first publish().
bool HelperModel::extensionMissing() const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [](const BrowserExtensionState &extension) { return !extension.installed; });
}
