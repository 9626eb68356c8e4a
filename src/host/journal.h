#pragma once

#include <boost/json.hpp>

#include <ctime>
#include <filesystem>
#include <string>

// One line per request for support: when, which command, whether it succeeded and its code. Never the
// arguments, documents, PINs, certificates or messages.
namespace Journal {

// Above this size the journal moves to "helper.log.1" before the next line is written.
inline constexpr std::uintmax_t kRotateAboveBytes = 1 << 20;

// helper.log in the product's log folder; computed once.
const std::filesystem::path &path();

// The name a request is journaled under; `request` is null when the body was not a JSON object.
std::string command(const boost::json::object *request);

// The tab-separated line (with its line feed) for a request and its reply at local time `when`.
std::string line(const boost::json::object *request, const boost::json::object &reply, std::time_t when);

// Appends `text` to `file`, rotating the file first when it has grown above kRotateAboveBytes. Calls
// from different threads run one at a time. Failures go to standard error, never to the caller.
void append(const std::filesystem::path &file, const std::string &text);

// Journals one exchange at `path()`.
void record(const boost::json::object *request, const boost::json::object &reply);

} // namespace Journal
