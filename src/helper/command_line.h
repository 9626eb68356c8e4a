#pragma once

#include <optional>
#include <span>
#include <string_view>

// The switches that make the helper's program a one-shot command instead of the tray application.
namespace HelperCommandLine {

// Runs the first switch of the table (in its order of precedence) that appears anywhere after the
// program's name, compared as a whole word; its report goes to standard output. Returns the exit
// status, or nothing when no switch is given and the application starts normally.
std::optional<int> run(std::span<char *const> arguments);

// Whether `word` appears after the program's name as a whole argument.
bool has(std::span<char *const> arguments, std::string_view word);

} // namespace HelperCommandLine
