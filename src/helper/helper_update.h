#pragma once

#include "update_download.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the updater is doing; `text` is the version for `available` and the message for `failed`.
struct UpdateState {
  enum class Kind { idle, checking, upToDate, available, downloading, failed };
  Kind kind = Kind::idle;
  std::string text;

  bool operator==(const UpdateState &) const = default;
};

// Where the updater looks and what it trusts.
struct UpdateSettings {
  // The product's feed, used unless VELMORA_UPDATE_FEED names another.
  static constexpr const char *kDefaultFeed = "https://velmora.com.tr/download/version.json";

  std::string feedURL;
  std::string currentVersion;
  std::filesystem::path publicKey;             // PEM key the packages are signed with
  std::vector<std::string> opener{"xdg-open"}; // hands the verified package to the desktop's installer
  UpdateTransport transport;

  // This installation's settings: the feed of VELMORA_UPDATE_FEED or the default, the application
  // folder's version and update key (Resources/update-signing-key.pem), xdg-open.
  static UpdateSettings installed();
};

// Keeps the helper current: checks the feed about once a day, and when the user asks, downloads the
// announced .deb, checks its SHA-256 and its detached signature (package address + ".sig"), and only
// then hands it to the desktop's installer, where the user confirms. Nothing is installed silently.
// `check` and `downloadAndInstall` block while the network works: call them off the interface thread.
// The state may be read from any thread.
class HelperUpdate {
public:
  explicit HelperUpdate(UpdateSettings settings);

  // The process-wide updater with the installed settings, made on first use.
  static HelperUpdate &shared();

  UpdateState state() const;
  // Called, on the thread that made the change, after each change of state.
  void onChange(std::function<void(const UpdateState &)> observer);

  // One check of the feed; the result is in `state`.
  void check();
  // Downloads, verifies and opens the version a check announced; the result is in `state`.
  void downloadAndInstall();
  // The hourly step of the daily schedule: checks when the last check began more than 23 hours before
  // `now`, and calls `openWindow` when the check finds a version the window was not yet opened for.
  void scheduledStep(std::chrono::system_clock::time_point now, const std::function<void()> &openWindow);

  // The package file of `version` in the user's temporary folder.
  static std::filesystem::path packageFile(const std::string &version);

private:
  struct Download {
    std::string version;
    std::string url;
    std::string sha256;
  };
  void setState(UpdateState state);
  std::optional<Download> announcedDownload();
  UpdateState install(const Download &download);

  const UpdateSettings settings_;
  mutable std::mutex lock_;
  UpdateState state_;
  std::optional<std::string> packageURL_;
  std::string packageSHA256_;
  std::function<void(const UpdateState &)> observer_;
};
