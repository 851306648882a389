// Zeroed, page-aligned memory whose address fits the 32-bit address fields of request blocks and
// DMA contexts, on x86-64 as on i386; MAP_FAILED when there is none.
#pragma once

#include <stddef.h>
#include <sys/mman.h>

inline void *MapLowMemory(size_t bytes) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
  flags |= MAP_32BIT;
#endif
  return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
}
