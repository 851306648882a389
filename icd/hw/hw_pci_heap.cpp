// The shared PCI texture heap. Every process maps the section at its own address, so the headers'
// links and the control words in the section header are offsets from the heap's aligned base; the
// heap is built once, by the first bring-up that finds the section's heap words empty, and every
// later context of any process (and every recovery) joins it as it stands instead of building it
// over blocks that others hold.
#include "hw/hw_pci_heap.h"

#include <string.h>

#include "hw/hw_channel.h"

void __glHwLockShared(HwChannelState *state) {
  while (WaitForSingleObject(state->sharedMutex, INFINITE) == WAIT_FAILED && GetLastError() != ERROR_INVALID_HANDLE) {
  }
}

void __glHwUnlockShared(HwChannelState *state) { ReleaseMutex(state->sharedMutex); }

static PciBlockHeader *Header(const PciHeapControl *heap, GLuint offset) {
  return (PciBlockHeader *)(heap->alignedBase + offset - PCI_HEAP_HEADER);
}

// The block that follows in address order, or null at the heap's end.
static PciBlockHeader *Following(const PciHeapControl *heap, const PciBlockHeader *block) {
  GLuint next = block->offset + block->size + PCI_HEAP_HEADER;
  return next < heap->heapSize ? Header(heap, next) : nullptr;
}

// The first block after `block` tagged `tag` (its payload offset), walking the headers; 0: none.
static GLuint NextTagged(const PciHeapControl *heap, const PciBlockHeader *block, GLuint tag) {
  for (PciBlockHeader *h = Following(heap, block); h; h = Following(heap, h))
    if (h->tag == tag) return h->offset;
  return 0;
}

GLuint __glHwInitPciHeap(HwChannelState *state) {
  PciHeapControl *heap = (PciHeapControl *)GlobalAlloc(GPTR, sizeof(PciHeapControl));
  if (!heap) return 0;
  // The data-area word of the section header is another process's address when that process
  // mapped last; this process's view is what counts.
  GLubyte *view = (GLubyte *)state->sectionView;
  heap->dataBase = (uintptr_t)(view + PCI_HEAP_DATA_AREA);
  heap->shared = (SharedHeapWords *)(view + PCI_HEAP_WORDS_OFFSET);
  state->pciHeap = heap;
  if (!__glHwHeapInit(state)) {
    __glHwFreePciHeap(state);
    return 0;
  }
  return 1;
}

void __glHwFreePciHeap(HwChannelState *state) {
  if (state->pciHeap) GlobalFree((HGLOBAL)state->pciHeap);
  state->pciHeap = nullptr;
}

GLuint __glHwHeapInit(HwChannelState *state) {
  PciHeapControl *heap = state->pciHeap;
  SharedHeapWords *shared = heap->shared;
  __glHwLockShared(state);
  if (shared->heapSize == 0) {
    const uintptr_t data = heap->dataBase;
    const GLuint lost = (GLuint)(((data + PCI_HEAP_ALIGN - 1) & ~(uintptr_t)(PCI_HEAP_ALIGN - 1)) - data);
    // Below 512 bytes the first block and the counters have no room; such a heap stays unbuilt.
    if (state->maxPciTexHeapSize >= lost + 512) {
      const GLuint size = state->maxPciTexHeapSize - lost;
      memset(shared, 0, sizeof *shared);
      shared->baseOffset = lost;
      shared->freeBytes = size - 512;
      PciBlockHeader *first = (PciBlockHeader *)(data + lost + PCI_HEAP_ALIGN - PCI_HEAP_HEADER);
      memset(first, 0, sizeof *first);
      first->tag = PCI_BLOCK_FREE;
      first->offset = PCI_HEAP_ALIGN;
      first->size = size - PCI_HEAP_ALIGN;
      shared->freeHead = shared->freeTail = PCI_HEAP_ALIGN;
      shared->heapSize = size;
    }
  }
  heap->alignedBase = heap->dataBase + shared->baseOffset;
  heap->heapSize = shared->heapSize;
  // Every process's DMA object covers the heap as it was built, to its last byte.
  state->maxPciTexHeapSize = heap->heapSize;
  heap->windowLimit = heap->heapSize < PCI_HEAP_WINDOW_MAX ? heap->heapSize : PCI_HEAP_WINDOW_MAX;
  __glHwUnlockShared(state);
  return 1;
}

