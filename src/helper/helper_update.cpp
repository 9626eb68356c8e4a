/*
 * Looks in a feed for a newer package, downloads and verifies it, and hands it to an opener.
 * scheduledStep() runs check() when one is due; check() keeps the offer's address and digest and
 * announces the version as the state; downloadAndInstall() works from that announcement, so it
 * needs a check that ended in `available`. The state, the offer and the observer are guarded by
 * lock_, while downloads and file work run without it. The calls block until they are done and
 * report through setState().
 */
#include "helper_update.h"

#include "helper_bundle.h"
#include "helper_settings.h"
#include "package_opener.h"
#include "update_feed.h"
#include "update_verification.h"
#include "update_version.h"

#include "common/localized.h"
#include "common/user_paths.h"
#include "service/protocol_text.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
// This also bounds the memory a download takes, as fetchPackage() holds the whole body before
// writing it.
constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
// Not 24 hours: the hourly timer drifts, and a check a little early beats one skipped for a day.
constexpr std::chrono::seconds kCheckInterval = std::chrono::hours(23);
constexpr const char *kLastCheckKey = "updateLastCheck";
constexpr const char *kOfferedVersionKey = "updateOfferedVersion";
constexpr const char *kPublicKeyFile = "update-signing-key.pem";

// The message is localized here, once, and kept in the state as finished text.
UpdateState failed(std::string_view messageKey) { return {UpdateState::Kind::failed, localizedFormat(messageKey)}; }

// The version names the package file, so it must be a plain file-name part: a feed cannot steer the
// download out of the temporary folder.
bool isPlainVersion(std::string_view version) {
  // Written as explicit ranges, so the locale has no say. "1.2.0~rc1" passes; "1/2" fails on the
  // slash and "../x" already on its leading dot.
  const auto plain = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '_' || c == '+' || c == '~';
  };
  return !version.empty() && version.front() != '.' && std::all_of(version.begin(), version.end(), plain);
}

bool isHttps(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  return LocalHTTP::lowerAscii(url.substr(0, colon)) == "https";
}

// Downloads the package into `file`. The body (up to kMaxPackageBytes) lives only until it is on disk, not
// through the signature's download and the verification, which read the file.
bool fetchPackage(const std::string &url, const fs::path &file, const UpdateTransport &transport) {
  const std::optional<Bytes> package =
      UpdateDownload::fetch(url, kMaxPackageBytes, transport.downloadTimeout, transport);
  // False stands for a failed download and a failed write alike; install() shows the same message
  // for both.
  return package && UpdateDownload::store(file, *package);
}

