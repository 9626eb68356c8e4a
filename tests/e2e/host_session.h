#pragma once

#include "native_messaging_client.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

// The built host started as a browser starts it, with a private home, settings and state folder.
class HostSession {
public:
  struct Options {
    std::string language;                           // written to the user's language file when not empty
    std::string cardSerial;                         // written to the user's card choice when not empty
    std::map<std::string, std::string> environment; // more variables for the host
  };

  // `language`, when not empty, is written to the user's language file before the host starts.
  explicit HostSession(const std::string &language = "");
  explicit HostSession(const Options &options);

  NativeMessagingClient &client() { return *client_; }
  const std::filesystem::path &home() const { return home_.path(); }
  // The host's temporary folder, where its signing jobs keep their working folders.
  std::filesystem::path temporary() const { return home_ / "tmp"; }
  std::filesystem::path journalFile() const;

  // Sends `request` and returns the parsed reply; fails the test when none comes.
  boost::json::object exchange(const boost::json::object &request);

private:
  TempDir home_;
  std::unique_ptr<NativeMessagingClient> client_;
};

// The lines of a journal file, each without its time field.
std::vector<std::string> journalEntries(const std::filesystem::path &file);
