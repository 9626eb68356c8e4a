/*
 * Prepares a private home for one host process and talks to that process over native messaging.
 * HostHome writes the settings files and builds the environment, HostSession then starts its
 * client from them, and each exchange() is one request followed by one reply. The journal is read
 * from the state folder that the environment points to.
 */
#include "host_session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
HostSession::Options withLanguage(const std::string &language) {
  HostSession::Options options;
  options.language = language;
  return options;
}
} // namespace

HostHome::HostHome(const HostOptions &options) : dir_("velmora-e2e-") {
  const auto product = settings() / "Velmora";
  if (!options.language.empty()) writeFile(product / "language.txt", options.language);
  if (!options.cardSerial.empty()) writeFile(product / "secili-kart.txt", options.cardSerial);
  std::filesystem::create_directories(temporary());
  environment_ = {{"HOME", dir_.path().string()},
                  {"XDG_CONFIG_HOME", settings().string()},
                  {"XDG_STATE_HOME", (dir_ / "state").string()},
                  {"TMPDIR", temporary().string()},
                  {"LANGUAGE", "en"}};
  // Applied last, so an entry given by the test replaces a default of the same name, LANGUAGE for
  // example.
  for (const auto &[name, value] : options.environment) environment_[name] = value;
}

ChildProcess::Options HostHome::program(const std::vector<std::string> &arguments) const {
  ChildProcess::Options host;
  host.arguments = {VELMORA_HOST_PATH};
  host.arguments.insert(host.arguments.end(), arguments.begin(), arguments.end());
  host.environment = environment_;
  return host;
}

std::filesystem::path HostHome::journalFile() const { return dir_ / "state" / "Velmora" / "helper.log"; }

HostSession::HostSession(const std::string &language) : HostSession(withLanguage(language)) {}

// home_ is declared before client_, so its files and environment exist when program() is called,
// and the folder outlives the client.
HostSession::HostSession(const Options &options)
    : home_(options), client_(std::make_unique<NativeMessagingClient>(home_.program({}))) {}

boost::json::object HostSession::exchange(const boost::json::object &request) {
  EXPECT_TRUE(client_->send(boost::json::serialize(request)));
  const auto reply = client_->readReply();
  if (!reply) {
    ADD_FAILURE() << "no reply";
    return {};
  }
  return boost::json::parse(*reply).as_object();
}

std::vector<std::string> journalEntries(const std::filesystem::path &file) {
  std::vector<std::string> entries;
  std::istringstream lines(readFile(file));
  // Cuts up to the first tab only, so later fields keep theirs. A line without a tab stays whole,
  // since npos + 1 is 0.
  for (std::string line; std::getline(lines, line);) entries.push_back(line.substr(line.find('\t') + 1));
  return entries;
}
