#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Faults in the benchmark's own heap before anything is timed, as the reader of the copy it is compared
// with reuses one warm buffer: the reply frames the client keeps then cost it no fresh pages, and the
// figure is the host's.
inline void warmClientHeap(std::size_t bytes) {
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes * 2, 1u << 30)));
  std::vector<char> block(bytes);
  std::memset(block.data(), 1, block.size());
}
