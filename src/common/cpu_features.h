#pragma once

// Whether the processor runs AVX2 instructions; asked once. Only code compiled for that target (with a
// scalar path beside it) may call on them.
inline bool hasAvx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}
