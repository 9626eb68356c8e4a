#pragma once

#include <cstddef>

// The length of the start of `text` that needs no escaping inside a JSON string (no quote, backslash
// or control character), counted in whole blocks of 32 bytes with the processor's vector instructions
// (AVX2), and 0 without them. The caller looks at the rest, from the block holding the first such
// byte, itself. Reads nothing past `size`.
std::size_t plainJsonBlocks(const char *text, std::size_t size);
