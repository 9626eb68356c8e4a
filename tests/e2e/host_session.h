#pragma once

#include "native_messaging_client.h"
#include "support/temp_dir.h"

#include "common/child_process.h"

#include <boost/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a host process is started with besides its private folders.
struct HostOptions {
  std::string language{};                           // written to the user's language file when not empty
  std::string cardSerial{};                         // written to the user's card choice when not empty
  std::map<std::string, std::string> environment{}; // more variables for the host
};

// A private home, settings, state and temporary folder for one host process, removed afterwards.
class HostHome {
public:
  explicit HostHome(const HostOptions &options);

  // The built host with `arguments`, its environment pointing into this home.
  ChildProcess::Options program(const std::vector<std::string> &arguments) const;

  const std::filesystem::path &path() const { return dir_.path(); }
  // The host's temporary folder, where its signing jobs keep their working folders.
  std::filesystem::path temporary() const { return dir_ / "tmp"; }
  std::filesystem::path journalFile() const;
  // The user's settings folder ($XDG_CONFIG_HOME).
  std::filesystem::path settings() const { return dir_ / "config"; }

private:
  TempDir dir_;
  std::map<std::string, std::string> environment_;
};

// The built host started as a browser starts it, with a private home, settings and state folder.
class HostSession {
public:
  using Options = HostOptions;

  // `language`, when not empty, is written to the user's language file before the host starts.
  explicit HostSession(const std::string &language = "");
  explicit HostSession(const Options &options);

  NativeMessagingClient &client() { return *client_; }
  const std::filesystem::path &home() const { return home_.path(); }
  std::filesystem::path temporary() const { return home_.temporary(); }
  std::filesystem::path journalFile() const { return home_.journalFile(); }

  // Sends `request` and returns the parsed reply; fails the test when none comes.
  boost::json::object exchange(const boost::json::object &request);

private:
  HostHome home_;
  std::unique_ptr<NativeMessagingClient> client_;
};

// The lines of a journal file, each without its time field.
std::vector<std::string> journalEntries(const std::filesystem::path &file);
