#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// Eight bytes at a time over text that is mostly plain ASCII (base64 documents, long names): a word
// that passes these tests needs no look at its bytes one by one.
namespace ByteWords {

inline constexpr std::size_t kSize = sizeof(std::uint64_t);

inline std::uint64_t load(const char *at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline constexpr std::uint64_t repeated(std::uint8_t byte) { return 0x0101010101010101ull * byte; }

// Whether some byte is below `limit` (at most 128).
inline constexpr bool anyBelow(std::uint64_t word, std::uint8_t limit) {
  return ((word - repeated(limit)) & ~word & repeated(0x80)) != 0;
}

inline constexpr bool anyEqual(std::uint64_t word, std::uint8_t byte) { return anyBelow(word ^ repeated(byte), 1); }

inline constexpr bool anyNonAscii(std::uint64_t word) { return (word & repeated(0x80)) != 0; }

// Whether some byte must be escaped inside a JSON string: a control character, a quote or a backslash.
inline constexpr bool anyJsonSpecial(std::uint64_t word) {
  return anyBelow(word, 0x20) || anyEqual(word, '"') || anyEqual(word, '\\');
}

} // namespace ByteWords