GLuint __glHwHeapAlloc(HwChannelState *state, GLuint bytes) {
  PciHeapControl *heap = state->pciHeap;
  SharedHeapWords *shared = heap->shared;
  if (shared->freeHead == 0 || shared->freeBytes < bytes) return 0;
  __glHwLockShared(state);
  PciBlockHeader *best = nullptr;
  for (GLuint o = shared->freeHead; o; o = Header(heap, o)->freeNext) {
    PciBlockHeader *h = Header(heap, o);
    if (h->size >= bytes && (!best || h->size < best->size)) best = h;
    if (best && best->size == bytes) break;
  }
  if (!best) {
    __glHwUnlockShared(state);
    return 0;
  }
  const GLuint offset = best->offset, former = best->size;
  GLuint prev = best->freePrev, next = best->freeNext;
  GLuint kept = former;  // payload bytes the allocation ends up with
  if (former - bytes >= 64) {
    const GLuint p = (offset + bytes + PCI_HEAP_HEADER + PCI_HEAP_ALIGN - 1) & ~(PCI_HEAP_ALIGN - 1);
    const GLuint grown = p - PCI_HEAP_HEADER - offset;
    // The growth to the next boundary can eat the whole rest (or more, near the block's end).
    const GLuint rest = grown < former ? former - grown : 0;
    if (rest >= 64) {
      kept = grown;
      PciBlockHeader *split = Header(heap, p);
      memset(split, 0, sizeof *split);
      split->tag = PCI_BLOCK_FREE;
      split->offset = p;
      split->size = rest - PCI_HEAP_HEADER;
      split->freePrev = prev;  // the rest takes the old block's place in the list
      split->freeNext = next;
      if (split->freePrev) Header(heap, split->freePrev)->freeNext = p; else shared->freeHead = p;
      if (split->freeNext) Header(heap, split->freeNext)->freePrev = p; else shared->freeTail = p;
    }
  }
  if (kept == former) {
    if (prev) Header(heap, prev)->freeNext = next; else shared->freeHead = next;
    if (next) Header(heap, next)->freePrev = prev; else shared->freeTail = prev;
  }
  best->tag = PCI_BLOCK_LOCK;
  best->size = kept;
  best->freeNext = best->freePrev = 0;
  shared->usedBytes += kept;
  shared->freeBytes -= kept;

  GLuint after = 0;  // the allocated block this one goes before; 0: at the tail
  if (shared->usedHead == 0) {
  } else if (offset < shared->usedHead) {
    after = shared->usedHead;
  } else if (offset < shared->usedTail) {
    after = NextTagged(heap, best, PCI_BLOCK_LOCK);
  }
  best->usedNext = after;
  best->usedPrev = after ? Header(heap, after)->usedPrev : shared->usedTail;
  if (best->usedPrev) Header(heap, best->usedPrev)->usedNext = offset; else shared->usedHead = offset;
  if (after) Header(heap, after)->usedPrev = offset; else shared->usedTail = offset;
  __glHwUnlockShared(state);
  return offset;
}

// Merges the free block at `second` into the free block at `first` when they touch.
static GLuint Absorb(PciHeapControl *heap, GLuint first, GLuint second) {
  PciBlockHeader *a = Header(heap, first), *b = Header(heap, second);
  if (first + a->size + PCI_HEAP_HEADER != second) return second;
  a->size += b->size + PCI_HEAP_HEADER;
  a->freeNext = b->freeNext;
  if (b->freeNext) Header(heap, b->freeNext)->freePrev = first; else heap->shared->freeTail = first;
  memset(b, 0, sizeof *b);
  return first;
}

GLuint __glHwHeapFree(HwChannelState *state, GLuint offset) {
  PciHeapControl *heap = state->pciHeap;
  SharedHeapWords *shared = heap->shared;
  if (offset == 0) return 0;
  __glHwLockShared(state);
  // A stray offset is refused before its header is read.
  PciBlockHeader *block = Header(heap, offset);
  if (offset % PCI_HEAP_ALIGN != 0 || offset >= heap->heapSize || block->tag != PCI_BLOCK_LOCK ||
      block->offset != offset) {
    __glHwUnlockShared(state);
    return 0;
  }
  if (block->usedPrev) Header(heap, block->usedPrev)->usedNext = block->usedNext; else shared->usedHead = block->usedNext;
  if (block->usedNext) Header(heap, block->usedNext)->usedPrev = block->usedPrev; else shared->usedTail = block->usedPrev;
  block->usedNext = block->usedPrev = 0;
  block->tag = PCI_BLOCK_FREE;
  shared->usedBytes -= block->size;
  shared->freeBytes += block->size;

  GLuint after = 0;
  if (shared->freeHead == 0) {
  } else if (offset < shared->freeHead) {
    after = shared->freeHead;
  } else if (offset < shared->freeTail) {
    after = NextTagged(heap, block, PCI_BLOCK_FREE);
  }
  block->freeNext = after;
  block->freePrev = after ? Header(heap, after)->freePrev : shared->freeTail;
  if (block->freePrev) Header(heap, block->freePrev)->freeNext = offset; else shared->freeHead = offset;
  if (after) Header(heap, after)->freePrev = offset; else shared->freeTail = offset;

  GLuint current = offset;
  if (block->freePrev) current = Absorb(heap, block->freePrev, current);
  const GLuint next = Header(heap, current)->freeNext;
  if (next) Absorb(heap, current, next);
  __glHwUnlockShared(state);
  return 1;
}
