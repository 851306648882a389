// Engine memory. Blocks come from below 4 GB on x86-64 as well: the miniport's requests carry
// kernel addresses in 32-bit words, as they do on the real i386 system. Every live block is known
// with its tag, so a leak names its owner and a second free is reported instead of unmapping
// someone else's block.
#include "gdi/gdi_system.h"
#include "gdi/engine_memory.h"
#include "win32/failure.h"

#include <sys/mman.h>

#include <map>

// Keeps the caller's part 16-byte aligned on both builds.
union BlockHeader {
  size_t bytes;   // of the whole mapping
  char align[16];
};

static std::map<void *, ULONG> g_blocks;   // caller's address -> tag

// The next block of this size goes here (its header first), when the address is free.
static struct {
  ULONG bytes;
  uintptr_t address;
} g_place;

ENGAPI void GdiPlaceNextBlock(ULONG bytes, uintptr_t address) {
  g_place.bytes = bytes;
  g_place.address = address;
}

ENGAPI PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
  size_t bytes = sizeof(BlockHeader) + (size_t)MemSize;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
  flags |= MAP_32BIT;
#endif
  if (GdiTakeAllocationFailure()) {
    return nullptr;
  }
  void *map = MAP_FAILED;
  if (g_place.address && MemSize == g_place.bytes) {
    map = mmap((void *)g_place.address, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
               -1, 0);
    if (map != MAP_FAILED && map != (void *)g_place.address) {
      munmap(map, bytes);   // an old kernel took the address as a hint only
      map = MAP_FAILED;
    }
    g_place.address = 0;
  }
  if (map == MAP_FAILED) {
    map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  }
  if (map == MAP_FAILED) {
    return nullptr;
  }
  BlockHeader *header = (BlockHeader *)map;
  header->bytes = bytes;
  g_blocks[header + 1] = Tag;
  // Fresh anonymous pages are zero already; the flag is honoured by that.
  (void)Flags;
  return header + 1;
}

ENGAPI VOID APIENTRY EngFreeMem(PVOID Mem) {
  if (!Mem) {
    return;
  }
  auto it = g_blocks.find(Mem);
  if (it == g_blocks.end()) {
    PlatformFailure("EngFreeMem: %p is not a live engine block (freed twice?)", Mem);
    return;
  }
  g_blocks.erase(it);
  BlockHeader *header = (BlockHeader *)Mem - 1;
  munmap(header, header->bytes);
}

bool GdiPoolBlockOf(const void *address, BYTE **start, size_t *bytes) {
  auto it = g_blocks.upper_bound((void *)address);
  if (it == g_blocks.begin()) {
    return false;
  }
  --it;
  BlockHeader *header = (BlockHeader *)it->first - 1;
  size_t size = header->bytes - sizeof(BlockHeader);
  if ((const BYTE *)address >= (BYTE *)it->first + size) {
    return false;
  }
  *start = (BYTE *)it->first;
  *bytes = size;
  return true;
}

ENGAPI ULONG GdiLiveBlocks(void) { return (ULONG)g_blocks.size(); }

ENGAPI ULONG GdiLiveBlocksTagged(ULONG tag) {
  ULONG n = 0;
  for (const auto &block : g_blocks) {
    n += block.second == tag;
  }
  return n;
}

ENGAPI void GdiReportLeaks(ULONG since) {
  if (g_blocks.size() <= since) {
    return;
  }
  for (const auto &block : g_blocks) {
    ULONG tag = block.second;
    PlatformFailure("engine memory leaked: block %p tagged \"%c%c%c%c\"", block.first, (char)(tag & 0xFF),
                    (char)((tag >> 8) & 0xFF), (char)((tag >> 16) & 0xFF), (char)(tag >> 24));
  }
}

static long g_skip = -1, g_fail = 0;

ENGAPI void GdiFailAllocations(long skip, long count) {
  g_skip = count > 0 ? skip : -1;
  g_fail = count;
}

ENGAPI bool GdiTakeAllocationFailure(void) {
  if (g_skip < 0) {
    return false;
  }
  if (g_skip > 0) {
    g_skip--;
    return false;
  }
  if (--g_fail <= 0) {
    g_skip = -1;
  }
  return true;
}
