/*
 * Turns a parsed JSON value into indented text by one recursive walk that appends to a single
 * string, so nested values need no strings joined on the way back.
 */
#include "pretty_json.h"

#include "common/json_write.h"

#include <algorithm>
#include <vector>

namespace {

void appendString(std::string &out, std::string_view text) {
  out += '"';
  appendJsonEscaped(out, text);
  out += '"';
}

void appendValue(std::string &out, const boost::json::value &value, std::size_t depth) {
  // Members sit one level deeper than the bracket that closes them: at depth 1 that is four blanks
  // for a member and two for the bracket.
  const std::string indent(2 * (depth + 1), ' '), closing(2 * depth, ' ');
  if (value.is_object()) {
    const boost::json::object &object = value.get_object();
    if (object.empty()) return void(out += "{}");
    // Sorting pointers leaves the const object untouched and copies no member; {"b":1,"a":[]}
    // comes out with "a" first.
    std::vector<const boost::json::key_value_pair *> members;
    for (const auto &member : object) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto *a, auto *b) { return a->key() < b->key(); });
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
      out += indent;
      appendString(out, members[i]->key());
      out += " : ";
      appendValue(out, members[i]->value(), depth + 1);
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return void(out += closing + "}");
  }
  if (value.is_array()) {
    const boost::json::array &array = value.get_array();
    if (array.empty()) return void(out += "[]");
    out += "[\n";
    for (std::size_t i = 0; i < array.size(); ++i) {
      out += indent;
      appendValue(out, array[i], depth + 1);
      out += i + 1 < array.size() ? ",\n" : "\n";
    }
    return void(out += closing + "]");
  }
  if (value.is_string()) return appendString(out, value.get_string());
  // Only numbers, booleans and null get here, and they have no layout of their own.
  out += boost::json::serialize(value);
}

} // namespace

std::string prettyJson(const boost::json::value &value) {
  std::string out;
  appendValue(out, value, 0);
  return out;
}
