// GlobalAlloc and friends. Every block is fixed: the handle is the block's address, which is what
// GMEM_FIXED callers rely on; GMEM_MOVEABLE only allows GlobalReAlloc to move the block.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "win32/failure.h"
#include "win32/process_internal.h"
#include "win32/win32.h"

// Sits in front of every block; 16 bytes keep the block as aligned as malloc's result.
struct alignas(16) GlobalHeader {
  uint32_t magic;
  uint32_t flags;
  size_t bytes;   // the size the caller asked for, reported by GlobalSize
};

static const uint32_t GLOBAL_MAGIC = 0x4B474C42u;   // marks a live block
static const uint32_t GLOBAL_FREED = 0x4B464545u;

static GlobalHeader *header_of(HGLOBAL block) {
  if (!block || (uintptr_t)block % alignof(GlobalHeader) != 0) {
    return nullptr;
  }
  GlobalHeader *header = (GlobalHeader *)block - 1;
  return header->magic == GLOBAL_MAGIC ? header : nullptr;
}

// A block is the process's own memory: with the kernel stand-in loaded, the kernel accepts it as
// a user buffer of the process that allocated it (a driver may be handed its address).
static void lend(void *block, SIZE_T bytes) {
  if (void *kernel = KvCurrentKernelProcess())
    KvKernel()->addUserRange(kernel, block, bytes ? bytes : 1, true);
}

static void take_back(void *block) {
  if (void *kernel = KvCurrentKernelProcess())
    KvKernel()->removeUserRange(kernel, block);
}

// The block's memory goes back to the heap, which any process here allocates from: not while a
// driver still holds some of its pages locked. Its whole extent counts, which after a shrink in
// place is more than its size: a driver may have locked the tail before the shrink.
static void free_block(void *, size_t, void *header) { free(header); }

static void give_back(GlobalHeader *header) {
  size_t extent = malloc_usable_size(header) - sizeof(GlobalHeader);
  KvGiveBackUnlessLocked(header + 1, extent ? extent : 1, free_block, header);
}

static bool too_big(SIZE_T bytes) {
  return bytes > (SIZE_T)-1 - sizeof(GlobalHeader);
}

static struct {
  SIZE_T bytes;
  ULONG left;  // matching allocations until the failing one; 0: none armed
} g_fail;

WIN32_EXPORT void PlatformFailGlobalAlloc(SIZE_T bytes, ULONG at) {
  g_fail.bytes = bytes;
  g_fail.left = at;
}

static bool injected_failure(SIZE_T bytes) {
  return g_fail.left && bytes == g_fail.bytes && --g_fail.left == 0;
}

WIN32_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  GlobalHeader *header =
      too_big(bytes) || injected_failure(bytes) ? nullptr : (GlobalHeader *)malloc(sizeof(GlobalHeader) + bytes);
  if (!header) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->magic = GLOBAL_MAGIC;
  header->flags = flags;
  header->bytes = bytes;
  if (flags & GMEM_ZEROINIT) {
    memset(header + 1, 0, bytes);
  }
  lend(header + 1, bytes);
  return header + 1;
}

WIN32_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  GlobalHeader *header = header_of(block);
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  size_t old_bytes = header->bytes;
  if (bytes > old_bytes && !(flags & GMEM_MOVEABLE) &&
      sizeof(GlobalHeader) + bytes > malloc_usable_size(header)) {
    // A fixed block may not move, and there is no room to grow it where it is.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  take_back(block);
  if (bytes > old_bytes && (flags & GMEM_MOVEABLE)) {
    GlobalHeader *moved = too_big(bytes) ? nullptr : (GlobalHeader *)malloc(sizeof(GlobalHeader) + bytes);
    if (!moved) {
      lend(block, old_bytes);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    memcpy(moved, header, sizeof(GlobalHeader) + old_bytes);
    header->magic = GLOBAL_FREED;
    give_back(header);
    header = moved;
  }
  header->bytes = bytes;
  lend(header + 1, bytes);
  if ((flags & GMEM_ZEROINIT) && bytes > old_bytes) {
    memset((BYTE *)(header + 1) + old_bytes, 0, bytes - old_bytes);
  }
  return header + 1;
}

WIN32_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
  if (!block) {
    return nullptr;
  }
  GlobalHeader *header = header_of(block);
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;   // failure hands the block back
  }
  take_back(block);
  header->magic = GLOBAL_FREED;
  give_back(header);
  return nullptr;
}

WIN32_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL block) {
  GlobalHeader *header = header_of(block);
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return header->bytes;
}
