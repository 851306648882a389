// The shared PCI texture heap: best-fit blocks of the section's data area, 128-byte aligned, each
// after a 32-byte header tagged "FREE" or "LOCK", split on allocation and merged with free
// neighbours on free. Every process maps the section at its own address, so nothing shared holds a
// process address: the list heads and counters lie in the section header's zero area and the links
// are payload offsets from the aligned base. Every process keeps only where it sees the heap. All
// work on headers and lists holds "KvOglNT_SharedMutex".
#pragma once

#include "frame/gltypes.h"

struct HwChannelState;

enum : GLuint {
  PCI_BLOCK_FREE = 0x45455246,  // "FREE"
  PCI_BLOCK_LOCK = 0x4B434F4C,  // "LOCK"
  PCI_HEAP_ALIGN = 128,
  PCI_HEAP_HEADER = 32,
  PCI_HEAP_WINDOW_MAX = 0x100000,
  PCI_HEAP_DATA_AREA = 64,     // the heap's data area starts after the section header
  PCI_HEAP_WORDS_OFFSET = 24,  // SharedHeapWords within the section header's zero area
};

// The heap's control words in the section header; heapSize 0: not built yet.
struct SharedHeapWords {
  GLuint heapSize;    // bytes from the aligned base (the DMA object's limit + 1)
  GLuint baseOffset;  // the aligned base's distance from the data area
  GLuint freeHead, freeTail;  // payload offsets of the free list's ends, 0: empty
  GLuint usedHead, usedTail;  // the same of the allocated list
  GLuint freeBytes;
  GLuint usedBytes;
};
static_assert(PCI_HEAP_WORDS_OFFSET + sizeof(SharedHeapWords) <= 60, "the heap words stay in the zero area");

// The header before each payload; links are payload offsets from the aligned base, 0: none.
struct PciBlockHeader {
  GLuint tag;
  GLuint size;  // payload bytes
  GLuint offset;
  GLuint reserved;
  GLuint freeNext, freePrev;
  GLuint usedNext, usedPrev;
};

// Per process: where this process sees the heap.
struct PciHeapControl {
  GLuint unused;
  uintptr_t dataBase;     // the section's data area in this process
  uintptr_t alignedBase;  // the heap's aligned base in this process
  SharedHeapWords *shared;
  GLuint windowLimit;  // non-zero: the heap exists and the PCI texture objects are bound
  GLuint heapSize;     // the heap's real size, the same in every process
};

// 1 with a heap (control record in `pciHeap`; `maxPciTexHeapSize` becomes the heap's real size),
// 0 without (nothing held).
GLuint __glHwInitPciHeap(HwChannelState *state);
void __glHwFreePciHeap(HwChannelState *state);
GLuint __glHwHeapInit(HwChannelState *state);
GLuint __glHwHeapAlloc(HwChannelState *state, GLuint bytes);
GLuint __glHwHeapFree(HwChannelState *state, GLuint offset);

// "KvOglNT_SharedMutex": waited for without time-out (again while the wait fails on a valid
// handle), then released.
void __glHwLockShared(HwChannelState *state);
void __glHwUnlockShared(HwChannelState *state);
