#include "common/cpu_features.h"
#include "common/json_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool jsonSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Every byte value at every position of texts up to three blocks long: the vector scan stops at the
// block holding the first byte to escape (bytes from 0x80 up are plain), and never reads past the end
// (the sanitizer run checks that).
TEST(JsonScan, StopsAtTheBlockOfTheFirstByteToEscape) {
  for (std::size_t size = 0; size <= 100; ++size) {
    for (std::size_t position = 0; position < size; ++position) {
      for (int value = 0; value < 256; ++value) {
        std::string text(size, 'a');
        text[position] = static_cast<char>(value);
        const std::size_t plain = jsonSpecial(static_cast<unsigned char>(value)) ? position : size;
        const std::size_t expected = hasAvx2() ? plain / 32 * 32 : 0;
        ASSERT_EQ(plainJsonBlocks(text.data(), text.size()), expected) << size << " " << position << " " << value;
      }
    }
  }
}

} // namespace
