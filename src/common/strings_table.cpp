/*
 * Parses string tables with a small cursor-based reader and fills placeholders in the texts they
 * hold. Loading checks the file's size, reads it whole and hands the text to the reader, whose
 * helpers all advance one shared position. Filling a message is a separate single pass that needs
 * no table.
 */
#include "strings_table.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

constexpr std::uintmax_t kMaxTableBytes = 4 << 20;

class TableReader {
public:
  explicit TableReader(std::string_view text) : text_(text) {}

  StringsTable read() {
    StringsTable table;
    while (true) {
      skipBlank();
      if (pos_ >= text_.size()) break;
      // Given "a" = "1"; "b" = 2; the reader stores a, then stops at the unquoted 2 and returns
      // the table with that one entry.
      auto key = quoted();
      if (!key || !expect('=')) break;
      auto value = quoted();
      if (!value || !expect(';')) break;
      // Reached only after the closing semicolon; when a key repeats, the later value wins.
      table.insert_or_assign(std::move(*key), std::move(*value));
    }
    return table;
  }

private:
  void skipBlank() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (pos_ == 0 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        pos_ = 3;
      } else {
        break;
      }
    }
  }

  bool expect(char c) {
    skipBlank();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::optional<std::string> quoted() {
    if (!expect('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

} // namespace

StringsTable parseStringsTable(std::string_view text) { return TableReader(text).read(); }

StringsTable loadStringsTable(const std::filesystem::path &file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxTableBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary string lives until parsing returns, and the table owns copies of its texts.
  return parseStringsTable(text.str());
}

std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string out;
  auto next = arguments.begin();
  // Only the format is scanned, so "%@ of 50%%" with "7" gives "7 of 50%", and a "%@" inside an
  // argument is copied as it is. A percent sign before any other character, or at the end, is
  // kept; surplus arguments are dropped.
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '@') {
        if (next != arguments.end()) out += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}
