#include "base64_blocks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

constexpr std::size_t kBlock = 32;
// A block plus the 12 characters (9 bytes) that make its 8 extra stored bytes part of the output.
constexpr std::size_t kBlockWithFollowers = kBlock + 12;

// Characters are sorted by their high and low nibbles. A character is outside the alphabet when its
// two table entries share a bit: each high nibble has a bit of its own (0x10 for those that hold no
// base64 character at all, and every low nibble carries 0x10), and each low-nibble entry holds the
// bits of the high nibbles under which that low nibble is not a base64 character.
__attribute__((target("avx2"))) std::size_t decodeAvx2(const std::uint8_t *in, std::size_t chars, std::uint8_t *out) {
  const __m256i invalidByLow =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i invalidByHigh =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character to get its value, by high nibble; '/' shares its nibble with '+' and is
  // looked up one entry lower.
  const __m256i offsetByHigh = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                                -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i lowNibble = _mm256_set1_epi8(0x0F), slash = _mm256_set1_epi8('/');
  // Four 6-bit values a b c d (in text order) become ab and cd (12 bits each), then abcd (24 bits).
  const __m256i joinPairs = _mm256_set1_epi32(0x01400140), joinQuads = _mm256_set1_epi32(0x00011000);
  // The three bytes of each 24-bit value, most significant first, packed at the front of each half,
  // then the two halves' 12 bytes side by side.
  const __m256i byteOrder = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                             10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  std::size_t done = 0;
  for (; chars - done >= kBlockWithFollowers; done += kBlock) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), lowNibble);
    const __m256i low = _mm256_and_si256(text, lowNibble);
    const __m256i invalid =
        _mm256_and_si256(_mm256_shuffle_epi8(invalidByLow, low), _mm256_shuffle_epi8(invalidByHigh, high));
    if (!_mm256_testz_si256(invalid, invalid)) break;
    const __m256i offset = _mm256_shuffle_epi8(offsetByHigh, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high));
    const __m256i values = _mm256_add_epi8(text, offset);
    const __m256i joined = _mm256_madd_epi16(_mm256_maddubs_epi16(values, joinPairs), joinQuads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(joined, byteOrder), halves);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done / 4 * 3), bytes);
  }
  return done;
}

} // namespace

std::size_t base64DecodeBlocks(const std::uint8_t *in, std::size_t chars, std::uint8_t *out) {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2 ? decodeAvx2(in, chars, out) : 0;
}

#else

std::size_t base64DecodeBlocks(const std::uint8_t *, std::size_t, std::uint8_t *) { return 0; }

#endif
