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

HostSession::HostSession(const std::string &language) : HostSession(withLanguage(language)) {}

HostSession::HostSession(const Options &options) : home_("velmora-e2e-") {
  const auto settings = home_ / "config" / "Velmora";
  if (!options.language.empty()) writeFile(settings / "language.txt", options.language);
  if (!options.cardSerial.empty()) writeFile(settings / "secili-kart.txt", options.cardSerial);
  std::filesystem::create_directories(temporary());
  ChildProcess::Options host;
  host.arguments = {VELMORA_HOST_PATH};
  host.environment = {{"HOME", home_.path().string()},
                      {"XDG_CONFIG_HOME", (home_ / "config").string()},
                      {"XDG_STATE_HOME", (home_ / "state").string()},
                      {"TMPDIR", temporary().string()},
                      {"LANGUAGE", "en"}};
  for (const auto &[name, value] : options.environment) host.environment[name] = value;
  client_ = std::make_unique<NativeMessagingClient>(host);
}

std::filesystem::path HostSession::journalFile() const { return home_ / "state" / "Velmora" / "helper.log"; }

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
  for (std::string line; std::getline(lines, line);) entries.push_back(line.substr(line.find('\t') + 1));
  return entries;
}
