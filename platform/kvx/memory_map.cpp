// The board's physical address map, video memory, mappings and the reserved no-access region
// through which drivers reach registers, the VGA window, the ROM and ports.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "kvx/kvx_state.h"

ULONG KvxRegisterBase(void);
ULONG KvxFrameBufferBase(void);

// Reserved region layout: register range, frame-buffer range, legacy VGA window and ROM, ports.
static const size_t kRange = 0x1000000;
// The offsets follow from kRange: registers at 0, frame buffer at 0x1000000, legacy window and ROM
// at 0x2000000, ports at 0x2100000, and the whole region ends at 0x2110000.
static const size_t kAtRegisters = 0, kAtFrameBuffer = kRange, kAtLegacy = 2 * kRange;
static const size_t kAtPorts = 2 * kRange + 0x100000, kRegionBytes = kAtPorts + 0x10000;
static BYTE *g_region;

// Drivers pass these addresses in the 32-bit address words of resource-manager requests (the FIFO
// area, DMA context bases), so on x86-64 they are kept below 4 GB as on the real system.
#ifdef MAP_32BIT
static const int kLow = MAP_32BIT;
#else
static const int kLow = 0;
#endif

// Reserved on first use and kept from then on. PROT_NONE makes every access through it fault. A
// failed mmap leaves g_region null, so the next call tries again.
static BYTE *region(void) {
  if (!g_region) {
    void *p = mmap(nullptr, kRegionBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | kLow, -1, 0);
    g_region = p == MAP_FAILED ? nullptr : (BYTE *)p;
  }
  return g_region;
}

// Views go first because they map the old memory file. A view's address lies past the start of its
// page-aligned mapping, so munmap steps back by the low 12 bits of the physical address; this
// relies on a page-aligned frame-buffer base.
void KvxBindMemory(size_t bytes) {
  for (const KvxView &view : g_kvx.views) {
    munmap(view.address - (view.physical & 0xFFF), view.length + (view.physical & 0xFFF));
  }
  g_kvx.views.clear();
  if (g_kvx.video) {
    munmap(g_kvx.video, g_kvx.videoBytes);
    close(g_kvx.videoFile);
  }
  // A file rather than anonymous memory lets KvxMapPhysical map the same pages again elsewhere, so
  // a write through a view shows in g_kvx.video. The fresh file reads as zeros.
  g_kvx.videoFile = memfd_create("kvx-video-memory", 0);
  if (g_kvx.videoFile < 0 || ftruncate(g_kvx.videoFile, (off_t)bytes) != 0) {
    g_kvx.video = nullptr;
    g_kvx.videoBytes = 0;
    return;
  }
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, g_kvx.videoFile, 0);
  g_kvx.video = p == MAP_FAILED ? nullptr : (BYTE *)p;
  // With a size of 0, phys_access sends frame-buffer accesses to the word store and never touches
  // the null pointer.
  g_kvx.videoBytes = g_kvx.video ? bytes : 0;
}

KVX_EXPORT BYTE *KvxVideoMemory(size_t *bytes) {
  if (bytes) {
    *bytes = g_kvx.videoBytes;
  }
  return g_kvx.video;
}

static ULONG read_bytes(const BYTE *at, unsigned size) {
  ULONG value = 0;
  memcpy(&value, at, size);
  return value;
}

// A word of the generic store, or its bytes for narrower accesses.
static ULONG store_read(uint64_t key, unsigned size) {
  // find, not the index operator, so that reading an unset word yields 0 without adding an entry.
  auto found = g_kvx.words.find(key & ~(uint64_t)3);
  ULONG word = found == g_kvx.words.end() ? 0 : found->second;
  unsigned shift = (unsigned)(key & 3) * 8;
  return size == 4 ? word : (word >> shift) & (size == 1 ? 0xFF : 0xFFFF);
}

static void store_write(uint64_t key, unsigned size, ULONG value) {
  ULONG &word = g_kvx.words[key & ~(uint64_t)3];
  if (size == 4) {
    word = value;
    return;
  }
  unsigned shift = (unsigned)(key & 3) * 8;
  // Writing byte 0xAB at key 0x101 gives shift 8 and mask 0xFF00, so a word 0x11223344 becomes
  // 0x1122AB44.
  ULONG mask = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
  word = (word & ~mask) | ((value << shift) & mask);
}

ULONG KvxStoreRead(uint64_t key, unsigned size) { return store_read(key, size); }
void KvxStoreWrite(uint64_t key, unsigned size, ULONG value) { store_write(key, size, value); }

