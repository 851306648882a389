// The first-fit allocator over 16-byte granules that carves video memory for device bitmaps (and
// DirectDraw's surfaces, over offsets) and the DMA system buffer for evicted bitmaps' DIBs. The
// blocks form a ring in address order closed by the root; a start and an end marker of size 0
// bound it, so merges never run past either end. Free blocks are also chained in address order
// from the root, and allocation takes the low end of the first free block that fits.
#include <stdarg.h>
#include <stdio.h>

#include "display.h"

#define HEAP_FREE 1u

static bool is_free(const HeapBlock *b) { return (b->prev & HEAP_FREE) != 0; }
static HeapBlock *prev_of(const HeapBlock *b) { return (HeapBlock *)(b->prev & ~(uintptr_t)HEAP_FREE); }
static void set_prev(HeapBlock *b, HeapBlock *prev) { b->prev = (uintptr_t)prev | (b->prev & HEAP_FREE); }
static void set_free(HeapBlock *b, bool free) {
  b->prev = (b->prev & ~(uintptr_t)HEAP_FREE) | (free ? HEAP_FREE : 0);
}

static HeapBlock *new_block(uintptr_t address, uint32_t size, bool free) {
  HeapBlock *b = (HeapBlock *)EngAllocMem(FL_ZERO_MEMORY, sizeof(HeapBlock), HEAP_TAG);
  if (b) {
    b->address = address;
    b->size = size;
    set_free(b, free);
  }
  return b;
}

// Links b into the address ring after `after`.
static void ring_insert(HeapBlock *after, HeapBlock *b) {
  b->next = after->next;
  set_prev(b, after);
  set_prev(after->next, b);
  after->next = b;
}

static void ring_remove(HeapBlock *b) {
  prev_of(b)->next = b->next;
  set_prev(b->next, prev_of(b));
}

// The free-list member whose successor is b (the root when b is first).
static HeapBlock *free_predecessor(HeapBlock *root, HeapBlock *b) {
  HeapBlock *p = root;
  while (p->nextFree != HEAP_LIST_END && p->nextFree != b) {
    p = p->nextFree;
  }
  return p;
}

// Frees every record of the ring but the root, which is left empty.
static void free_ring(HeapBlock *root) {
  if (root->next) {
    for (HeapBlock *b = root->next; b && b != root;) {
      HeapBlock *next = b->next;
      EngFreeMem(b);
      b = next;
    }
  }
  root->prev = 0;
  root->next = nullptr;
  root->nextFree = nullptr;
  root->size = 0;
  root->address = 0;
}

BOOL OffscreenHeapInit(uintptr_t base, uintptr_t end, HeapBlock *root) {
  end &= ~(uintptr_t)15;
  free_ring(root);
  HeapBlock *start = new_block(base, 0, false);
  HeapBlock *block = new_block(base, end > base ? (uint32_t)((end - base) / 16) : 0, true);
  HeapBlock *last = new_block(end, 0, false);
  if (!start || !block || !last) {
    EngFreeMem(start);
    EngFreeMem(block);
    EngFreeMem(last);
    return FALSE;
  }
  root->address = base;
  root->size = 0;
  root->prev = (uintptr_t)root | HEAP_FREE;
  root->next = root;
  ring_insert(root, start);
  ring_insert(start, block);
  ring_insert(block, last);
  root->nextFree = block;
  block->nextFree = HEAP_LIST_END;
  return TRUE;
}

uintptr_t OffscreenAlloc(uint32_t size, HeapBlock *root) {
  uint32_t n = (uint32_t)(((uint64_t)size + 15) / 16);
  if (n == 0 || !root->next) {
    return 0;
  }
  HeapBlock *before = root;
  HeapBlock *b = root->nextFree;
  while (b != HEAP_LIST_END && b->size < n) {
    before = b;
    b = b->nextFree;
  }
  if (b == HEAP_LIST_END) {
    return 0;
  }
  if (b->size == n) {
    before->nextFree = b->nextFree;
  } else {
    HeapBlock *rest = new_block(b->address + 16 * (uintptr_t)n, b->size - n, true);
    if (!rest) {
      return 0;
    }
    ring_insert(b, rest);
    rest->nextFree = b->nextFree;
    before->nextFree = rest;
    b->size = n;
  }
  set_free(b, false);
  b->nextFree = nullptr;
  return b->address;
}

void OffscreenFree(uintptr_t address, HeapBlock *root) {
  if (!root->next) {
    return;
  }
  HeapBlock *b = root->next;
  while (b != root && (b->address != address || b->size == 0 || is_free(b))) {
    b = b->next;
  }
  if (b == root) {
    DISPLAY_ASSERT(false, "heap free of %#lx, which starts no allocated block", (unsigned long)address);
    return;
  }
  HeapBlock *next = b->next, *prev = prev_of(b);
  bool onList = false;
  if (is_free(next) && next->size) {
    // b takes over next's place on the free list.
    free_predecessor(root, next)->nextFree = b;
    b->nextFree = next->nextFree;
    ring_remove(next);
    EngFreeMem(next);
    onList = true;
  }
  HeapBlock *merged = b;
  if (is_free(prev) && prev->size) {
    if (onList) {
      free_predecessor(root, b)->nextFree = b->nextFree;
    }
    ring_remove(b);
    EngFreeMem(b);
    merged = prev;
  } else {
    set_free(b, true);
    if (!onList) {
      HeapBlock *after = root;
      while (after->nextFree != HEAP_LIST_END && after->nextFree->address < b->address) {
        after = after->nextFree;
      }
      b->nextFree = after->nextFree;
      after->nextFree = b;
    }
  }
  merged->size = (uint32_t)((merged->next->address - merged->address) / 16);
}

void OffscreenHeapDestroy(HeapBlock *root) { free_ring(root); }

// ---- The DMA system buffer's ring, shared by every device of the driver ----

static HeapBlock g_dmaHeapRoot;

BOOL DmaBufferHeapInit(uintptr_t base, uintptr_t end) { return OffscreenHeapInit(base, end, &g_dmaHeapRoot); }
uintptr_t DmaBufferAlloc(uint32_t size) { return OffscreenAlloc(size, &g_dmaHeapRoot); }
void DmaBufferFree(uintptr_t address) { OffscreenFree(address, &g_dmaHeapRoot); }

bool InDmaBuffer(const DisplayPdev *pdev, const void *address) {
  const uint8_t *a = (const uint8_t *)address;
  return pdev->dmaBuffer && a >= pdev->dmaBuffer && a < pdev->dmaBuffer + pdev->dmaBufferSize;
}

BOOL BuildDmaBufferHeap(DisplayPdev *pdev) {
  uintptr_t base = (uintptr_t)pdev->dmaBuffer;
  if (!DmaBufferHeapInit(base, base + pdev->dmaBufferSize) || DmaBufferAlloc(0x1000) != base) {
    return FALSE;
  }
  g_display.dmaHeapBuilt = true;
  return TRUE;
}

void DisplayDebugPrint(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  EngDebugPrint((PCHAR) "Vantix: ", (PCHAR)format, ap);
  va_end(ap);
}

void DisplayAssertFailed(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  EngDebugPrint((PCHAR) "Vantix: ", (PCHAR)format, ap);
  va_end(ap);
  EngDebugBreak();
}
