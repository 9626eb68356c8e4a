#pragma once

#include <string>
#include <string_view>

// How `diagnose` names the machine it runs on, for support staff.
namespace Host {

// The distribution's pretty name and the kernel's name and release, as in
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"; whichever part cannot be read is left out.
std::string operatingSystem();

// The processor family the host was built for: "X64", "ARM64", else the machine name the kernel reports.
std::string architecture();

// The PRETTY_NAME value of an os-release text (its quotes and backslash escapes removed); empty text
// when there is none.
std::string prettyName(std::string_view osRelease);

} // namespace Host
