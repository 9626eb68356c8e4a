/*
 * Turns PDF objects into bytes. The recursive `write` picks the syntax by kind and hands numbers,
 * names and strings to `n`, `name` and `string`. `flateObject` compresses its data and passes it
 * to `streamObject`, which sets the length and frames the data. The results are pieces of a file:
 * object numbers and offsets are left to the caller.
 */
#include "pdf/pdf_writer.h"

#include "common/utf8.h"
#include "pdf/flate.h"
#include "pdf/pdf_parser.h"

#include <charconv>
#include <cmath>

namespace {

// Integral values below this magnitude are written without decimals.
constexpr double kIntegerLimit = 1e12;
constexpr char kHex[] = "0123456789ABCDEF";

void append(Bytes &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendHexByte(std::string &out, std::uint8_t byte) {
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

} // namespace

namespace PdfStamp {

std::string n(double value) {
  // PDF has no syntax for infinities or NaN (a word like `-inf` in a file still parses as a real).
  if (!std::isfinite(value)) return "0";
  // The limit also keeps the cast within the range of `long long`. A real such as 5.0 comes out as
  // `5`, and negative zero as `0`.
  if (value == std::round(value) && std::fabs(value) < kIntegerLimit)
    return std::to_string(static_cast<long long>(value));
  // Fixed notation of the largest double takes 309 digits before the point.
  char buffer[400];
  // Rounds to three decimals, then trims: 2.5 gives `2.500` and ends as `2.5`, while -0.0001 gives
  // `-0.000`, is cut to `-0` and ends as `0`.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  std::string text(buffer, result.ptr);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

} // namespace PdfStamp

namespace PdfWriter {

std::string name(std::string_view text) {
  std::string out = "/";
  for (const char32_t scalar : utf8Scalars(text)) {
    // Scalars up to U+00FF become one byte, larger ones their UTF-8 bytes: U+00FC is written
    // `#FC`, U+015F `#C5#9F`. Testing the size first also keeps the narrowing casts below from
    // dropping bits.
    if (scalar > 0xFF) {
      std::string utf8;
      appendUtf8(utf8, scalar);
      for (const char byte : utf8) out += '#', appendHexByte(out, static_cast<std::uint8_t>(byte));
    } else if (scalar < 0x21 || scalar > 0x7E || scalar == '#' ||
               PdfParser::isDelimiter(static_cast<std::uint8_t>(scalar))) {
      out += '#';
      appendHexByte(out, static_cast<std::uint8_t>(scalar));
    } else {
      out += static_cast<char>(scalar);
    }
  }
  return out;
}

// One byte outside 0x20 to 0x7E, even a line feed, switches the whole string to hexadecimal. Empty
// data gives `()`.
std::string string(BytesView data) {
  bool printable = true;
  for (const std::uint8_t byte : data) printable = printable && byte >= 0x20 && byte <= 0x7E;
  std::string out;
  if (printable) {
    out += '(';
    for (const std::uint8_t byte : data) {
      // Escaping both parentheses, paired or not, means the text can't end the literal early.
      if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
      out += static_cast<char>(byte);
    }
    out += ')';
  } else {
    out += '<';
    for (const std::uint8_t byte : data) appendHexByte(out, byte);
    out += '>';
  }
  return out;
}

void write(const PdfObject &obj, Bytes &out) {
  switch (obj.kind()) {
  case PdfObject::Kind::boolean: append(out, *obj.asBool() ? "true" : "false"); break;
  case PdfObject::Kind::integer: append(out, std::to_string(*obj.intValue())); break;
  case PdfObject::Kind::real: append(out, PdfStamp::n(*obj.asReal())); break;
  case PdfObject::Kind::string: append(out, string(*obj.asString())); break;
  case PdfObject::Kind::name: append(out, name(*obj.asName())); break;
  case PdfObject::Kind::array: {
    out.push_back('[');
    bool first = true;
    for (const auto &item : *obj.asArray()) {
      if (!first) out.push_back(' ');
      first = false;
      write(item, out);
    }
    out.push_back(']');
    break;
  }
  case PdfObject::Kind::dict:
    append(out, "<<");
    for (const auto &entry : obj.asDict()->entries) {
      append(out, name(entry.key));
      out.push_back(' ');
      write(entry.value, out);
      out.push_back(' ');
    }
    append(out, ">>");
    break;
  case PdfObject::Kind::ref:
    append(out, std::to_string(obj.asRef()->num) + " " + std::to_string(obj.asRef()->gen) + " R");
    break;
  // A PDF stream has to be an indirect object, so inside another value it can't be spelled out.
  case PdfObject::Kind::stream:
  case PdfObject::Kind::null: append(out, "null"); break;
  }
}

Bytes write(const PdfObject &obj) {
  Bytes out;
  write(obj, out);
  return out;
}

Bytes streamObject(PdfDict dict, BytesView data) {
  // The length covers the data alone. The line feed before `endstream` isn't counted: for `abc` it
  // is 3, though four bytes stand between the keyword lines.
  dict.set("Length", static_cast<std::int64_t>(data.size()));
  Bytes out;
  out.reserve(data.size() + 64);
  write(PdfObject(std::move(dict)), out);
  append(out, "\nstream\n");
  out.insert(out.end(), data.begin(), data.end());
  append(out, "\nendstream");
  return out;
}

Bytes flateObject(PdfDict dict, BytesView data) {
  dict.set("Filter", PdfObject::name("FlateDecode"));
  // `data` must be uncompressed. `streamObject` measures the deflated bytes, so `/Length` is the
  // compressed size.
  return streamObject(std::move(dict), Flate::deflate(data));
}

} // namespace PdfWriter