double secondsSinceEpoch(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace

UpdateSettings UpdateSettings::installed() {
  UpdateSettings settings;
  const char *feed = std::getenv("VELMORA_UPDATE_FEED");
  // An empty variable counts as unset, so both lead to the default feed.
  settings.feedURL = feed && feed[0] != '\0' ? feed : kDefaultFeed;
  settings.currentVersion = HelperBundle::ownVersion().value_or("0");
  settings.publicKey = AppPaths::stringsBundle() / kPublicKeyFile;
  settings.transport.userAgent = "Velmora-Browser-Helper-Linux/" + settings.currentVersion;
  return settings;
}

HelperUpdate::HelperUpdate(UpdateSettings settings) : settings_(std::move(settings)) {}

HelperUpdate &HelperUpdate::shared() {
  static HelperUpdate updater(UpdateSettings::installed());
  return updater;
}

UpdateState HelperUpdate::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

void HelperUpdate::onChange(std::function<void(const UpdateState &)> observer) {
  std::lock_guard guard(lock_);
  observer_ = std::move(observer);
}

// The observer is copied under the lock and called after its release, so it may call state() or
// onChange() itself. It runs on the thread that changed the state.
void HelperUpdate::setState(UpdateState state) {
  std::function<void(const UpdateState &)> observer;
  {
    std::lock_guard guard(lock_);
    state_ = state;
    observer = observer_;
  }
  if (observer) observer(state);
}

// The version goes into the name unchecked, so callers pass one that isPlainVersion() accepted, as
// announcedDownload() ensures. The same version gives the same path again.
fs::path HelperUpdate::packageFile(const std::string &version) {
  return UserPaths::temporary() / ("Velmora-Browser-Helper-" + version + ".deb");
}

void HelperUpdate::check() {
  setState({UpdateState::Kind::checking, ""});
  // Stored before the answer: a feed that never answers is not asked again every hour.
  HelperSettings::store(kLastCheckKey, secondsSinceEpoch(std::chrono::system_clock::now()));

  const std::optional<Bytes> body =
      UpdateDownload::fetch(settings_.feedURL, kMaxFeedBytes, settings_.transport.feedTimeout, settings_.transport);
  // No answer and an unreadable feed end in the same message, while a readable feed without an
  // offer counts as up to date.
  if (!body) return setState(failed("helper_update_unreachable"));
  std::optional<UpdateOffer> offer;
  try {
    offer = UpdateFeed::read(std::string_view(reinterpret_cast<const char *>(body->data()), body->size()));
  } catch (const UpdateFeedError &) {
    return setState(failed("helper_update_unreachable"));
  }
  if (!offer) return setState({UpdateState::Kind::upToDate, ""});

  {
    // Stored before `available` is set, so whoever reacts to that state finds the address and
    // digest already in place. They are kept for an offer that is not newer too;
    // announcedDownload() goes by the state's kind.
    std::lock_guard guard(lock_);
    packageURL_ = offer->packageURL;
    packageSHA256_ = offer->packageSHA256;
  }
  if (isNewerVersion(offer->version, settings_.currentVersion))
    setState({UpdateState::Kind::available, offer->version});
  else
    setState({UpdateState::Kind::upToDate, ""});
}

// Copies version, address and digest under one lock, so a later check cannot change a download in
// progress. Nothing is answered unless an update is announced with an HTTPS address, a digest and
// a plain version.
std::optional<HelperUpdate::Download> HelperUpdate::announcedDownload() {
  std::lock_guard guard(lock_);
  if (state_.kind != UpdateState::Kind::available || !packageURL_ || !isHttps(*packageURL_) || packageSHA256_.empty() ||
      !isPlainVersion(state_.text))
    return std::nullopt;
  return Download{state_.text, *packageURL_, packageSHA256_};
}

void HelperUpdate::downloadAndInstall() {
  const std::optional<Download> download = announcedDownload();
  if (!download) return setState(failed("helper_update_unverified"));
  // This clears the version from the state, which is why the copy in `download` has to be taken
  // first.
  setState({UpdateState::Kind::downloading, ""});
  setState(install(*download));
}

// The order matters: the package must be on disk before verify() reads it, and the opener gets the
// file only after verify() has accepted it.
UpdateState HelperUpdate::install(const Download &download) {
  const UpdateTransport &transport = settings_.transport;
  const fs::path file = packageFile(download.version);
  if (!fetchPackage(download.url, file, transport)) return failed("helper_update_download_failed");

  // A missing signature leaves the package as unverified as a wrong one.
  const std::optional<Bytes> signature =
      UpdateDownload::fetch(download.url + ".sig", kMaxSignatureBytes, transport.downloadTimeout, transport);
  if (!signature || !UpdateVerification::verify(file, download.sha256, *signature, settings_.publicKey)) {
    // A rejected package is deleted so that nobody opens it by hand. The error code keeps a failed
    // deletion from throwing, and the result is "unverified" either way.
    std::error_code ignored;
    fs::remove(file, ignored);
    return failed("helper_update_unverified");
  }
  // The verified package stays: the user can open it by hand when no installer could be started for it.
  if (!openDetached(settings_.opener, file)) return failed("helper_update_download_failed");
  // Back to `available` with the same version, as the start of the installer does not show that it
  // finished; the stored offer still serves another try.
  return {UpdateState::Kind::available, download.version};
}

void HelperUpdate::scheduledStep(std::chrono::system_clock::time_point now, const std::function<void()> &openWindow) {
  // A missing or non-numeric time counts as never checked. A check 22 hours ago ends the step
  // here, one 24 hours ago lets it go on.
  if (const auto last = HelperSettings::value(kLastCheckKey); last && last->is_number()) {
    const auto since = std::chrono::duration<double>(secondsSinceEpoch(now) - last->to_number<double>());
    if (since <= kCheckInterval) return;
  }
  check();
  // check() returns nothing, so its outcome is read back from the state.
  const UpdateState result = state();
  if (result.kind != UpdateState::Kind::available) return;
  const auto offered = HelperSettings::value(kOfferedVersionKey);
  // Each version opens the window once in a row: after "2.1.0" was offered, finding it again stays
  // quiet, and "2.2.0" opens the window.
  if (offered && offered->is_string() && offered->get_string() == result.text) return;
  HelperSettings::store(kOfferedVersionKey, boost::json::string(result.text));
  if (openWindow) openWindow();
}
