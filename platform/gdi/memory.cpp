// Engine memory. Blocks come from below 4 GB on x86-64 as well: the miniport's requests carry
// kernel addresses in 32-bit words, as they do on the real i386 system.
#include "gdi/gdi_system.h"

#include <sys/mman.h>

static ULONG g_live = 0;

// Keeps the caller's part 16-byte aligned on both builds.
union BlockHeader {
  size_t bytes;   // of the whole mapping
  char align[16];
};

ENGAPI PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
  (void)Tag;
  size_t bytes = sizeof(BlockHeader) + (size_t)MemSize;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
  flags |= MAP_32BIT;
#endif
  void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (map == MAP_FAILED) {
    return nullptr;
  }
  BlockHeader *header = (BlockHeader *)map;
  header->bytes = bytes;
  g_live++;
  // Fresh anonymous pages are zero already; the flag is honoured by that.
  (void)Flags;
  return header + 1;
}

ENGAPI VOID APIENTRY EngFreeMem(PVOID Mem) {
  if (!Mem) {
    return;
  }
  BlockHeader *header = (BlockHeader *)Mem - 1;
  g_live--;
  munmap(header, header->bytes);
}

ENGAPI ULONG GdiLiveBlocks(void) { return g_live; }
