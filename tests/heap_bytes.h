// The bytes the program holds in heap blocks now: the sanitizers' allocator counts them in the
// sanitizer builds (which replace malloc), the C library in the plain ones. The C library's count
// includes the freed blocks its per-thread cache keeps (up to 7 of each size), so a repeated piece
// of work may add a few once, as that cache fills: a flat-heap check takes its baseline after a
// round that has filled it.
#pragma once

#include <stddef.h>

#if defined(KORA_SANITIZE) || defined(KORA_SANITIZE_THREAD)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
inline size_t HeapBytes() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>
inline size_t HeapBytes() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#endif
