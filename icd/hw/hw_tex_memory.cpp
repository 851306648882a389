// Texture memory: where a texture's levels live (a DirectDraw surface in video memory or a block
// of the shared PCI heap), the LRU list of resident records and its eviction, the freeing that
// waits for the kick-offs that used the texels, and the copy made before a change that queued
// commands could still read.
#include <string.h>

#include "hw/hw_ddraw.h"
#include "hw/hw_pci_heap.h"
#include "hw/hw_texture.h"
#include "hw/hw_push.h"

GLint __glHwISqrt(GLint x) {
  if (x <= 0) return 0;
  GLint g = x;
  if (x < 9) {
    for (GLint v = x; v < 8; v *= 4) g *= 2;
  } else {
    g /= 2;
    for (GLint v = x; v > 35; v /= 4) g /= 2;
  }
  for (int step = 0; step < 3; step++) g = (g + x / g) / 2;
  return g;
}

// An offscreen surface of the shared DirectDraw object, about square, whose start is rounded up to
// 256 bytes. Its rows are rounded up so that it holds every texel after that rounding, and the
// locked surface is checked to do so: a surface too small for the texels is no place for them,
// nor is one the frame-buffer DMA objects do not reach.
static GLuint AllocVideoMemory(HwChannelState *state, HwTexMemory *record, GLuint bytes) {
  LPDIRECTDRAW dd = (LPDIRECTDRAW)state->directDraw;
  if (!dd || bytes > 0x7FFFFF00u) return 0;
  const GLint t = (GLint)((bytes + 255) / 2), w = __glHwISqrt(t);
  if (w <= 0) return 0;
  DDSURFACEDESC desc;
  memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  desc.dwWidth = (DWORD)w;
  desc.dwHeight = (DWORD)((t + w - 1) / w);
  LPDIRECTDRAWSURFACE surface = nullptr;
  if (dd->lpVtbl->CreateSurface(dd, &desc, &surface, nullptr) != DD_OK || !surface) return 0;
  DDSURFACEDESC locked;
  memset(&locked, 0, sizeof locked);
  locked.dwSize = sizeof locked;
  if (surface->lpVtbl->Lock(surface, nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) {
    surface->lpVtbl->Release(surface);
    return 0;
  }
  const uintptr_t start = (uintptr_t)locked.lpSurface, address = (start + 255) & ~(uintptr_t)255;
  surface->lpVtbl->Unlock(surface, locked.lpSurface);
  const uint64_t held = locked.lPitch > 0 ? (uint64_t)locked.lPitch * locked.dwHeight : 0;
  const uint64_t offset = address - state->frameBufferBase;
  if (!start || address < state->frameBufferBase || (address - start) + bytes > held ||
      offset + bytes + 512 > state->frameDmaSize) {
    surface->lpVtbl->Release(surface);
    return 0;
  }
  record->surface = surface;
  record->cpuAddress = (GLubyte *)address;
  record->dmaOffset = (GLuint)offset;
  record->size = bytes;
  record->kind = HW_TEX_VIDEO;
  return 1;
}

static void ReleaseVideoMemory(HwChannelState *, HwTexMemory *record) {
  LPDIRECTDRAWSURFACE surface = (LPDIRECTDRAWSURFACE)record->surface;
  if (surface) surface->lpVtbl->Release(surface);
  record->surface = nullptr;
}

GLuint __glHwAllocTexMemory(HwChannelState *state, HwTexMemory *record, GLuint bytes) {
  if (!(record->flags & TEX_NO_VIDMEM) && AllocVideoMemory(state, record, bytes)) return 1;
  const PciHeapControl *heap = state->pciHeap;
  if (!heap || !heap->windowLimit) return 0;
  const GLuint offset = __glHwHeapAlloc(state, bytes);
  if (!offset) return 0;
  record->dmaOffset = offset;
  record->cpuAddress = (GLubyte *)(heap->alignedBase + offset);
  record->size = bytes;
  record->kind = HW_TEX_PCI;
  return 1;
}

static void FreeRecord(HwChannelState *state, HwTexMemory *record) {
  GlContext *gc = &state->context->gc;
  gc->imports.free(gc, record);
}

void __glHwFreeTexMemory(HwChannelState *state, HwTexMemory *record) {
  // The chip may still read these texels from the current half (stamp equal) or the one sent last.
  const GLuint age = state->kickoffCount - record->kickStamp;
  if (state->halfWords && age < 2) {
    if (age == 1)
      __glHwKickoff(state, 0);
    else if (state->writeOffset)
      __glHwWaitPending(&state->context->gc);
  }
  if (record->kind == HW_TEX_VIDEO)
    ReleaseVideoMemory(state, record);
  else if (record->kind == HW_TEX_PCI)
    __glHwHeapFree(state, record->dmaOffset);
  record->dmaOffset = 0;
  record->cpuAddress = nullptr;
  record->size = 0;
  record->kind = 0;
  if (record->flags & TEX_OLD_COPY) {
    if (record->newerCopy) record->newerCopy->olderCopy = record->olderCopy;
    if (record->olderCopy) record->olderCopy->newerCopy = record->newerCopy;
    FreeRecord(state, record);
  }
}

void __glHwLruAppend(HwChannelState *state, HwTexMemory *record) {
  record->lruNext = nullptr;
  record->lruPrev = state->lruTail;
  if (state->lruTail) state->lruTail->lruNext = record; else state->lruHead = record;
  state->lruTail = record;
  record->flags |= TEX_RESIDENT;
}

void __glHwLruUnlink(HwChannelState *state, HwTexMemory *record) {
  if (record->lruPrev) record->lruPrev->lruNext = record->lruNext; else state->lruHead = record->lruNext;
  if (record->lruNext) record->lruNext->lruPrev = record->lruPrev; else state->lruTail = record->lruPrev;
  record->lruNext = record->lruPrev = nullptr;
  record->flags &= (GLubyte)~TEX_RESIDENT;
}

void __glHwLruTouch(HwChannelState *state, HwTexMemory *record) {
  __glHwLruUnlink(state, record);
  __glHwLruAppend(state, record);
}

// Memory for a record, evicting the least recently used records until it fits or none is left;
// the record joins the LRU list when memory was found.
static GLuint AllocEvicting(HwChannelState *state, HwTexMemory *record, GLuint bytes) {
  for (;;) {
    if (__glHwAllocTexMemory(state, record, bytes)) {
      __glHwLruAppend(state, record);
      return 1;
    }
    HwTexMemory *victim = state->lruHead;
    if (!victim) return 0;
    __glHwLruUnlink(state, victim);
    __glHwFreeTexMemory(state, victim);
  }
}

static GLuint StoredTexels(const HwTexMemory *record) {
  GLuint texels = 0;
  for (GLint i = record->log2Bottom; i <= record->log2Top; i++) texels += 1u << (2 * i);
  return texels;
}

GLuint __glHwMakeResident(GlContext *gc, TextureObject *tex) {
  HwChannelState *state = __glHwTextureChannel(gc);
  HwTexMemory *record = tex->hwMemory;
  if (!(record->flags & TEX_RESIDENT)) {
    if (AllocEvicting(state, record, 2 * StoredTexels(record))) {
      for (GLint n = 0; n <= record->log2Top - record->log2Bottom && n < tex->levelCount; n++) {
        const TextureLevel *level = tex->levels[n];
        // 8-bit colour-index images are not the chip's; their texels are never read from here.
        // A level whose size does not fit the layout (not told of yet) is never written past it.
        const GLint side = 1 << (record->log2Top - n);
        if (level->buffer && level->texelFormat && level->texelFormat->bitsPerTexel == 16 && level->width <= side &&
            level->height <= side)
          __glHwUploadLevel((const GLushort *)level->buffer, n, record, level->width, level->height);
      }
    }
  } else if (state->lruTail != record) {
    __glHwLruTouch(state, record);
  }
  record->kickStamp = state->kickoffCount;
  return (record->flags & TEX_RESIDENT) ? 1 : 0;
}

void __glHwCloneTexture(HwChannelState *state, TextureObject *tex) {
  HwTexMemory *live = tex->hwMemory, *copy = live->olderCopy;
  while (copy && state->kickoffCount - copy->kickStamp < 2) copy = copy->olderCopy;
  if (copy) {
    copy->newerCopy->olderCopy = copy->olderCopy;
    if (copy->olderCopy) copy->olderCopy->newerCopy = copy->newerCopy;
    copy->flags &= (GLubyte)~TEX_OLD_COPY;
    __glHwLruTouch(state, copy);
  } else {
    GlContext *gc = &state->context->gc;
    copy = (HwTexMemory *)gc->imports.calloc(gc, 1, sizeof(HwTexMemory));
    // The live record is kept off the list while memory is found, so that it is not the record
    // evicted to make room for its own copy.
    const bool listed = (live->flags & TEX_RESIDENT) != 0;
    if (listed) __glHwLruUnlink(state, live);
    bool found = false;
    if (copy) {
      copy->log2Bottom = live->log2Bottom;
      copy->log2Top = live->log2Top;
      copy->coordBias = live->coordBias;
      copy->coordScale = live->coordScale;
      copy->flags = TEX_NO_VIDMEM;
      found = AllocEvicting(state, copy, live->size) != 0;
    }
    if (listed) __glHwLruAppend(state, live);
    if (!found) {
      // No memory for a copy: once the queued commands are done the texels can change in place.
      if (copy) gc->imports.free(gc, copy);
      __glHwWaitPending(gc);
      return;
    }
  }
  memcpy(copy->cpuAddress, live->cpuAddress, live->size);
  copy->newerCopy = nullptr;
  copy->olderCopy = live;
  live->newerCopy = copy;
  live->flags |= TEX_OLD_COPY;
  tex->hwMemory = copy;
}

void __glHwUnloadTexture(GlContext *gc, TextureObject *tex) {
  HwChannelState *state = __glHwTextureChannel(gc);
  HwTexMemory *record = tex->hwMemory;
  if (record->flags & TEX_LAYOUT_PENDING) return;
  while (HwTexMemory *old = record->olderCopy) {
    if (old->flags & TEX_RESIDENT) __glHwLruUnlink(state, old);
    __glHwFreeTexMemory(state, old);  // frees the record and takes it out of the chain
  }
  if (record->flags & TEX_RESIDENT) {
    __glHwLruUnlink(state, record);
    __glHwFreeTexMemory(state, record);
  }
  record->flags = TEX_LAYOUT_PENDING;
}

void __glHwEvictAll(HwChannelState *state) {
  __glHwLockShared(state);
  while (HwTexMemory *record = state->lruHead) {
    __glHwLruUnlink(state, record);
    __glHwFreeTexMemory(state, record);
  }
  __glHwUnlockShared(state);
}
