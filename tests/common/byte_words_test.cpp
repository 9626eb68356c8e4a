#include "common/byte_words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool jsonSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Every pair of byte values at every pair of neighbouring positions in an otherwise plain word: the
// word tests must agree with looking at the bytes one by one (borrows between bytes must not hide or
// invent a match).
TEST(ByteWords, WordTestsAgreeWithTheBytesOneByOne) {
  for (std::size_t position = 0; position + 1 < ByteWords::kSize; ++position) {
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        std::string word(ByteWords::kSize, 'a');
        word[position] = static_cast<char>(first);
        word[position + 1] = static_cast<char>(second);
        const std::uint64_t loaded = ByteWords::load(word.data());
        const auto a = static_cast<unsigned char>(first), b = static_cast<unsigned char>(second);
        ASSERT_EQ(ByteWords::anyJsonSpecial(loaded), jsonSpecial(a) || jsonSpecial(b))
            << position << " " << first << " " << second;
        ASSERT_EQ(ByteWords::anyNonAscii(loaded), a >= 0x80 || b >= 0x80);
      }
    }
  }
}

} // namespace
