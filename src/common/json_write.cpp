#include "json_write.h"

#include "byte_words.h"
#include "encoding.h"

#include <charconv>

namespace {

void write(std::string &out, const boost::json::value &value);

void writeString(std::string &out, std::string_view text) {
  out += '"';
  appendJsonEscaped(out, text);
  out += '"';
}

template <typename Integer> void writeInteger(std::string &out, Integer number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

void writeObject(std::string &out, const boost::json::object &object) {
  out += '{';
  bool first = true;
  for (const auto &member : object) {
    if (!first) out += ',';
    first = false;
    writeString(out, member.key());
    out += ':';
    write(out, member.value());
  }
  out += '}';
}

void writeArray(std::string &out, const boost::json::array &array) {
  out += '[';
  bool first = true;
  for (const auto &element : array) {
    if (!first) out += ',';
    first = false;
    write(out, element);
  }
  out += ']';
}

void write(std::string &out, const boost::json::value &value) {
  switch (value.kind()) {
  case boost::json::kind::null: out += "null"; break;
  case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
  case boost::json::kind::int64: writeInteger(out, value.get_int64()); break;
  case boost::json::kind::uint64: writeInteger(out, value.get_uint64()); break;
  case boost::json::kind::double_: out += boost::json::serialize(value); break;
  case boost::json::kind::string: writeString(out, value.get_string()); break;
  case boost::json::kind::array: writeArray(out, value.get_array()); break;
  case boost::json::kind::object: writeObject(out, value.get_object()); break;
  }
}

std::size_t measure(const boost::json::value &value);

std::size_t measureObject(const boost::json::object &object) {
  std::size_t size = 2;
  for (const auto &member : object) size += member.key().size() + 4 + measure(member.value());
  return size;
}

// The serialized size before escapes, so that the output is allocated once.
std::size_t measure(const boost::json::value &value) {
  switch (value.kind()) {
  case boost::json::kind::string: return value.get_string().size() + 2;
  case boost::json::kind::array: {
    std::size_t size = 2;
    for (const auto &element : value.get_array()) size += measure(element) + 1;
    return size;
  }
  case boost::json::kind::object: return measureObject(value.get_object());
  default: return 24;
  }
}

} // namespace

void appendJsonEscaped(std::string &out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (i + ByteWords::kSize <= text.size() && !ByteWords::anyJsonSpecial(ByteWords::load(&text[i]))) {
      i += ByteWords::kSize;
    }
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(runStart, i - runStart));
    runStart = i + 1;
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(runStart));
}

std::string compactJson(const boost::json::value &value) {
  std::string out;
  out.reserve(measure(value));
  write(out, value);
  return out;
}

std::string compactJson(const boost::json::object &object) {
  std::string out;
  out.reserve(measureObject(object));
  writeObject(out, object);
  return out;
}

boost::json::string base64JsonString(BytesView data) {
  boost::json::string text;
  text.resize(base64EncodedSize(data.size()));
  base64EncodeTo(data, text.data());
  return text;
}