// The first range that holds the address wins. False means that no range claimed it, and *value is
// then left as it was.
static bool phys_access(uint64_t address, unsigned size, ULONG *value, bool write) {
  uint64_t registers = KvxRegisterBase(), frameBuffer = KvxFrameBufferBase();
  if (address >= registers && address < registers + kRange) {
    if (write) {
      KvxRegisterWrite((ULONG)(address - registers), size, *value);
    } else {
      *value = KvxRegisterRead((ULONG)(address - registers), size);
    }
    return true;
  }
  // Register accesses have returned by now, so this step does not end a poll made through them.
  KvxNotPolled();
  if (address >= frameBuffer && address < frameBuffer + kRange) {
    uint64_t offset = address - frameBuffer;
    // The access must fit whole: with 0x400000 bytes, four bytes at 0x3FFFFC reach video memory,
    // while four at 0x3FFFFE go to the word store.
    if (offset + size <= g_kvx.videoBytes) {
      if (write) {
        memcpy(g_kvx.video + offset, value, size);
      } else {
        *value = read_bytes(g_kvx.video + offset, size);
      }
    } else if (write) {
      KvxLog(KvxLogRegister, address, size, *value);
      // Offsets here are below 0x1000000, so the key's bit 32 keeps them apart from register
      // offsets in the same map.
      store_write(KVX_FB_KEY | offset, size, *value);
    } else {
      *value = store_read(KVX_FB_KEY | offset, size);
    }
    return true;
  }
  if (address >= KVX_PHYS_VGA_WINDOW && address < KVX_PHYS_VGA_WINDOW + KVX_PHYS_VGA_WINDOW_BYTES) {
    if (write) {
      KvxVgaWindowWrite((ULONG)(address - KVX_PHYS_VGA_WINDOW), size, *value);
    } else {
      *value = KvxVgaWindowRead((ULONG)(address - KVX_PHYS_VGA_WINDOW), size);
    }
    return true;
  }
  if (address >= KVX_PHYS_ROM && address < KVX_PHYS_ROM + KVX_PHYS_ROM_BYTES) {
    // The video BIOS image: its signature and length (in 512-byte blocks), otherwise zeros.
    if (!write) {
      BYTE rom[4] = {0, 0, 0, 0};
      // Each byte is worked out from its own address, so any start and width agree: two bytes at
      // the ROM's start read as 0xAA55. A write is accepted and dropped.
      for (unsigned i = 0; i < size; i++) {
        uint64_t at = address - KVX_PHYS_ROM + i;
        rom[i] = at == 0 ? 0x55 : at == 1 ? 0xAA : at == 2 ? (BYTE)(KVX_PHYS_ROM_BYTES / 512) : 0;
      }
      *value = read_bytes(rom, size);
    }
    return true;
  }
  return false;
}

KVX_EXPORT bool KvxPhysRead(uint64_t address, unsigned size, ULONG *value) {
  KvxLock();
  *value = 0xFFFFFFFF >> (32 - 8 * size);
  // An address nobody claims keeps the all-ones preset, 0xFF for one byte or 0xFFFF for two, as on
  // an empty bus.
  bool found = phys_access(address, size, value, false);
  KvxUnlock();
  return found;
}

KVX_EXPORT bool KvxPhysWrite(uint64_t address, unsigned size, ULONG value) {
  KvxLock();
  bool found = phys_access(address, size, &value, true);
  KvxUnlock();
  return found;
}

// Only video memory gets a real mapping; the other ranges yield addresses in the reserved region,
// which fault when used. A range that does not fit whole in one of them yields null.
KVX_EXPORT void *KvxMapPhysical(uint64_t address, size_t length) {
  if (length == 0 || !region()) {
    return nullptr;
  }
  KvxLock();
  void *result = nullptr;
  uint64_t registers = KvxRegisterBase(), frameBuffer = KvxFrameBufferBase();
  if (address >= frameBuffer && address + length <= frameBuffer + g_kvx.videoBytes) {
    // Plain memory: a view of its own, so that unmapping it makes stale pointers fault.
    uint64_t offset = address - frameBuffer, head = offset & 0xFFF;
    void *p = MAP_FAILED;
    uintptr_t placed = 0;
    // Each video memory mapping uses up one placement, even if that address turns out to be taken.
    if (!g_kvx.placements.empty()) {
      placed = g_kvx.placements.back();
      g_kvx.placements.pop_back();
    }
    if (placed) {
      // The address must be page-aligned after taking off head: for offset 0x1234, head is 0x234,
      // so a placement must also end in 0x234. MAP_FIXED_NOREPLACE fails rather than overwrite an
      // existing mapping.
      p = mmap((void *)(placed - head), length + head, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE,
               g_kvx.videoFile, (off_t)(offset - head));
      if (p != MAP_FAILED && p != (void *)(placed - head)) {
        munmap(p, length + head);   // an old kernel took the address as a hint only
        p = MAP_FAILED;
      }
    }
    if (p == MAP_FAILED) {
      p = mmap(nullptr, length + head, PROT_READ | PROT_WRITE, MAP_SHARED | kLow, g_kvx.videoFile, (off_t)(offset - head));
    }
    if (p != MAP_FAILED) {
      result = (BYTE *)p + head;
      g_kvx.views.push_back(KvxView{(BYTE *)result, length, address});
    }
  } else if (address >= registers && address + length <= registers + kRange) {
    result = g_region + kAtRegisters + (address - registers);
  } else if (address >= frameBuffer && address + length <= frameBuffer + kRange) {
    result = g_region + kAtFrameBuffer + (address - frameBuffer);
  } else if (address >= KVX_PHYS_VGA_WINDOW && address + length <= KVX_PHYS_ROM + KVX_PHYS_ROM_BYTES) {
    // Window and ROM are one stretch here, so a mapping may run from one into the other.
    result = g_region + kAtLegacy + (address - KVX_PHYS_VGA_WINDOW);
  }
  KvxUnlock();
  return result;
}

