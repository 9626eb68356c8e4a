#include "base64_blocks.h"

#include "cpu_features.h"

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

// Each half of a block is 12 bytes, loaded as 16: the 4 bytes after a block's 24 must be there to read.
constexpr std::size_t kEncodeBlock = 24;
constexpr std::size_t kEncodeBlockWithFollowers = kEncodeBlock + 4;

__attribute__((target("avx2"))) std::size_t encodeAvx2(const std::uint8_t *in, std::size_t bytes, char *out) {
  // Three bytes s0 s1 s2 of a group become the 32-bit word s1 s0 s2 s1, so that each 6-bit value lies
  // within one 16-bit half, where a multiply moves it to its own byte.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7,
                                          6, 8, 7, 10, 9, 11, 10);
  const __m256i firstAndThird = _mm256_set1_epi32(0x0FC0FC00), firstAndThirdShift = _mm256_set1_epi32(0x04000040);
  const __m256i secondAndFourth = _mm256_set1_epi32(0x003F03F0), secondAndFourthShift = _mm256_set1_epi32(0x01000010);
  // A value becomes its character by adding an offset chosen by its range: 0-25 'A', 26-51 'a', 52-61
  // '0', 62 '+', 63 '/'. The ranges are told apart by a saturating subtract and one comparison.
  const __m256i offsetByRange = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                                 '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                                 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                                 '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  const __m256i digitsAndSigns = _mm256_set1_epi8(51), letters = _mm256_set1_epi8(26), upperCase = _mm256_set1_epi8(13);

  std::size_t done = 0;
  for (; bytes - done >= kEncodeBlockWithFollowers; done += kEncodeBlock) {
    const __m256i loaded = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + done + 12),
                                               reinterpret_cast<const __m128i *>(in + done));
    const __m256i words = _mm256_shuffle_epi8(loaded, spread);
    const __m256i values =
        _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(words, firstAndThird), firstAndThirdShift),
                        _mm256_mullo_epi16(_mm256_and_si256(words, secondAndFourth), secondAndFourthShift));
    __m256i range = _mm256_subs_epu8(values, digitsAndSigns);
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(letters, values), upperCase));
    const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsetByRange, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done / 3 * 4), text);
  }
  return done;
}

} // namespace

std::size_t base64DecodeBlocks(const std::uint8_t *in, std::size_t chars, std::uint8_t *out) {
  return hasAvx2() ? decodeAvx2(in, chars, out) : 0;
}

std::size_t base64EncodeBlocks(const std::uint8_t *in, std::size_t bytes, char *out) {
  return hasAvx2() ? encodeAvx2(in, bytes, out) : 0;
}

#else

std::size_t base64DecodeBlocks(const std::uint8_t *, std::size_t, std::uint8_t *) { return 0; }

std::size_t base64EncodeBlocks(const std::uint8_t *, std::size_t, char *) { return 0; }

#endif
