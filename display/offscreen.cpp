// Video memory beyond the screen, for device bitmaps: nodes from a pool, the evictable and the
// permanent list, moving bitmaps out to DIBs when memory runs short or the mode is left and back
// again, and the wrapper surfaces through which device bitmaps reach the engine.
#include <string.h>

#include <initializer_list>

#include "display.h"

// Gives out video memory as nodes and moves bitmaps between it and system memory.
// AllocOffscreenBitmap takes a node from the pool and an address from the heap, and when memory is
// short empties the evictable list through MoveDfbToDib. A DeviceSurface's kind says what its data
// points to: a node, or a locked DIB; each move copies the pixels first and then switches both.
// EnableHeap has to run before any allocation, and bitmaps must be moved out before DisableHeap,
// which frees the memory of every node.
#define NODE_BLOCK_NODES 99
#define NODE_BLOCK_BYTES_MIN 4000
// Stands in for both the bits and the stride of the source and destination wrappers. No memory
// lies behind it, so a wrapper needs a real address and stride before it is drawn through.
#define WRAPPER_PLACEHOLDER ((void *)(uintptr_t)0xBADF00D)

// 4000 bytes on the product; wider pointers need a larger block for the same 99 nodes.
static const uint32_t kNodeBlockBytes =
    sizeof(void *) + NODE_BLOCK_NODES * sizeof(OffscreenNode) > NODE_BLOCK_BYTES_MIN
        ? (uint32_t)(sizeof(void *) + NODE_BLOCK_NODES * sizeof(OffscreenNode))
        : NODE_BLOCK_BYTES_MIN;

// An empty list is a head linked to itself, which is why link_first and unlink need no null tests
// and loops stop on reaching the head again.
static void sentinel(OffscreenNode *list, uint32_t kind) {
  memset(list, 0, sizeof(*list));
  list->kind = kind;
  list->width = list->height = 0x7FFFFFFF;
  list->next = list->prev = list;
}

