// The bytes the allocator has handed out and not had back, across threads:
// glibc's count of its arenas, or the sanitizer allocator's own count in
// the sanitizer build (which replaces malloc).
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace qz::test {

inline size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // small blocks and mapped large ones
#endif
}

}  // namespace qz::test
