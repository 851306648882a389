// VirtualAlloc and friends over anonymous mappings. Generated code lives here: pages may be
// committed read-write-execute, or written read-write and then flipped to execute-read.
//
// NT releases a reservation only as a whole and reports a page's previous protection, so every
// reservation is remembered with one protection code per page (0: reserved, not committed).
#include <pthread.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "win32/process_internal.h"
#include "win32/win32.h"

struct VirtualRegion {
  uintptr_t base;
  size_t bytes;
  std::vector<BYTE> protect;   // per page: the PAGE_* code, 0 while not committed
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static std::vector<VirtualRegion> g_regions;

// NT places reservations on 64 KB boundaries.
static const uintptr_t ALLOCATION_GRANULARITY = 0x10000;

static size_t page_bytes(void) {
  static size_t bytes = (size_t)sysconf(_SC_PAGESIZE);
  return bytes;
}

// Linux protection for a PAGE_* code; -1 for codes we do not know.
static int posix_protection(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_READ | PROT_EXEC;   // x86 cannot execute without reading
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
  }
}

// The region holding [address, address + bytes), or null. Caller holds g_lock.
static VirtualRegion *region_of(uintptr_t address, size_t bytes) {
  for (VirtualRegion &region : g_regions) {
    if (address >= region.base && address - region.base < region.bytes &&
        bytes <= region.bytes - (address - region.base)) {
      return &region;
    }
  }
  return nullptr;
}

// Page-aligned [first, end) covering [address, address + bytes).
static void page_span(uintptr_t address, size_t bytes, uintptr_t *first, uintptr_t *end) {
  uintptr_t page = page_bytes();
  *first = address & ~(page - 1);
  *end = (address + bytes + page - 1) & ~(page - 1);
}

