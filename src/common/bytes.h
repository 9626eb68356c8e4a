#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Owning byte buffers and non-owning views over them. Parsers take views; a copy is made only where
// data must outlive its buffer.
using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

inline BytesView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

inline std::string_view asText(BytesView bytes) { return {reinterpret_cast<const char *>(bytes.data()), bytes.size()}; }
