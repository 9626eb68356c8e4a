#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Who listens on the service port when it is not our host, asked of lsof.
namespace PortHolder {

// The command name in lsof's field output (-Fc): the first line that begins with "c", without it,
// with invalid UTF-8 replaced.
std::optional<std::string> commandName(std::string_view output);

// The command name of the process listening on TCP `port`; nothing when lsof is missing, fails, or
// names none (a process of another user may stay hidden from it).
std::optional<std::string> find(std::uint16_t port);

} // namespace PortHolder
