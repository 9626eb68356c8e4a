#pragma once

#include "bytes.h"

#include <boost/json.hpp>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// Compact JSON as the host writes it: no white space, forward slashes unescaped, non-ASCII text as
// UTF-8, only quotes, backslashes and control characters escaped.
std::string compactJson(const boost::json::object &object);

// A compact JSON text in consecutive parts: what was written out, and long string values that need no
// escaping (documents in base64) referenced where they lie in the value rather than copied. Valid
// while that value lives unchanged.
struct JsonParts {
  JsonParts() = default;
  JsonParts(JsonParts &&) = default; // the written storage moves without its texts moving
  JsonParts(const JsonParts &) = delete;
  std::vector<std::string_view> parts;
  std::deque<std::string> written; // the written parts' storage, stable as more are added
};
JsonParts compactJsonParts(const boost::json::object &object);

// A JSON string holding the base64 text of `data`, encoded in place (documents of tens of megabytes).
boost::json::string base64JsonString(BytesView data);

// Bytes a byte of text takes inside a JSON string literal: 1 unless it is escaped (quote, backslash,
// control character); bytes of non-ASCII characters pass as they are.
inline constexpr std::size_t jsonEscapedLength(unsigned char c) {
  if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
  return c < 0x20 ? 6 : 1;
}

// Appends `text` as the inside of a JSON string literal.
void appendJsonEscaped(std::string &out, std::string_view text);
