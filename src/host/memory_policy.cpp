// How the host program uses memory for the large buffers of one request (its body, parsed documents,
// replies of tens of megabytes). First touches of fresh pages are what large requests cost most,
// above all in virtual machines where each page fault is expensive, so:
// - large blocks come from the heap and not from mappings of their own, so that what a request has
//   freed (its body, once its documents are done with) is used again for what it builds next instead
//   of being faulted in afresh; the transport gives freed memory back after each request;
// - all threads share one malloc arena: in service mode requests are handled on a pool of threads
//   but one command at a time, and per-thread arenas would each keep a request's peak (measured:
//   twice the peak, more resident when idle, and slower);
// - they are backed by huge pages where the system allows it, and faulted in with one call.
// Linked into the host program only, and not into sanitizer builds, whose own allocator checks that
// every new is paired with its delete.

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kPrefaultFromBytes = 1 << 20;
constexpr std::uintptr_t kPageBytes = 4096;
constexpr std::uintptr_t kHugePageBytes = 2u << 20;
constexpr int kArenas = 1;

[[maybe_unused]] const bool kLargeBlocksFromTheHeap = [] {
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ::mallopt(M_ARENA_MAX, kArenas);
  return true;
}();

void *allocate(std::size_t size) {
  void *block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  if (size >= kPrefaultFromBytes) {
    // Only whole pages inside the block; a kernel without the advice simply declines it.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kPageBytes - 1) & ~(kPageBytes - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kPageBytes - 1);
    const auto hugeBegin = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1), hugeEnd = end & ~(kHugePageBytes - 1);
    if (hugeEnd > hugeBegin) ::madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    if (end > begin) ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
  }
  return block;
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
