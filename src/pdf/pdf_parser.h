#pragma once

#include "pdf/pdf_object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The PDF tokenizer and object parser (ISO 32000-1, 7.2 and 7.3). It reads directly from the byte
// array at `pos` and advances `pos`; it keeps no other state, so a caller may restart it anywhere.
// Lenient where real files are sloppy (comments between tokens, a key without a value), strict about
// structure (every array, dictionary and string closed, nesting bounded).
class PdfParser {
public:
  // Arrays and dictionaries nest at most this deep (depths 0 to 99).
  static constexpr int kMaxDepth = 99;

  // `bytes` must outlive the parser.
  explicit PdfParser(BytesView bytes, std::size_t pos = 0) : bytes(bytes), pos(pos) {}

  BytesView bytes;
  std::size_t pos;

  // Skips white space and comments; stops at the first other byte or at the end.
  void skipWhite();
  // The next word (a run of regular characters) as UTF-8, invalid sequences replaced; empty at the end.
  std::string word();
  // The next word as a signed decimal 64-bit integer; throws "number expected at <pos>".
  std::int64_t integer();
  // One object; throws PdfSyntaxError. A dictionary is never turned into a stream here.
  PdfObject object(int depth = 0);

  static bool isWhite(std::uint8_t byte) {
    return byte == 0x00 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
  }
  static bool isDelimiter(std::uint8_t byte) {
    return byte == '%' || byte == '(' || byte == ')' || byte == '/' || byte == '<' || byte == '>' || byte == '[' ||
           byte == ']' || byte == '{' || byte == '}';
  }
  // A signed decimal integer: optional sign, digits only, in range.
  static std::optional<std::int64_t> parseInteger(std::string_view text);

private:
  bool atEnd() const { return pos >= bytes.size(); }
  std::string_view rawWord();
  PdfObject keywordOrNumber();
  PdfArray array(int depth);
  PdfDict dictionary(int depth);
  std::string nameBody();
  Bytes literalString();
  Bytes hexString();
};
