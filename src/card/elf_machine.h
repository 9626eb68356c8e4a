#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The machine an ELF file was built for, read from its header. The GNU dynamic loader passes over a
// library built for another machine and then reports it as missing ("No such file or directory"); the
// header tells that case apart from a file that really is not there.
namespace ElfMachine {

// The e_machine of this running program; nothing when its executable cannot be read.
std::optional<std::uint16_t> ofThisProcess();

// True only when `path` is an ELF file whose machine differs from this process's.
bool builtForAnotherMachine(const std::string &path);

} // namespace ElfMachine
