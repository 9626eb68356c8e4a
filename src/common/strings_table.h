#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// A string table: UTF-8 text of `"key" = "value";` entries, with `/* */` and `//` comments and the
// escapes \" \\ \n \t. Entries that cannot be read end the table; what was read before stays.
using StringsTable = std::map<std::string, std::string, std::less<>>;

StringsTable parseStringsTable(std::string_view text);

// Reads and parses a table file; an empty table when the file cannot be read.
StringsTable loadStringsTable(const std::filesystem::path &file);

// Fills a message's text placeholders ("%@", in order) with `arguments`; "%%" is a percent sign.
// Placeholders without an argument become empty; arguments are never read as formats themselves.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> arguments);