KVX_EXPORT void KvxPlaceViews(const uintptr_t *addresses, ULONG count) {
  KvxLock();
  g_kvx.placements.assign(addresses, addresses + count);
  // Reversed so that pop_back hands the addresses out in the caller's order. A zero entry lets the
  // mapping whose turn it is go anywhere.
  std::reverse(g_kvx.placements.begin(), g_kvx.placements.end());
  KvxUnlock();
}

KVX_EXPORT bool KvxUnmapPhysical(void *address) {
  KvxLock();
  // Reserved addresses have nothing to undo, since the region is shared and stays. A view is found
  // only by the exact pointer KvxMapPhysical returned.
  bool done = KvxIsReservedAddress(address);
  for (size_t i = 0; !done && i < g_kvx.views.size(); i++) {
    KvxView view = g_kvx.views[i];
    if (view.address == address) {
      munmap(view.address - (view.physical & 0xFFF), view.length + (view.physical & 0xFFF));
      g_kvx.views.erase(g_kvx.views.begin() + (long)i);
      done = true;
    }
  }
  KvxUnlock();
  return done;
}

KVX_EXPORT void *KvxMapPorts(USHORT port, ULONG length) {
  if (!region() || (ULONG)port + length > 0x10000) {
    return nullptr;
  }
  return g_region + kAtPorts + port;
}

KVX_EXPORT bool KvxIsReservedAddress(const volatile void *address) {
  const BYTE *p = (const BYTE *)address;
  return g_region && p >= g_region && p < g_region + kRegionBytes;
}

KVX_EXPORT bool KvxPortOfAddress(const volatile void *address, USHORT *port) {
  const BYTE *p = (const BYTE *)address;
  // Ports are the region's last part, so its end bounds them too.
  if (!g_region || p < g_region + kAtPorts || p >= g_region + kRegionBytes) {
    return false;
  }
  *port = (USHORT)(p - (g_region + kAtPorts));
  return true;
}

KVX_EXPORT bool KvxPhysicalOfAddress(const volatile void *address, uint64_t *physical) {
  const BYTE *p = (const BYTE *)address;
  // Reserved addresses are translated with the bases as they stand now, views with the physical
  // address recorded when they were mapped.
  if (KvxIsReservedAddress(address)) {
    size_t at = (size_t)(p - g_region);
    if (at < kAtFrameBuffer) {
      *physical = KvxRegisterBase() + at;
    } else if (at < kAtLegacy) {
      *physical = KvxFrameBufferBase() + (at - kAtFrameBuffer);
    } else if (at < kAtPorts) {
      *physical = KVX_PHYS_VGA_WINDOW + (at - kAtLegacy);
    } else {
      // Ports have no physical address; KvxPortOfAddress translates them.
      return false;
    }
    return true;
  }
  KvxLock();
  bool found = false;
  for (const KvxView &view : g_kvx.views) {
    if (p >= view.address && p < view.address + view.length) {
      *physical = view.physical + (uint64_t)(p - view.address);
      found = true;
      break;
    }
  }
  KvxUnlock();
  return found;
}

bool KvxInVideoMemory(const BYTE *address, uint64_t bytes) {
  auto inside = [&](const BYTE *start, size_t length) {
    uintptr_t at = (uintptr_t)address, from = (uintptr_t)start;
    // Comparing against the remaining length avoids the wrap that adding a huge byte count to the
    // address could cause.
    return at >= from && at - from <= length && bytes <= length - (at - from);
  };
  if (g_kvx.video && inside(g_kvx.video, g_kvx.videoBytes)) {
    return true;
  }
  // The range must lie within a single view. The list is walked without locking, so the caller has
  // to hold the board lock.
  for (const KvxView &view : g_kvx.views) {
    if (inside(view.address, view.length)) {
      return true;
    }
  }
  return false;
}
