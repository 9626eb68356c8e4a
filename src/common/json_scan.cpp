/*
 * Measures how far a text runs before a byte that JSON must escape, 32 bytes at a time with AVX2;
 * elsewhere it reports 0, so callers need a loop of their own to finish.
 */
#include "json_scan.h"

#include "cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

constexpr std::size_t kBlock = 32;

// Built for AVX2 whatever the target of the rest, so it may run only after hasAvx2() has said yes.
__attribute__((target("avx2"))) std::size_t plainBlocksAvx2(const char *text, std::size_t size) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
  const __m256i lastControl = _mm256_set1_epi8(0x1F);
  std::size_t done = 0;
  for (; done + kBlock <= size; done += kBlock) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + done));
    // A byte is at most 0x1F exactly when the unsigned maximum of it and 0x1F is 0x1F.
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, lastControl), lastControl);
    const __m256i special =
        _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)));
    // A block with a hit is not counted: a first quote at offset 40 gives 32.
    if (_mm256_movemask_epi8(special) != 0) break;
  }
  return done;
}

} // namespace

std::size_t plainJsonBlocks(const char *text, std::size_t size) { return hasAvx2() ? plainBlocksAvx2(text, size) : 0; }

#else

std::size_t plainJsonBlocks(const char *, std::size_t) { return 0; }

#endif
