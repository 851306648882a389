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

// A reservation belongs to the process that made it: the calls find regions among the caller's own
// only, so another process's address is no region at all (as NT's per-process address descriptors
// give it), and its end gives its regions back.
struct VirtualRegion {
  KvProcess *owner;
  void *kernel;   // the kernel's process whose user range it is, or null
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

// The owner's region holding [address, address + bytes), or null: the one lookup of every call.
// Caller holds g_lock.
static VirtualRegion *region_of(KvProcess *owner, uintptr_t address, size_t bytes) {
  for (VirtualRegion &region : g_regions) {
    if (region.owner == owner && address >= region.base && address - region.base < region.bytes &&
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

static void set_protect(VirtualRegion *region, uintptr_t first, uintptr_t end, BYTE protect) {
  for (uintptr_t page = first; page < end; page += page_bytes()) {
    region->protect[(page - region->base) / page_bytes()] = protect;
  }
}

// A change of the pages' protection, made under the kernel's lock (KvProtectPages) so the kernel's
// record of their access follows only a change that took.
struct PageChange {
  uintptr_t first, end;
  int prot;
  bool decommit;   // a fresh mapping drops the contents, so a later commit reads zeros as on NT
  bool done;
};

static bool change_pages(void *context) {
  PageChange *change = (PageChange *)context;
  void *first = (void *)change->first;
  size_t bytes = change->end - change->first;
  change->done = change->decommit ? mmap(first, bytes, PROT_NONE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == first
                                  : mprotect(first, bytes, change->prot) == 0;
  return change->done;
}

// Changes the pages and the region's record of them: ERROR_SUCCESS, ERROR_ACCESS_DENIED when a
// driver holds some of them locked for the access they would lose, or the failure of the change.
static DWORD protect_pages(VirtualRegion *region, PageChange *change, BYTE protect) {
  int prot = change->decommit ? PROT_NONE : change->prot;
  if (!KvProtectPages((void *)change->first, change->end - change->first, prot != PROT_NONE,
                      (prot & PROT_WRITE) != 0, change_pages, change)) {
    return ERROR_ACCESS_DENIED;
  }
  if (!change->done) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  set_protect(region, change->first, change->end, protect);
  return ERROR_SUCCESS;
}

static LPVOID reserve(KvProcess *owner, uintptr_t address, size_t bytes, DWORD type, DWORD protect, int prot) {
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
  // The reservation is the process's own memory, which a driver may be handed (a window's page for
  // the display driver): with the kernel stand-in loaded it is a user range of the process, whose
  // pages have the access they were committed with and none while only reserved.
  void *kernel = KvCurrentKernelProcess();
  VirtualRegion region = {owner, kernel, (uintptr_t)mapped, span,
                          std::vector<BYTE>(span / page_bytes(), commit ? (BYTE)protect : 0)};
  g_regions.push_back(std::move(region));
  if (kernel) {
    KvKernel()->addUserRange(kernel, mapped, span, (prot & PROT_WRITE) != 0);
    if (!commit || prot == PROT_NONE) {
      KvProtectPages(mapped, span, false, false, nullptr, nullptr);
    }
  }
  return mapped;
}

WIN32_EXPORT LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
  int prot = posix_protection(protect);
  if (bytes == 0 || prot < 0 || !(type & (MEM_RESERVE | MEM_COMMIT)) ||
      (type & ~(MEM_RESERVE | MEM_COMMIT)) != 0 || (uintptr_t)address > UINTPTR_MAX - bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The reservation is the calling process's, whichever module's code asks: each process maps its
  // own instance of a module it loads, so its code allocates for that process.
  KvProcess *self = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  LPVOID result = nullptr;
  if (KvProcessTornDown(self)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);   // an ended process's thread gets no memory
  } else if ((type & MEM_RESERVE) || !address) {
    result = reserve(self, (uintptr_t)address, bytes, type, protect, prot);   // a bare commit reserves too
  } else {
    PageChange change = {0, 0, prot, false, false};
    page_span((uintptr_t)address, bytes, &change.first, &change.end);
    VirtualRegion *region = region_of(self, change.first, change.end - change.first);
    DWORD error = region ? protect_pages(region, &change, (BYTE)protect) : ERROR_INVALID_ADDRESS;
    if (error == ERROR_SUCCESS) {
      result = (LPVOID)change.first;
    } else {
      SetLastError(error);
    }
  }
  pthread_mutex_unlock(&g_lock);
  return result;
}

static void unmap_released(void *base, size_t bytes, void *) { munmap(base, bytes); }

WIN32_EXPORT BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD type) {
  DWORD error = ERROR_INVALID_PARAMETER;
  size_t released = 0;
  void *lentTo = nullptr;
  KvProcess *self = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  if (type == MEM_RELEASE && bytes == 0) {
    // Only a whole reservation, named by its base and a size of 0, can be released.
    error = ERROR_INVALID_ADDRESS;
    for (size_t i = 0; i < g_regions.size(); i++) {
      if (g_regions[i].owner == self && g_regions[i].base == (uintptr_t)address) {
        released = g_regions[i].bytes;
        lentTo = g_regions[i].kernel;
        g_regions.erase(g_regions.begin() + i);
        error = ERROR_SUCCESS;
        break;
      }
    }
  } else if (type == MEM_DECOMMIT) {
    VirtualRegion *region = region_of(self, (uintptr_t)address, bytes);
    error = ERROR_INVALID_ADDRESS;
    if (region) {
      // Pages a driver holds locked are the device's until unlocked: they are not decommitted.
      PageChange change = {0, 0, PROT_NONE, true, false};
      page_span((uintptr_t)address, bytes ? bytes : region->base + region->bytes - (uintptr_t)address, &change.first,
                &change.end);
      error = protect_pages(region, &change, 0);
    }
  }
  pthread_mutex_unlock(&g_lock);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (type == MEM_RELEASE) {
    if (lentTo) {
      KvKernel()->removeUserRange(lentTo, address);
    }
    // The mapping stays until then, so no other allocation lands on pages the chip may still reach.
    KvGiveBackUnlessLocked(address, released, unmap_released, nullptr);
  }
  return TRUE;
}

WIN32_EXPORT BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protect, PDWORD oldProtect) {
  int prot = posix_protection(protect);
  if (!oldProtect || prot < 0 || bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = ERROR_INVALID_ADDRESS;
  KvProcess *self = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  PageChange change = {0, 0, prot, false, false};
  page_span((uintptr_t)address, bytes, &change.first, &change.end);
  VirtualRegion *region =
      (uintptr_t)address <= UINTPTR_MAX - bytes ? region_of(self, change.first, change.end - change.first) : nullptr;
  if (region) {
    size_t page0 = (change.first - region->base) / page_bytes(), pages = (change.end - change.first) / page_bytes();
    bool committed = true;
    for (size_t i = page0; i < page0 + pages; i++) {
      committed &= region->protect[i] != 0;   // every page must be committed
    }
    BYTE old = region->protect[page0];
    // Pages a driver holds locked keep the access they were locked for.
    error = committed ? protect_pages(region, &change, (BYTE)protect) : ERROR_INVALID_ADDRESS;
    if (error == ERROR_SUCCESS) {
      *oldProtect = old;
    }
  }
  pthread_mutex_unlock(&g_lock);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// The ended process's reservations go back, each once no driver holds its pages locked.
void KvReleaseVirtualMemoryOf(KvProcess *owner) {
  std::vector<VirtualRegion> ended;
  pthread_mutex_lock(&g_lock);
  for (size_t i = g_regions.size(); i-- > 0;) {
    if (g_regions[i].owner == owner) {
      ended.push_back(std::move(g_regions[i]));
      g_regions.erase(g_regions.begin() + (ptrdiff_t)i);
    }
  }
  pthread_mutex_unlock(&g_lock);
  for (const VirtualRegion &region : ended) {
    if (region.kernel) {
      KvKernel()->removeUserRange(region.kernel, (void *)region.base);
    }
    KvGiveBackUnlessLocked((void *)region.base, region.bytes, unmap_released, nullptr);
  }
}
