/*
 * Turns the bytes of a request head into a Request in separate steps: findHeadEnd locates the
 * blank line in a growing buffer, headSearchResume tells where the next search may start, and
 * parseHead splits the finished head into request line and header fields. Nothing is kept between
 * calls, so the caller carries the search position. A header line without a colon is skipped,
 * while a request line with fewer than two parts fails the whole head.
 */
#include "http_head.h"

#include "protocol_text.h"

#include "common/utf8.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace LocalHTTP {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// Browsers send UTF-8; older clients may send ISO 8859-1, whose bytes are the first 256 code points.
std::string decodedHead(BytesView head) {
  std::string_view text = asText(head);
  if (!repairedUtf8(text)) return std::string(text);
  std::string latin1;
  // A byte from 0x80 up takes two bytes in UTF-8, so twice the size is enough.
  latin1.reserve(head.size() * 2);
  for (std::uint8_t byte : head) appendUtf8(latin1, byte);
  return latin1;
}

// The target without query and fragment; an absolute-form target ("http://host:port/path") keeps only
// its path.
std::string pathOf(std::string_view target) {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  auto scheme = path.find("://");
  if (scheme != std::string_view::npos) {
    auto slash = path.find('/', scheme + 3);
    if (slash != std::string_view::npos) path = path.substr(slash);
  }
  return std::string(path);
}

// The request line's parts, split at spaces with empty parts dropped; only the first two are used.
bool readRequestLine(std::string_view line, Request &request) {
  std::string_view parts[2];
  std::size_t count = 0;
  std::size_t pos = 0;
  while (count < 2 && pos < line.size()) {
    auto start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    auto end = std::min(line.find(' ', start), line.size());
    parts[count++] = line.substr(start, end - start);
    pos = end;
  }
  if (count < 2) return false;
  request.method = upperAscii(parts[0]);
  request.target = std::string(parts[1]);
  request.path = pathOf(parts[1]);
  return true;
}

void addHeader(std::string_view line, Request &request) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name = lowerAscii(trimmedWhitespace(line.substr(0, colon)));
  std::string_view value = trimmedWhitespace(line.substr(colon + 1));
  // A repeated field extends the earlier value: "a" then "b" gives "a, b".
  auto [entry, inserted] = request.headers.try_emplace(std::move(name), value);
  if (!inserted) entry->second.append(", ").append(value);
}

} // namespace

std::optional<std::size_t> findHeadEnd(BytesView buffer, std::size_t searchFrom, std::size_t maxHead) {
  // The whole terminator must lie within the first maxHead bytes to be found.
  std::string_view window = asText(buffer.first(std::min(buffer.size(), maxHead)));
  auto found = window.find(kHeadEnd, std::min(searchFrom, window.size()));
  if (found == std::string_view::npos) return std::nullopt;
  return found + kHeadEnd.size();
}

std::size_t headSearchResume(std::size_t bufferSize, std::size_t maxHead) {
  std::size_t seen = std::min(bufferSize, maxHead);
  // The last three bytes may begin a split terminator: after 100 bytes the search resumes at 97.
  return seen < kHeadEnd.size() ? 0 : seen - (kHeadEnd.size() - 1);
}

std::optional<Request> parseHead(BytesView head) {
  std::string text = decodedHead(head);
  std::string_view rest = text;
  auto lineEnd = rest.find(kLineEnd);
  Request request;
  if (!readRequestLine(rest.substr(0, lineEnd), request)) return std::nullopt;
  while (lineEnd != std::string_view::npos) {
    rest.remove_prefix(lineEnd + kLineEnd.size());
    lineEnd = rest.find(kLineEnd);
    // The blank line closing the head arrives here as empty text and adds nothing.
    addHeader(rest.substr(0, lineEnd), request);
  }
  return request;
}

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
  bool negative = false;
  // One sign is taken off here; a second one fails the digit check below.
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // A value past the largest signed 64-bit number is no integer to a signed parser either.
  if (error != std::errc() || length > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  // "-0" gives 0, "-5" gives nothing.
  if (negative && length != 0) return std::nullopt;
  return length;
}

} // namespace LocalHTTP
