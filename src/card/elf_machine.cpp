#include "card/elf_machine.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace ElfMachine {

namespace {

// The ELF header's opening fields (System V ABI, "ELF Header"), spelled out here so the reader builds
// where <elf.h> does not exist: the 16-byte identification, then e_type and e_machine (two bytes each,
// at the same offsets in 32- and 64-bit files).
constexpr std::array<unsigned char, 4> kMagic = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t kDataEncodingIndex = 5; // EI_DATA
constexpr unsigned char kLittleEndian = 1;    // ELFDATA2LSB
constexpr unsigned char kBigEndian = 2;       // ELFDATA2MSB
constexpr std::size_t kMachineOffset = 18;
constexpr std::size_t kPrefixBytes = kMachineOffset + 2;

// The header's e_machine, in the file's own byte order; nothing when the file cannot be read or does
// not start with an ELF identification. Reads at most the fixed header prefix.
std::optional<std::uint16_t> ofFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, kPrefixBytes> header{};
  if (!file.read(reinterpret_cast<char *>(header.data()), header.size())) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) return std::nullopt;
  const unsigned first = header[kMachineOffset], second = header[kMachineOffset + 1];
  switch (header[kDataEncodingIndex]) {
  case kLittleEndian: return static_cast<std::uint16_t>(first | second << 8);
  case kBigEndian: return static_cast<std::uint16_t>(second | first << 8);
  default: return std::nullopt;
  }
}

} // namespace

std::optional<std::uint16_t> ofThisProcess() {
  static const std::optional<std::uint16_t> machine = ofFile("/proc/self/exe");
  return machine;
}

bool builtForAnotherMachine(const std::string &path) {
  const auto own = ofThisProcess();
  const auto theirs = ofFile(path);
  return own && theirs && *own != *theirs;
}

} // namespace ElfMachine