static LPVOID reserve(uintptr_t address, size_t bytes, DWORD type, DWORD protect, int prot) {
  uintptr_t first = address & ~(ALLOCATION_GRANULARITY - 1);
  size_t span = ((address + bytes + page_bytes() - 1) & ~(page_bytes() - 1)) - first;
  bool commit = (type & MEM_COMMIT) != 0;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (first ? MAP_FIXED_NOREPLACE : 0);
  void *mapped = MAP_FAILED;
#ifdef MAP_32BIT
  // A 32-bit process's address space: drivers handed an address of it (a window page in a 32-bit
  // escape field) can name it also in the 64-bit host build, while the low space lasts.
  if (!first) mapped = mmap(nullptr, span, commit ? prot : PROT_NONE, flags | MAP_32BIT, -1, 0);
#endif
  if (mapped == MAP_FAILED) mapped = mmap((void *)first, span, commit ? prot : PROT_NONE, flags, -1, 0);
  if (mapped == MAP_FAILED || (first && (uintptr_t)mapped != first)) {
    if (mapped != MAP_FAILED) {
      munmap(mapped, span);   // an old kernel took the address as a hint only
    }
    SetLastError(first ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  VirtualRegion region = {(uintptr_t)mapped, span, std::vector<BYTE>(span / page_bytes(), commit ? (BYTE)protect : 0)};
  g_regions.push_back(std::move(region));
  return mapped;
}

WIN32_EXPORT LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
  int prot = posix_protection(protect);
  if (bytes == 0 || prot < 0 || !(type & (MEM_RESERVE | MEM_COMMIT)) ||
      (type & ~(MEM_RESERVE | MEM_COMMIT)) != 0 || (uintptr_t)address > UINTPTR_MAX - bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  pthread_mutex_lock(&g_lock);
  LPVOID result = nullptr;
  if ((type & MEM_RESERVE) || !address) {
    result = reserve((uintptr_t)address, bytes, type, protect, prot);   // a bare commit reserves too
  } else {
    uintptr_t first, end;
    page_span((uintptr_t)address, bytes, &first, &end);
    VirtualRegion *region = region_of(first, end - first);
    if (!region) {
      SetLastError(ERROR_INVALID_ADDRESS);
    } else if (!KvProtectPages((void *)first, end - first, prot != PROT_NONE, (prot & PROT_WRITE) != 0)) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (mprotect((void *)first, end - first, prot) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } else {
      for (uintptr_t page = first; page < end; page += page_bytes()) {
        region->protect[(page - region->base) / page_bytes()] = (BYTE)protect;
      }
      result = (LPVOID)first;
    }
  }
  pthread_mutex_unlock(&g_lock);
  // Committed at once, a reservation is the process's own memory that a driver may be handed (a
  // window's page for the display driver): with the kernel stand-in loaded it is a user range of
  // the process until it is released.
  void *kernel = result && (type & MEM_COMMIT) && !address ? KvCurrentKernelProcess() : nullptr;
  if (kernel) {
    KvKernel()->addUserRange(kernel, result, bytes, (prot & PROT_WRITE) != 0);
  }
  return result;
}

static void unmap_released(void *base, size_t bytes, void *) { munmap(base, bytes); }

WIN32_EXPORT BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD type) {
  BOOL done = FALSE;
  bool denied = false;
  size_t released = 0;
  pthread_mutex_lock(&g_lock);
  if (type == MEM_RELEASE) {
    // Only a whole reservation, named by its base and a size of 0, can be released.
    for (size_t i = 0; i < g_regions.size(); i++) {
      if (g_regions[i].base == (uintptr_t)address && bytes == 0) {
        released = g_regions[i].bytes;
        g_regions.erase(g_regions.begin() + i);
        done = TRUE;
        break;
      }
    }
  } else if (type == MEM_DECOMMIT) {
    VirtualRegion *region = region_of((uintptr_t)address, bytes);
    uintptr_t first = 0, end = 0;
    if (region) {
      page_span((uintptr_t)address, bytes ? bytes : region->base + region->bytes - (uintptr_t)address, &first, &end);
    }
    // Pages a driver holds locked are the device's until unlocked: they are not decommitted.
    if (region && !KvProtectPages((void *)first, end - first, false, false)) {
      denied = true;
    } else if (region) {
      // A fresh mapping drops the contents, so a later commit reads zeros as on NT.
      mmap((void *)first, end - first, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
      for (uintptr_t page = first; page < end; page += page_bytes()) {
        region->protect[(page - region->base) / page_bytes()] = 0;
      }
      done = TRUE;
    }
  }
  pthread_mutex_unlock(&g_lock);
  if (!done) {
    SetLastError(denied ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
  } else if (type == MEM_RELEASE) {
    if (void *kernel = KvCurrentKernelProcess()) {
      KvKernel()->removeUserRange(kernel, address);
    }
    // The mapping stays until then, so no other allocation lands on pages the chip may still reach.
    KvGiveBackUnlessLocked(address, released, unmap_released, nullptr);
  }
  return done;
}

WIN32_EXPORT BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protect, PDWORD oldProtect) {
  int prot = posix_protection(protect);
  if (!oldProtect || prot < 0 || bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL done = FALSE;
  DWORD error = ERROR_INVALID_ADDRESS;
  pthread_mutex_lock(&g_lock);
  uintptr_t first, end;
  page_span((uintptr_t)address, bytes, &first, &end);
  VirtualRegion *region = (uintptr_t)address <= UINTPTR_MAX - bytes ? region_of(first, end - first) : nullptr;
  if (region) {
    size_t page0 = (first - region->base) / page_bytes(), pages = (end - first) / page_bytes();
    done = TRUE;
    for (size_t i = page0; i < page0 + pages; i++) {
      done &= region->protect[i] != 0;   // every page must be committed
    }
    // Pages a driver holds locked keep the access they were locked for.
    if (done && !KvProtectPages((void *)first, end - first, prot != PROT_NONE, (prot & PROT_WRITE) != 0)) {
      done = FALSE;
      error = ERROR_ACCESS_DENIED;
    } else if (done && mprotect((void *)first, end - first, prot) == 0) {
      *oldProtect = region->protect[page0];
      for (size_t i = page0; i < page0 + pages; i++) {
        region->protect[i] = (BYTE)protect;
      }
    } else {
      done = FALSE;
    }
  }
  pthread_mutex_unlock(&g_lock);
  if (!done) {
    SetLastError(error);
  }
  return done;
}
