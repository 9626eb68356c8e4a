#pragma once

#include "common/bytes.h"

#include <stdexcept>
#include <string>
#include <string_view>

// Bytes from hexadecimal text with optional spaces ("30 03 02 01 05"), for tables of DER cases.
inline Bytes hx(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\n') digits += c;
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex");
  Bytes out;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Concatenation of byte strings.
inline Bytes cat(std::initializer_list<BytesView> parts) {
  Bytes out;
  for (BytesView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
