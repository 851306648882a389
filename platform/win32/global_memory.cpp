// GlobalAlloc and friends. Every block is fixed: the handle is the block's address, which is what
// GMEM_FIXED callers rely on; GMEM_MOVEABLE only allows GlobalReAlloc to move the block.
#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "win32/failure.h"
#include "win32/process_internal.h"
#include "win32/win32.h"

// Sits in front of every block; 16 bytes keep the block as aligned as malloc's result.
struct alignas(16) GlobalHeader {
  KvProcess *owner;   // the process that allocated it: only its calls find the block
  void *kernel;       // the kernel's process the block is lent to as a user buffer, or null
  uint32_t flags;
  size_t bytes;       // the size the caller asked for, reported by GlobalSize
};

// Every live block by its address. A handle is looked up here, never read through, so a value
// that names no block of the caller's (another process's block, a freed one, any address) is only
// a wrong handle.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static std::map<void *, GlobalHeader *> &blocks(void) {
  static std::map<void *, GlobalHeader *> *table = new std::map<void *, GlobalHeader *>;
  return *table;
}

// The caller's block named by the handle, or null: the one lookup of every call. Caller holds g_lock.
static GlobalHeader *header_of(KvProcess *owner, HGLOBAL block) {
  auto found = blocks().find(block);
  return found != blocks().end() && found->second->owner == owner ? found->second : nullptr;
}

// A block is the process's own memory: with the kernel stand-in loaded, the kernel accepts it as
// a user buffer of the process that allocated it (a driver may be handed its address), and takes
// it back from that process, whichever is current when it goes.
static void lend(void *kernel, void *block, SIZE_T bytes) {
  if (kernel)
    KvKernel()->addUserRange(kernel, block, bytes ? bytes : 1, true);
}

static void take_back(void *kernel, void *block) {
  if (kernel)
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
  // The block is the calling process's, whichever module's code asks: each process maps its own
  // instance of a module it loads, so its code allocates for that process.
  header->owner = KvCurrentProcess();
  header->kernel = KvCurrentKernelProcess();
  header->flags = flags;
  header->bytes = bytes;
  if (flags & GMEM_ZEROINIT) {
    memset(header + 1, 0, bytes);
  }
  pthread_mutex_lock(&g_lock);
  if (KvProcessTornDown(header->owner)) {
    // An ended process's thread gets no memory: the process's blocks went at its end.
    pthread_mutex_unlock(&g_lock);
    free(header);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  blocks()[header + 1] = header;
  lend(header->kernel, header + 1, bytes);
  pthread_mutex_unlock(&g_lock);
  return header + 1;
}

WIN32_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  KvProcess *self = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  GlobalHeader *header = header_of(self, block);
  void *kernel = header ? header->kernel : nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!header) {
    error = ERROR_INVALID_HANDLE;
  } else if (bytes > header->bytes && !(flags & GMEM_MOVEABLE) &&
             sizeof(GlobalHeader) + bytes > malloc_usable_size(header)) {
    // A fixed block may not move, and there is no room to grow it where it is.
    error = ERROR_NOT_ENOUGH_MEMORY;
  } else if (bytes > header->bytes && (flags & GMEM_MOVEABLE)) {
    GlobalHeader *moved = too_big(bytes) ? nullptr : (GlobalHeader *)malloc(sizeof(GlobalHeader) + bytes);
    if (!moved) {
      error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      memcpy(moved, header, sizeof(GlobalHeader) + header->bytes);
      take_back(kernel, block);
      blocks().erase(block);
      give_back(header);
      header = moved;
      blocks()[header + 1] = header;
      lend(kernel, header + 1, bytes);
    }
  } else {
    take_back(kernel, block);
    lend(kernel, block, bytes);
  }
  if (error != ERROR_SUCCESS) {
    pthread_mutex_unlock(&g_lock);
    SetLastError(error);
    return nullptr;
  }
  size_t old_bytes = header->bytes;
  header->bytes = bytes;
  if ((flags & GMEM_ZEROINIT) && bytes > old_bytes) {
    memset((BYTE *)(header + 1) + old_bytes, 0, bytes - old_bytes);
  }
  pthread_mutex_unlock(&g_lock);
  return header + 1;
}

WIN32_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
  if (!block) {
    return nullptr;
  }
  KvProcess *self = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  GlobalHeader *header = header_of(self, block);
  if (header) {
    blocks().erase(block);
    take_back(header->kernel, block);
  }
  pthread_mutex_unlock(&g_lock);
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;   // failure hands the block back
  }
  give_back(header);
  return nullptr;
}

WIN32_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL block) {
  KvProcess *self = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  GlobalHeader *header = header_of(self, block);
  SIZE_T bytes = header ? header->bytes : 0;
  pthread_mutex_unlock(&g_lock);
  if (!header) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return bytes;
}

void KvReleaseGlobalMemoryOf(KvProcess *owner) {
  std::vector<GlobalHeader *> ended;
  pthread_mutex_lock(&g_lock);
  for (auto i = blocks().begin(); i != blocks().end();) {
    if (i->second->owner == owner) {
      take_back(i->second->kernel, i->first);
      ended.push_back(i->second);
      i = blocks().erase(i);
    } else {
      ++i;
    }
  }
  pthread_mutex_unlock(&g_lock);
  for (GlobalHeader *header : ended) {
    give_back(header);
  }
}
