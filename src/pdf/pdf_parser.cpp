/*
 * Turns PDF bytes into objects by recursive descent. `object` skips white space, picks a reader
 * from the next byte, and arrays and dictionaries call back into it with a depth one higher. The
 * readers share `pos`: those for bracketed syntax start with `pos` on the opening delimiter and
 * leave it just after the closing one. Numbers, keywords and references go through `rawWord`,
 * which hands out a view into `bytes` without copying. Malformed input ends in a PdfSyntaxError,
 * with `pos` left wherever reading stopped.
 */
#include "pdf/pdf_parser.h"

#include "common/utf8.h"

#include <charconv>

namespace {

// An unexpected word is quoted in the error with at most this many characters.
constexpr std::size_t kQuotedTokenLength = 20;

std::optional<std::uint8_t> hexDigit(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return std::nullopt;
}

bool isOctal(std::uint8_t byte) { return byte >= '0' && byte <= '7'; }

// A locale-independent conversion of the whole text to a double.
std::optional<double> parseReal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  // `std::from_chars` refuses a leading plus, so it is removed here. The check after it keeps
  // `+-5` from being read as -5.
  if (first == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Counts code points, not bytes, so the cut cannot split a multi-byte character.
std::string firstCharacters(std::string_view utf8, std::size_t count) {
  std::string out;
  for (const char32_t scalar : utf8Scalars(utf8)) {
    if (count-- == 0) break;
    appendUtf8(out, scalar);
  }
  return out;
}

} // namespace

// `std::from_chars` takes a minus but no plus, so the plus is cut off first. After a plus no minus
// is allowed: `+-5` fails in the digit loop. A lone sign, an empty text and a value outside 64
// bits give nullopt.
std::optional<std::int64_t> PdfParser::parseInteger(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A comment is skipped up to its CR or LF, which the outer loop then passes over as white space.
void PdfParser::skipWhite() {
  while (!atEnd()) {
    const std::uint8_t byte = bytes[pos];
    if (isWhite(byte)) {
      ++pos;
    } else if (byte == '%') {
      while (!atEnd() && bytes[pos] != 0x0A && bytes[pos] != 0x0D) ++pos;
    } else {
      return;
    }
  }
}

// The view points into `bytes`. On a delimiter or at the end the word is empty and `pos` stays
// there, so a caller that loops must not wait for a delimiter to go away.
std::string_view PdfParser::rawWord() {
  skipWhite();
  const std::size_t start = pos;
  while (!atEnd() && !isWhite(bytes[pos]) && !isDelimiter(bytes[pos])) ++pos;
  return asText(bytes.subspan(start, pos - start));
}

std::string PdfParser::word() { return utf8Text(asBytes(rawWord())); }

std::int64_t PdfParser::integer() {
  const auto value = parseInteger(rawWord());
  if (!value) throw PdfSyntaxError("number expected at " + std::to_string(pos));
  return *value;
}

PdfObject PdfParser::object(int depth) {
  if (depth > kMaxDepth) throw PdfSyntaxError("nesting too deep");
  skipWhite();
  if (atEnd()) throw PdfSyntaxError("unexpected end");
  switch (bytes[pos]) {
  case '(': return PdfObject::string(literalString());
  case ')':
  case '>':
  case ']':
  case '{':
  case '}': throw PdfSyntaxError("unexpected delimiter at " + std::to_string(pos));
  case '/': ++pos; return PdfObject::name(nameBody());
  case '<':
    // One byte of lookahead separates `<<`, a dictionary, from `<`, a hex string.
    if (pos + 1 < bytes.size() && bytes[pos + 1] == '<') return dictionary(depth);
    return PdfObject::string(hexString());
  case '[': return array(depth);
  default: return keywordOrNumber();
  }
}

PdfObject PdfParser::keywordOrNumber() {
  const std::string_view token = rawWord();
  if (token == "true") return true;
  if (token == "false") return false;
  if (token == "null") return {};
  if (const auto number = parseInteger(token)) {
    // `12 0 R` gives PdfRef{12, 0}. In `[1 2 3]` the lookahead from 1 reads 2 and 3, finds no `R`,
    // and `pos` goes back to just after the 1. A negative number cannot start a reference, so it
    // skips the lookahead.
    if (*number >= 0) {
      // `n g R` is a reference; anything else leaves the parser right after the integer.
      const std::size_t after = pos;
      const auto generation = parseInteger(rawWord());
      if (generation && *generation >= 0 && rawWord() == "R") return PdfRef{*number, *generation};
      pos = after;
    }
    return *number;
  }
  // Integers too large for 64 bits also arrive here and become doubles.
  if (const auto real = parseReal(token)) return *real;
  throw PdfSyntaxError("unexpected token '" + firstCharacters(token, kQuotedTokenLength) + "' at " +
                       std::to_string(pos));
}

PdfArray PdfParser::array(int depth) {
  ++pos;
  PdfArray items;
  for (;;) {
    skipWhite();
    if (atEnd()) throw PdfSyntaxError("unterminated array");
    if (bytes[pos] == ']') {
      ++pos;
      return items;
    }
    // `object` consumes at least one byte or throws, so the loop ends on any input.
    items.push_back(object(depth + 1));
  }
}

PdfDict PdfParser::dictionary(int depth) {
  pos += 2;
  PdfDict dict;
  const auto atDictionaryEnd = [&] { return pos + 1 < bytes.size() && bytes[pos] == '>' && bytes[pos + 1] == '>'; };
  for (;;) {
    skipWhite();
    if (atEnd()) throw PdfSyntaxError("unterminated dictionary");
    if (bytes[pos] == '>') {
      if (!atDictionaryEnd()) throw PdfSyntaxError("bad dictionary end");
      pos += 2;
      return dict;
    }
    PdfObject key = object(depth + 1);
    const auto *name = key.asName();
    if (!name) throw PdfSyntaxError("dictionary key");
    skipWhite();
    // A key directly followed by `>>` has the value null; the next round closes the dictionary.
    dict.set(*name, atDictionaryEnd() ? PdfObject() : object(depth + 1));
  }
}

// Expects `pos` just after the slash. A slash with nothing behind it gives the empty name.
std::string PdfParser::nameBody() {
  std::string out;
  while (!atEnd() && !isWhite(bytes[pos]) && !isDelimiter(bytes[pos])) {
    std::uint8_t byte = bytes[pos++];
    // `A#20B` becomes `A B`. Without two hex digits behind it the `#` is kept as it is. The loop
    // condition tests raw bytes, so an escaped delimiter does not end the name.
    if (byte == '#' && pos + 1 < bytes.size()) {
      const auto high = hexDigit(bytes[pos]);
      const auto low = hexDigit(bytes[pos + 1]);
      if (high && low) {
        byte = static_cast<std::uint8_t>(*high << 4 | *low);
        pos += 2;
      }
    }
    appendUtf8(out, byte); // names are read as ISO Latin-1
  }
  return out;
}

// Balanced parentheses need no escape: `(a(b)c)` gives `a(b)c`, and the byte that brings `nesting`
// to 0 is not stored.
Bytes PdfParser::literalString() {
  ++pos;
  Bytes out;
  int nesting = 1;
  const auto unterminated = [] { return PdfSyntaxError("unterminated string"); };
  for (;;) {
    if (atEnd()) throw unterminated();
    const std::uint8_t byte = bytes[pos++];
    if (byte == '(') {
      ++nesting;
      out.push_back(byte);
    } else if (byte == ')') {
      if (--nesting == 0) return out;
      out.push_back(byte);
    } else if (byte == 0x0D) {
      // CR and CR LF inside a string are both stored as a single LF.
      if (!atEnd() && bytes[pos] == 0x0A) ++pos;
      out.push_back(0x0A);
    } else if (byte != '\\') {
      out.push_back(byte);
    } else {
      if (atEnd()) throw unterminated();
      const std::uint8_t escaped = bytes[pos++];
      switch (escaped) {
      case 'n': out.push_back(0x0A); break;
      case 'r': out.push_back(0x0D); break;
      case 't': out.push_back(0x09); break;
      case 'b': out.push_back(0x08); break;
      case 'f': out.push_back(0x0C); break;
      // A backslash at the end of a line joins it with the next one, so nothing is stored.
      case 0x0A: break;
      case 0x0D:
        if (!atEnd() && bytes[pos] == 0x0A) ++pos;
        break;
      default:
        if (isOctal(escaped)) {
          // Takes one to three octal digits. Three digits reach 511, so the high bit is dropped:
          // `\501` is 321, stored as 65.
          unsigned value = escaped - '0';
          for (int digits = 1; digits < 3 && !atEnd() && isOctal(bytes[pos]); ++digits)
            value = value * 8 + (bytes[pos++] - '0');
          out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        } else {
          // The backslash is dropped and the byte kept. This also serves `\(`, `\)` and `\\`,
          // which leave `nesting` unchanged.
          out.push_back(escaped);
        }
      }
    }
  }
}

Bytes PdfParser::hexString() {
  ++pos;
  Bytes out;
  std::optional<std::uint8_t> high;
  for (;;) {
    if (atEnd()) throw PdfSyntaxError("unterminated hex string");
    const std::uint8_t byte = bytes[pos++];
    if (byte == '>') break;
    if (isWhite(byte)) continue;
    const auto digit = hexDigit(byte);
    if (!digit) throw PdfSyntaxError("bad hex string");
    if (high) {
      out.push_back(static_cast<std::uint8_t>(*high << 4 | *digit));
      high.reset();
    } else {
      high = *digit;
    }
  }
  // An odd last digit counts as the high half of a byte: `<ABC>` gives AB C0.
  if (high) out.push_back(static_cast<std::uint8_t>(*high << 4));
  return out;
}
