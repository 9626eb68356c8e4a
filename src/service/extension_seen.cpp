#include "extension_seen.h"

#include "common/json_write.h"
#include "common/time_format.h"
#include "common/user_paths.h"
#include "common/workspace.h"

#include <boost/json.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace BrowserHelper {

namespace {

// A record holds a few browser keys; anything larger is not one and counts as empty.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// "yyyy-MM-dd", the date part of the time texts.
constexpr std::size_t kDateLength = 10;

using Record = std::map<std::string, std::string>;

// The file's content when it is a regular file of at most kMaxRecordBytes; nothing otherwise.
std::optional<std::string> readRecordFile(const fs::path &file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string content(kMaxRecordBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad() || content.size() > kMaxRecordBytes) return std::nullopt;
  return content;
}

// The members of `content` when it is a JSON object whose members are all texts, else none.
Record parseRecord(std::string_view content) {
  boost::system::error_code error;
  const boost::json::value value = boost::json::parse(content, error);
  if (error || !value.is_object()) return {};
  Record record;
  for (const auto &member : value.get_object()) {
    if (!member.value().is_string()) return {};
    record.emplace(member.key(), member.value().get_string());
  }
  return record;
}

std::string serializeRecord(const Record &record) {
  std::string out = "{\n";
  for (auto member = record.begin(); member != record.end(); ++member) {
    out += "  \"";
    appendJsonEscaped(out, member->first);
    out += "\": \"";
    appendJsonEscaped(out, member->second);
    out += std::next(member) == record.end() ? "\"\n" : "\",\n";
  }
  return out + "}\n";
}

} // namespace

fs::path extensionSeenFile() {
  return UserPaths::applicationSupport() / "Velmora Browser Helper" / "extension-seen.json";
}

std::optional<std::string> recordAfterSighting(std::optional<std::string_view> current, std::string_view key,
                                               std::chrono::system_clock::time_point now) {
  Record record = current ? parseRecord(*current) : Record{};
  const std::string stamp = TimeFormat::isoUtc(std::chrono::floor<std::chrono::seconds>(now));
  const auto seen = record.find(std::string(key));
  if (seen != record.end() && seen->second.substr(0, kDateLength) == stamp.substr(0, kDateLength)) return std::nullopt;
  record[std::string(key)] = stamp;
  return serializeRecord(record);
}

void recordExtensionSeen(std::string_view key, std::chrono::system_clock::time_point now) {
  // Sightings from several browsers arrive on different handler threads; each read-modify-write
  // runs alone so that none drops another's member.
  static std::mutex lock;
  std::lock_guard guard(lock);
  try {
    const fs::path file = extensionSeenFile();
    const std::optional<std::string> content = recordAfterSighting(readRecordFile(file), key, now);
    if (!content) return;
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, *content);
  } catch (const std::exception &error) {
    std::cerr << "extension-seen not written: " << error.what() << '\n';
  }
}

} // namespace BrowserHelper
