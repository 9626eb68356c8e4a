/*
 * Serializes a JSON object as compact text, into one string or into parts that, joined in order,
 * give the same text. Writer walks the value recursively and appends to its buffer; when writing
 * parts, a long string with nothing to escape makes it flush the buffer and list a view of the
 * string instead. The search for bytes to escape narrows from blocks to words to single bytes.
 */
#include "json_write.h"

#include "byte_words.h"
#include "encoding.h"
#include "json_scan.h"

#include <charconv>
#include <utility>

namespace {

// String values from this length on that need no escaping are referenced rather than copied when the
// text is written in parts.
constexpr std::size_t kReferencedFrom = 64 * 1024;

bool needsJsonEscape(std::string_view text) {
  // Each loop resumes where the faster one stopped, and the last covers a tail shorter than a
  // word.
  std::size_t i = plainJsonBlocks(text.data(), text.size());
  for (; i + ByteWords::kSize <= text.size(); i += ByteWords::kSize) {
    if (ByteWords::anyJsonSpecial(ByteWords::load(&text[i]))) return true;
  }
  for (; i < text.size(); ++i) {
    if (jsonEscapedLength(static_cast<unsigned char>(text[i])) != 1) return true;
  }
  return false;
}

// Writes compact JSON into one text, or into parts when `parts` is given.
class Writer {
public:
  explicit Writer(JsonParts *parts = nullptr) : parts_(parts) {}

  std::string &out() { return out_; }

  void value(const boost::json::value &value) {
    switch (value.kind()) {
    case boost::json::kind::null: out_ += "null"; break;
    case boost::json::kind::bool_: out_ += value.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: integer(value.get_int64()); break;
    case boost::json::kind::uint64: integer(value.get_uint64()); break;
    case boost::json::kind::double_: out_ += boost::json::serialize(value); break;
    case boost::json::kind::string: string(value.get_string()); break;
    case boost::json::kind::array: array(value.get_array()); break;
    case boost::json::kind::object: object(value.get_object()); break;
    }
  }

  void object(const boost::json::object &object) {
    out_ += '{';
    bool first = true;
    for (const auto &member : object) {
      if (!first) out_ += ',';
      first = false;
      string(member.key());
      out_ += ':';
      value(member.value());
    }
    out_ += '}';
  }

  // Hands the text written since the last referenced value over to the parts.
  void flush() {
    // Needs `parts_` to be set. The view below is taken after the move, from the stored string,
    // because a short text lies inside its string object and changes address with it.
    if (out_.empty()) return;
    parts_->written.push_back(std::move(out_));
    out_.clear();
    parts_->parts.push_back(parts_->written.back());
  }

private:
  void array(const boost::json::array &array) {
    out_ += '[';
    bool first = true;
    for (const auto &element : array) {
      if (!first) out_ += ',';
      first = false;
      value(element);
    }
    out_ += ']';
  }

  void string(std::string_view text) {
    out_ += '"';
    // Length is tested first, so short strings are not scanned twice. The quotes stay in the
    // buffer: {"d":"<long text>"} becomes the parts {"d":" then the text itself, then "}.
    if (parts_ && text.size() >= kReferencedFrom && !needsJsonEscape(text)) {
      flush();
      parts_->parts.push_back(text);
    } else {
      appendJsonEscaped(out_, text);
    }
    out_ += '"';
  }

  template <typename Integer> void integer(Integer number) {
    // The longest 64-bit integer takes 20 characters, so the conversion always fits.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.append(digits, end);
  }

  JsonParts *parts_;
  std::string out_;
};

std::size_t measure(const boost::json::value &value);

std::size_t measureObject(const boost::json::object &object) {
  // Two for the braces; the 4 per member are the key's quotes, the colon and a comma.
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
  // A flat allowance for numbers and literals. The total only guides a reserve, so a wrong guess
  // costs memory or a reallocation, not correctness.
  default: return 24;
  }
}

} // namespace

void appendJsonEscaped(std::string &out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Plain bytes are copied in runs, and `runStart` is the first byte not yet appended. For a"b,
  // the quote at 1 sends out "a" and its escape, then the run restarts at 2.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i += plainJsonBlocks(&text[i], text.size() - i);
    while (i + ByteWords::kSize <= text.size() && !ByteWords::anyJsonSpecial(ByteWords::load(&text[i]))) {
      i += ByteWords::kSize;
    }
    // The skips above can land exactly on the end, where there is no byte left to read.
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (jsonEscapedLength(c) == 1) continue;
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
  // After an escaped last byte `runStart` equals the size, and substr then gives an empty view.
  out.append(text.substr(runStart));
}

std::string compactJson(const boost::json::object &object) {
  Writer writer;
  writer.out().reserve(measureObject(object));
  writer.object(object);
  return std::move(writer.out());
}

JsonParts compactJsonParts(const boost::json::object &object) {
  JsonParts parts;
  Writer writer(&parts);
  writer.object(object);
  // Without this the text after the last referenced value, at least the closing brace, would be
  // missing.
  writer.flush();
  return parts;
}

boost::json::string base64JsonString(BytesView data) {
  boost::json::string text;
  // Room the encoder fills, without clearing tens of megabytes first.
  text.reserve(base64EncodedSize(data.size()));
  // grow only raises the size within the capacity, so the reserve must come first.
  text.grow(base64EncodedSize(data.size()));
  base64EncodeTo(data, text.data());
  return text;
}
