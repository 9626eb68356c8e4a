#include "command_line.h"

#include "helper_commands.h"
#include "helper_service.h"
#include "helper_status.h"

#include <algorithm>
#include <iostream>
#include <string_view>

namespace {

struct Switch {
  std::string_view word;
  int (*run)();
};

// Prints the status JSON with who answers on the service port now.
int printStatus() {
  std::cout << HelperStatus::json(HelperStatus::gather(HelperService::shared().measure())) << '\n';
  return 0;
}

// In order of precedence: the first one present runs, the others are ignored.
constexpr Switch kSwitches[] = {
    {"--durum", printStatus},
    {"--kaldir", uninstallCommand},
    {"--register", registerCommand},
};

} // namespace

namespace HelperCommandLine {

std::optional<int> run(std::span<char *const> arguments) {
  for (const Switch &option : kSwitches)
    if (has(arguments, option.word)) return option.run();
  return std::nullopt;
}

bool has(std::span<char *const> arguments, std::string_view word) {
  const auto given = arguments.empty() ? arguments : arguments.subspan(1);
  return std::any_of(given.begin(), given.end(), [&](const char *argument) { return word == argument; });
}

} // namespace HelperCommandLine