// The node keeps its own stale links; the caller hands it to NodeFree next.
static void unlink(OffscreenNode *node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

// Right after the sentinel: next links run from the newest node to the oldest.
static void link_first(OffscreenNode *list, OffscreenNode *node) {
  node->next = list->next;
  node->prev = list;
  list->next->prev = node;
  list->next = node;
}

// Width, height and pitch keep what the node's last user left, so the caller has to set them.
OffscreenNode *NodeAlloc(DisplayPdev *pdev) {
  OffscreenHeap *h = &pdev->offscreen;
  if (!h->poolFree) {
    uint8_t *block = (uint8_t *)EngAllocMem(FL_ZERO_MEMORY, kNodeBlockBytes, DISPLAY_POOL_TAG);
    if (!block) {
      return nullptr;
    }
    *(void **)block = h->poolBlocks;
    // The first pointer of each block links to the block before it; DisableHeap follows this chain
    // to free them.
    h->poolBlocks = block;
    OffscreenNode *nodes = (OffscreenNode *)(block + sizeof(void *));
    // Runs backwards so that the free list starts at nodes[0] and gives nodes out in rising
    // address order.
    for (int i = NODE_BLOCK_NODES - 1; i >= 0; i--) {
      nodes[i].next = h->poolFree;
      h->poolFree = &nodes[i];
    }
  }
  OffscreenNode *node = h->poolFree;
  h->poolFree = node->next;
  node->kind = NODE_POOL;
  node->next = node->prev = nullptr;
  node->owner = nullptr;
  node->bits = node->address = 0;
  return node;
}

// Does not take the node off a list; a linked node must go through unlink first. The memory stays
// in its block until DisableHeap.
void NodeFree(DisplayPdev *pdev, OffscreenNode *node) {
  node->kind = NODE_POOL;
  node->next = pdev->offscreen.poolFree;
  pdev->offscreen.poolFree = node;
}

// The node comes back without an owner. For an evictable one the caller must set it before the
// next allocation, since eviction reaches the surface through node->owner.
OffscreenNode *AllocOffscreenBitmap(DisplayPdev *pdev, uint32_t width, uint32_t height, BOOL permanent) {
  OffscreenHeap *h = &pdev->offscreen;
  OffscreenNode *node = NodeAlloc(pdev);
  if (!node) {
    return nullptr;
  }
  // The width is rounded up to 16 pixels: 100 pixels at 2 bytes become 112, a pitch of 224. The
  // size is taken in 64 bits, and one past 32 bits fails without evicting anything.
  uint32_t pitch = ((width + 15) & ~15u) * pdev->bytesPerPixel;
  uint64_t size = (uint64_t)pitch * height;
  node->width = width;
  node->height = height;
  node->pitch = pitch;
  uintptr_t address = size <= 0xFFFFFFFFu ? OffscreenAlloc((uint32_t)size, &h->heapRoot) : 0;
  if (!address && size <= 0xFFFFFFFFu) {
    // Short: every evictable bitmap goes to a DIB, oldest first, then one more try.
    for (OffscreenNode *n = h->evictList.prev; n != &h->evictList;) {
      // Read before the move, which returns the node to the pool when it succeeds. If a move
      // fails, the bitmaps already moved stay in their DIBs.
      OffscreenNode *newer = n->prev;
      if (!MoveDfbToDib(pdev, n)) {
        NodeFree(pdev, node);
        return nullptr;
      }
      n = newer;
    }
    address = OffscreenAlloc((uint32_t)size, &h->heapRoot);
  }
  if (!address) {
    NodeFree(pdev, node);
    return nullptr;
  }
  node->bits = node->address = address;
  node->owner = nullptr;
  node->kind = permanent ? NODE_PERMANENT : NODE_EVICTABLE;
  link_first(permanent ? &h->pinnedList : &h->evictList, node);
  return node;
}

// Null and nodes already in the pool are turned away by their kind. The pointer returned only
// signals success, as the node is back in the pool by then.
OffscreenNode *FreeOffscreenBitmap(DisplayPdev *pdev, OffscreenNode *node) {
  if (!node || (node->kind != NODE_EVICTABLE && node->kind != NODE_PERMANENT)) {
    return nullptr;
  }
  OffscreenFree(node->address, &pdev->offscreen.heapRoot);
  pdev->offscreen.heapStamp++;
  unlink(node);
  NodeFree(pdev, node);
  return node;
}

// ---- Copies between video memory and DIBs ----

void CpuCopyRect(DisplayPdev *pdev, uint8_t **destination, LONG destinationStride, const uint8_t **source,
                 LONG sourceStride, uint32_t rowBytes, uint32_t rows, bool alignOnDestination) {
  // The processor must not touch video memory while the chip may still be drawing there.
  if (pdev->functions.waitIdle) {
    pdev->functions.waitIdle(pdev);
  }
  uint8_t *d = *destination;
  const uint8_t *s = *source;
  for (uint32_t row = 0; row < rows; row++) {
    uint32_t left = rowBytes;
    uintptr_t aligned = (uintptr_t)(alignOnDestination ? d : s);
    // Bytes up to the next 4-byte boundary: an address ending in 1 needs 3, an aligned one 0. If
    // the row is shorter than that, the last memcpy copies it whole.
    uint32_t lead = (uint32_t)((4 - (aligned & 3)) & 3);
    if (lead <= left) {
      memcpy(d, s, lead);
      d += lead, s += lead, left -= lead;
    }
    for (; left >= 4; left -= 4, d += 4, s += 4) {
      memcpy(d, s, 4);
    }
    memcpy(d, s, left);
    d += left, s += left;
    // The pointer has already moved by rowBytes, so only the rest of the stride is added. The
    // signed cast lets this work for a negative stride too.
    d += destinationStride - (LONG)rowBytes;
    s += sourceStride - (LONG)rowBytes;
  }
  *destination = d;
  *source = s;
}

// The rectangle applies to both sides. Here and in CopyDfbToDib the flag aligns the copy on the
// video memory side.
void CopyDibToDfb(DisplayPdev *pdev, DeviceSurface *, SURFOBJ *dib, OffscreenNode *node, const RECTL *rect) {
  uint32_t bpp = pdev->bytesPerPixel;
  const uint8_t *s = (const uint8_t *)dib->pvScan0 + (intptr_t)rect->top * dib->lDelta + (intptr_t)rect->left * bpp;
  uint8_t *d = (uint8_t *)node->address + (size_t)rect->top * node->pitch + (size_t)rect->left * bpp;
  CpuCopyRect(pdev, &d, (LONG)node->pitch, &s, dib->lDelta, (uint32_t)(rect->right - rect->left) * bpp,
              (uint32_t)(rect->bottom - rect->top), true);
}

void CopyDfbToDib(DisplayPdev *pdev, DeviceSurface *dsurf, SURFOBJ *dib, const RECTL *rect) {
  // Takes the node from dsurf->data, so it must run while the surface still counts as being in
  // video memory.
  OffscreenNode *node = (OffscreenNode *)dsurf->data;
  uint32_t bpp = pdev->bytesPerPixel;
  const uint8_t *s = (const uint8_t *)node->address + (size_t)rect->top * node->pitch + (size_t)rect->left * bpp;
  uint8_t *d = (uint8_t *)dib->pvScan0 + (intptr_t)rect->top * dib->lDelta + (intptr_t)rect->left * bpp;
  uint32_t rowBytes = (uint32_t)(rect->right - rect->left) * bpp, rows = (uint32_t)(rect->bottom - rect->top);
  // A read-back whose transfer never reported done leaves the lines in doubt; the processor reads
  // them as they lie in video memory instead.
  if (!InDmaBuffer(pdev, dib->pvScan0) ||
      !DmaReadOffscreen(pdev, d, (uint32_t)dib->lDelta, s, node->pitch, rowBytes, rows)) {
    CpuCopyRect(pdev, &d, dib->lDelta, &s, (LONG)node->pitch, rowBytes, rows, false);
  }
}

// ---- Moves between video memory and DIBs ----

void DeleteLockedSurface(SURFOBJ *so, HSURF hsurf) {
  EngUnlockSurface(so);
  EngDeleteSurface(hsurf);
}

// On failure the surface and its node are left as they were, still in video memory.
BOOL MoveDfbToDib(DisplayPdev *pdev, OffscreenNode *node) {
  DeviceSurface *dsurf = node->owner;
  uint8_t *bits = nullptr;
  uint32_t blockBytes = node->pitch * node->height;
  // Without a block, bits stays null and the engine allocates the DIB's memory itself.
  if (pdev->dmaBuffer && !pdev->clientAttach) {
    bits = (uint8_t *)DmaBufferAlloc(blockBytes);
  }
  // The engine picks the DIB's stride; it must not reach past the block taken for it.
  DISPLAY_ASSERT(!bits || ((dsurf->width * pdev->bitsPerPixel + 31) / 32) * 4 * dsurf->height <= blockBytes,
                 "a %ux%u DIB overruns its %u-byte DMA block", dsurf->width, dsurf->height, blockBytes);
  SIZEL size = {(LONG)dsurf->width, (LONG)dsurf->height};
  HSURF hsurf = (HSURF)EngCreateBitmap(size, 0, pdev->bitmapFormat, BMF_TOPDOWN, bits);
  SURFOBJ *dib = nullptr;
  if (hsurf && EngAssociateSurface(hsurf, pdev->hdev, 0)) {
    dib = EngLockSurface(hsurf);
  }
  if (!dib) {
    // The bitmap is deleted before the block under it is freed.
    if (hsurf) {
      EngDeleteSurface(hsurf);
    }
    if (bits) {
      DmaBufferFree((uintptr_t)bits);
    }
    return FALSE;
  }
  RECTL all = {0, 0, (LONG)dsurf->width, (LONG)dsurf->height};
  CopyDfbToDib(pdev, dsurf, dib, &all);
  dsurf->kind = DFB_IN_DIB;
  // The DIB stays locked for as long as the surface lives in it; MoveDibToOffscreen unlocks and
  // deletes it.
  dsurf->data = dib;
  // Taken before FreeOffscreenBitmap raises the heap's count.
  dsurf->stamp = pdev->offscreen.heapStamp;
  dsurf->countdown = 0;
  FreeOffscreenBitmap(pdev, node);
  return TRUE;
}

// Goes on after a failure, so as many bitmaps as possible get out, and reports FALSE if any
// stayed.
BOOL MoveAllDfbsToDib(DisplayPdev *pdev) {
  OffscreenHeap *h = &pdev->offscreen;
  BOOL all = TRUE;
  for (OffscreenNode *n = h->evictList.next; n != &h->evictList;) {
    OffscreenNode *older = n->next;
    if (!MoveDfbToDib(pdev, n)) {
      all = FALSE;
    }
    n = older;
  }
  return all;
}

BOOL MoveDibToOffscreen(DisplayPdev *pdev, DeviceSurface *dsurf) {
  if (!pdev->surfaceEnabled || (pdev->ddFlags & 0x08)) {
    return FALSE;
  }
  OffscreenNode *node = AllocOffscreenBitmap(pdev, dsurf->width, dsurf->height, FALSE);
  if (!node) {
    return FALSE;
  }
  SURFOBJ *dib = (SURFOBJ *)dsurf->data;
  RECTL all = {0, 0, (LONG)dsurf->width, (LONG)dsurf->height};
  CopyDibToDfb(pdev, dsurf, dib, node, &all);
  // Only a block from the DMA buffer is freed by hand; memory the engine allocated goes with the
  // surface. pvScan0 has to be read while the DIB is still locked.
  if (InDmaBuffer(pdev, dib->pvScan0)) {
    DmaBufferFree((uintptr_t)dib->pvScan0);
  }
  dsurf->kind = DFB_IN_VIDEO_MEMORY;
  dsurf->data = node;
  node->owner = dsurf;
  DeleteLockedSurface(dib, dib->hsurf);
  return TRUE;
}

// ---- Enable, disable, mode switches ----

static SURFOBJ *wrapper(DisplayPdev *pdev, LONG stride, void *bits, HSURF *handle) {
  SIZEL size = {(LONG)pdev->memoryPitchPixels, (LONG)pdev->memoryLines};
  HSURF hsurf = (HSURF)EngCreateBitmap(size, stride, pdev->bitmapFormat, BMF_TOPDOWN, bits);
  if (!hsurf) {
    return nullptr;
  }
  SURFOBJ *so = EngAssociateSurface(hsurf, pdev->hdev, 0) ? EngLockSurface(hsurf) : nullptr;
  if (!so) {
    EngDeleteSurface(hsurf);
  }
  *handle = so ? hsurf : nullptr;
  return so;
}

// The mode's lines may reach past the usable memory the miniport maps (it keeps the top 64 KB),
// and the resource manager puts the cursor's region at the top of video memory: a block placed
// beyond either would be drawn over by the cursor or written through no mapping at all.
uint32_t OffscreenMemoryEnd(const DisplayPdev *pdev) {
  // The smallest limit wins: lines times pitch of 0x800000 with 0x7F0000 bytes mapped ends at
  // 0x7F0000. A regionSize of zero sets no limit.
  uint64_t end = (uint64_t)pdev->memoryLines * pdev->screenPitch;
  if (pdev->regionSize && end > pdev->regionSize) {
    end = pdev->regionSize;
  }
  if (end > pdev->frameBufferLength) {
    end = pdev->frameBufferLength;
  }
  if (pdev->cursorImage && pdev->cursorRegionWord < end) {
    end = pdev->cursorRegionWord;
  }
  return (uint32_t)end;
}

// heapRoot is not set up here, so it must be ready beforehand. The screen is allocated first and
// as permanent, so eviction never touches it.
BOOL EnableHeap(DisplayPdev *pdev) {
  OffscreenHeap *h = &pdev->offscreen;
  h->poolFree = nullptr;
  h->poolBlocks = nullptr;
  sentinel(&h->evictList, NODE_EVICTABLE);
  sentinel(&h->pinnedList, NODE_PERMANENT);
  h->screenNode = AllocOffscreenBitmap(pdev, pdev->memoryPitchPixels, pdev->screenHeight, TRUE);
  if (!h->screenNode) {
    return FALSE;
  }
  LONG placeholder = (LONG)(uintptr_t)WRAPPER_PLACEHOLDER;
  // Each wrapper is tried only if the one before it was made, so testing the last covers all
  // three. After a failure, DisableHeap clears up those that exist.
  h->srcWrapper = wrapper(pdev, placeholder, WRAPPER_PLACEHOLDER, &h->wrapperHandles[0]);
  h->dstWrapper = h->srcWrapper ? wrapper(pdev, placeholder, WRAPPER_PLACEHOLDER, &h->wrapperHandles[1]) : nullptr;
  h->brushWrapper =
      h->dstWrapper ? wrapper(pdev, (LONG)pdev->screenPitch, pdev->frameBuffer, &h->wrapperHandles[2]) : nullptr;
  return h->brushWrapper != nullptr;
}

void DisableHeap(DisplayPdev *pdev) {
  OffscreenHeap *h = &pdev->offscreen;
  SURFOBJ **wrappers[3] = {&h->srcWrapper, &h->dstWrapper, &h->brushWrapper};
  for (int i = 0; i < 3; i++) {
    if (*wrappers[i]) {
      DeleteLockedSurface(*wrappers[i], h->wrapperHandles[i]);
      *wrappers[i] = nullptr;
      h->wrapperHandles[i] = nullptr;
    }
  }
  while (h->poolBlocks) {
    // The link lies inside the block, so it is read before the block is freed.
    void *next = *(void **)h->poolBlocks;
    EngFreeMem(h->poolBlocks);
    h->poolBlocks = next;
  }
  h->poolFree = nullptr;
  h->screenNode = nullptr;
  // The old links pointed into the freed blocks.
  sentinel(&h->evictList, NODE_EVICTABLE);
  sentinel(&h->pinnedList, NODE_PERMANENT);
  OffscreenHeapDestroy(&h->heapRoot);
}

// Enabling brings nothing back; bitmaps return one by one through MoveDibToOffscreen.
BOOL AssertModeHeap(DisplayPdev *pdev, BOOL enable) { return enable ? TRUE : MoveAllDfbsToDib(pdev); }
