// DirectDraw surfaces in video memory: placement from DirectDraw's heap, the overlay table and
// the 4:2:0 set of planar images and shadows.
#include "direct_draw.h"
#include "fifo.h"

// Answers DirectDraw's create and destroy calls by sorting each surface by pixel format into a
// handler that sets its format, pitch and caps and finds it memory. Offsets come from one heap,
// and 0 stands for "no memory" on both the create and the destroy side. Depending on format and
// caps, a failed allocation falls back to user memory, is left to DirectDraw or is reported as an
// error. The overlay slots, their count and the 4:2:0 block with its shadows live in the
// DisplayPdev and are shared between calls, so destroying has to undo what creating recorded
// there.
static uint64_t align16(uint64_t n) { return (n + 15) & ~(uint64_t)15; }
static uint64_t even(uint64_t n) { return (n + 1) & ~(uint64_t)1; }

// A block from DirectDraw's heap, or 0. Sizes are figured in 64 bits: one larger than video
// memory is refused instead of wrapping round to a small block.
static uint32_t alloc(DisplayPdev *pdev, uint64_t size) {
  if (!pdev->ddHeap || size == 0 || size > pdev->regionSize) {
    return 0;
  }
  return (uint32_t)OffscreenAlloc((uint32_t)size, pdev->ddHeap);
}

// Ignores 0, so callers may pass an empty shadow slot. The caller's field is not cleared here;
// whoever owns it must zero it.
static void release(DisplayPdev *pdev, uint32_t offset) {
  if (pdev->ddHeap && offset) {
    OffscreenFree(offset, pdev->ddHeap);
  }
}

// Two bytes a pixel over an even width, as packed YUV stores pixels in pairs: width 101 becomes
// 102, then 204 bytes, then a pitch of 208.
static uint64_t packed_pitch(uint32_t w) { return align16(even(w) * 2); }
// The planes are laid out at the 4-aligned width, so that the 4x4 chroma blocks cover the image
// and every plane row starts on a whole pixel.
static uint64_t nine_bit_block(uint32_t w, uint32_t h) {
  // The planes take 10/8 of a byte per pixel and a 16-bit image of the same size follows in the
  // same block. With a plane pitch of 160 and 120 rows that is 24000 + 38400 = 62400 bytes.
  return align16((uint64_t)DdNineBitPitch(w) * h * 10 / 8 + packed_pitch(w) * h);
}
// An odd height is rounded up because chroma covers rows in pairs: 320x239 counts as 240 rows and
// gives 115200 bytes.
static uint64_t planar_420(uint32_t w, uint32_t h) { return align16((uint64_t)w * even(h) * 12 / 8); }

// Bits are removed before others are added, so a bit named in both ends up set.
static void set_caps(DD_SURFACE_LOCAL *s, DWORD add, DWORD remove) {
  s->ddsCaps.dwCaps = (s->ddsCaps.dwCaps & ~remove) | add;
}

// The hints are the offset written as a screen position. With a screen pitch of 2048 and 2 bytes
// per pixel, offset 10000 gives y = 4 and x = (10000 - 8192) / 2 = 904.
static void place(DisplayPdev *pdev, DD_SURFACE_GLOBAL *g, uint32_t offset, uint32_t pitch) {
  g->fpVidMem = offset;
  g->yHint = (LONG)(offset / pdev->screenPitch);
  g->xHint = (LONG)((offset - (uint32_t)g->yHint * pdev->screenPitch) / pdev->bytesPerPixel);
  g->lPitch = (LONG)pitch;
}

// The marker in fpVidMem together with the NOTHANDLED return asks DirectDraw to allocate
// dwUserMemSize bytes itself. Moving the caps to system memory keeps the destroy path from handing
// that address to the heap.
static DWORD user_memory(DD_SURFACE_LOCAL *s, uint64_t size) {
  s->lpGbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
  s->lpGbl->dwUserMemSize = (DWORD)size;
  set_caps(s, DDSCAPS_SYSTEMMEMORY, DDSCAPS_VIDEOMEMORY);
  return DDHAL_DRIVER_NOTHANDLED;
}

// HANDLED only means that ddRVal holds the answer, so failures are returned this way too.
static DWORD done(DD_CREATESURFACEDATA *data, HRESULT r) {
  data->ddRVal = r;
  return DDHAL_DRIVER_HANDLED;
}

// Only overlays enter the table: destroying takes out overlays alone, so a plain surface
// registered here would hold its slot and the count for good.
static void register_overlay(DisplayPdev *pdev, DD_CREATESURFACEDATA *data, DD_SURFACE_LOCAL *s) {
  if (!(s->ddsCaps.dwCaps & DDSCAPS_OVERLAY)) {
    return;
  }
  for (uint32_t i = 0; i < 10; i++) {
    if (!pdev->ddOverlaySlots[i]) {
      if (i == 0) {
        pdev->ddOverlayBuffer = 1;
      }
      pdev->ddOverlaySlots[i] = s;
      // Kept only for comparison: DdCreateSurface admits further overlays while they arrive with
      // this same list pointer.
      pdev->ddOverlayRequest = data->lplpSList;
      pdev->ddOverlayCount++;
      return;
    }
  }
}

// The count drops only if the surface was really in a slot, so an unregistered one cannot upset
// it. At zero the list pointer is forgotten.
static void unregister_overlay(DisplayPdev *pdev, DD_SURFACE_LOCAL *s) {
  bool found = false;
  for (void *&slot : pdev->ddOverlaySlots) {
    if (slot == s) {
      slot = nullptr;
      found = true;
    }
  }
  if (found && pdev->ddOverlayCount > 0) {
    pdev->ddOverlayCount--;
  }
  if (pdev->ddOverlayCount == 0) {
    pdev->ddOverlayRequest = nullptr;
  }
}

// The planar formats pass zero masks, since no mask within one pixel can describe samples kept in
// separate planes.
static void yuv_format(DD_SURFACE_GLOBAL *g, DWORD bits, DWORD y, DWORD u, DWORD v) {
  g->ddpfSurface.dwYUVBitCount = bits;
  g->ddpfSurface.dwYBitMask = y;
  g->ddpfSurface.dwUBitMask = u;
  g->ddpfSurface.dwVBitMask = v;
  g->ddpfSurface.dwYUVAlphaBitMask = 0;
}

// Nothing is written to the surface until the allocation succeeds, so on failure DirectDraw gets
// it back unchanged.
static DWORD create_rgb(DisplayPdev *pdev, DD_CREATESURFACEDATA *data, DD_SURFACE_LOCAL *s) {
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  uint32_t pitch = (uint32_t)align16((uint64_t)pdev->bytesPerPixel * g->wWidth);
  uint32_t o = alloc(pdev, (uint64_t)pitch * g->wHeight);
  if (!o) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  place(pdev, g, o, pitch);
  data->lpDDSurfaceDesc->lPitch = (LONG)pitch;
  data->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
  set_caps(s, DDSCAPS_VIDEOMEMORY, DDSCAPS_SYSTEMMEMORY);
  return done(data, DD_OK);
}

// The display's own RGB format as a codec surface.
static DWORD create_codec_rgb(DisplayPdev *pdev, DD_CREATESURFACEDATA *data, DD_SURFACE_LOCAL *s) {
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  uint32_t bpp = pdev->bitsPerPixel;
  g->ddpfSurface.dwRGBBitCount = bpp;
  // 16 bits are described as 5-5-5 and 32 bits as 8-8-8; other depths get zero masks, and 8 bits
  // is marked as palette-indexed below.
  g->ddpfSurface.dwRBitMask = bpp == 16 ? 0x7C00 : bpp == 32 ? 0xFF0000 : 0;
  g->ddpfSurface.dwGBitMask = bpp == 16 ? 0x03E0 : bpp == 32 ? 0xFF00 : 0;
  g->ddpfSurface.dwBBitMask = bpp == 16 ? 0x001F : bpp == 32 ? 0xFF : 0;
  g->ddpfSurface.dwRGBAlphaBitMask = 0;
  if (bpp == 8) {
    g->ddpfSurface.dwFlags |= DDPF_PALETTEINDEXED8;
  }
  set_caps(s, DDSCAPS_HWCODEC, 0);
  uint32_t pitch = (uint32_t)align16((uint64_t)(bpp / 8) * g->wWidth);
  // The heap is tried only if video memory was asked for; otherwise the offset stays 0 and the
  // surface takes the user memory path.
  uint32_t o = s->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY ? alloc(pdev, (uint64_t)pitch * g->wHeight) : 0;
  data->lpDDSurfaceDesc->lPitch = (LONG)pitch;
  data->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
  if (!o) {
    return user_memory(s, (uint64_t)pitch * g->wHeight);
  }
  place(pdev, g, o, pitch);
  set_caps(s, DDSCAPS_VIDEOMEMORY, DDSCAPS_SYSTEMMEMORY);
  return done(data, DD_OK);
}

static DWORD create_nine_bit(DisplayPdev *pdev, DD_CREATESURFACEDATA *data, DD_SURFACE_LOCAL *s) {
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  yuv_format(g, 9, 0, 0, 0);
  g->lPitch = (LONG)DdNineBitPitch(g->wWidth);
  g->fpVidMem = 0;
  g->dwReserved1 = 0;
  set_caps(s, DDSCAPS_HWCODEC, 0);
  uint64_t size = nine_bit_block(g->wWidth, g->wHeight);
  bool overlay = s->ddsCaps.dwCaps & DDSCAPS_OVERLAY;
  if (s->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) {
    uint32_t o = alloc(pdev, size);
    if (o) {
      g->fpVidMem = o;
      set_caps(s, DDSCAPS_VIDEOMEMORY, DDSCAPS_SYSTEMMEMORY);
      register_overlay(pdev, data, s);
      return done(data, DD_OK);
    }
    // An overlay cannot be shown from user memory, so only other surfaces go on to the fallback
    // below.
    if (overlay) {
      return DDHAL_DRIVER_NOTHANDLED;
    }
  }
  data->lpDDSurfaceDesc->lPitch = (LONG)DdNineBitPitch(g->wWidth);
  return user_memory(s, size);
}

static void release_420_set(DisplayPdev *pdev) {
  release(pdev, pdev->ddShadow[1]);
  pdev->ddShadow[1] = 0;
  // The second image lies inside the planar block, so its offset is forgotten, not freed.
  pdev->ddPlanarSecond = 0;
  if (pdev->ddPlanarBlock) {
    release(pdev, pdev->ddShadow[0]);
    release(pdev, pdev->ddPlanarBlock);
    pdev->ddShadow[0] = pdev->ddPlanarBlock = pdev->ddPlanarSecond = 0;
  }
  pdev->ddPlanarUsers = 0;
}

static DWORD create_420(DisplayPdev *pdev, DD_CREATESURFACEDATA *data, DD_SURFACE_LOCAL *s) {
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  yuv_format(g, 12, 0, 0, 0);
  g->fpVidMem = 0;
  g->dwReserved1 = 0;
  g->lPitch = (LONG)g->wWidth;
  set_caps(s, DDSCAPS_HWCODEC, 0);
  if (s->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) {
    // The shadow is a packed 16-bit image: 176x144 needs a pitch of 352 and 50688 bytes.
    uint32_t shadow = alloc(pdev, packed_pitch(g->wWidth) * even(g->wHeight));
    if (!shadow) {
      release_420_set(pdev);
      pdev->ddOverlayCount = 0;
      pdev->ddOverlayRequest = nullptr;
      return s->ddsCaps.dwCaps & DDSCAPS_OVERLAY ? done(data, DDERR_OUTOFMEMORY) : DDHAL_DRIVER_NOTHANDLED;
    }
    set_caps(s, DDSCAPS_VIDEOMEMORY, 0);
    // The choice reads the block fields as earlier surfaces left them, so it must come before they
    // are updated below: the first surface takes shadow 0, the second shadow 1 and later ones
    // shadow 2.
    uint32_t *slot = !pdev->ddPlanarBlock ? &pdev->ddShadow[0] : !pdev->ddPlanarSecond ? &pdev->ddShadow[1]
                                                                                        : &pdev->ddShadow[2];
    *slot = shadow;
  }
  uint64_t planar = planar_420(g->wWidth, g->wHeight);
  if (pdev->ddPlanarBlock) {
    // No allocation is needed, as the block was made with room for this image. The offset relies
    // on the surface having the size of the first one: at 320x240 the second image starts 115200
    // bytes into the block.
    pdev->ddPlanarSecond = (uint32_t)(pdev->ddPlanarBlock + planar);
    g->fpVidMem = pdev->ddPlanarSecond;
  } else {
    // At least two images are reserved even when dwSCnt is 1, because the second surface may come
    // in a later call.
    uint32_t o = alloc(pdev, planar * (data->dwSCnt <= 2 ? 2 : data->dwSCnt));
    if (!o) {
      return DDHAL_DRIVER_NOTHANDLED;
    }
    g->fpVidMem = pdev->ddPlanarBlock = o;
  }
  pdev->ddPlanarUsers++;
  register_overlay(pdev, data, s);
  return done(data, DD_OK);
}

static DWORD create_packed(DisplayPdev *pdev, DD_CREATESURFACEDATA *data, DD_SURFACE_LOCAL *s, DWORD code) {
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  // The masks cover two pixels in a little-endian DWORD: YUY2 has the bytes Y, U, Y, V and UYVY
  // has U, Y, V, Y.
  if (code == FOURCC_YUY2) {
    yuv_format(g, 16, 0x00FF00FF, 0x0000FF00, 0xFF000000);
  } else {
    yuv_format(g, 16, 0xFF00FF00, 0x000000FF, 0x00FF0000);
  }
  uint64_t pitch = packed_pitch(g->wWidth);
  g->lPitch = (LONG)pitch;
  data->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
  set_caps(s, DDSCAPS_HWCODEC, 0);
  // Video memory is tried whatever the caps ask for.
  uint32_t o = alloc(pdev, pitch * g->wHeight);
  if (o) {
    set_caps(s, DDSCAPS_VIDEOMEMORY, DDSCAPS_SYSTEMMEMORY);
    g->fpVidMem = o;
    register_overlay(pdev, data, s);
    return done(data, DD_OK);
  }
  if (s->ddsCaps.dwCaps & DDSCAPS_OVERLAY) {
    return done(data, DDERR_OUTOFMEMORY);
  }
  data->lpDDSurfaceDesc->lPitch = (LONG)pitch;
  return user_memory(s, pitch * g->wHeight);
}

extern "C" DWORD APIENTRY DdCreateSurface(DD_CREATESURFACEDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lplpSList[0];
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  if (!(g->ddpfSurface.dwFlags & DDPF_FOURCC)) {
    return create_rgb(pdev, data, s);
  }
  DWORD code = g->ddpfSurface.dwFourCC;
  if (code == 0) {
    return create_codec_rgb(pdev, data, s);
  }
  // The first overlay may come from any list; later ones must share its list pointer. A count of 8
  // still admits a ninth overlay, while 9 + 1 reaches 10 and is refused.
  if ((s->ddsCaps.dwCaps & DDSCAPS_OVERLAY) && pdev->ddOverlayCount > 0 &&
      ((void *)data->lplpSList != pdev->ddOverlayRequest || pdev->ddOverlayCount + 1 >= 10)) {
    return done(data, DDERR_OUTOFCAPS);
  }
  switch (code) {
    case FOURCC_YVU9:
    case FOURCC_IF09:
    case FOURCC_IV31:
    case FOURCC_IV32:
      return create_nine_bit(pdev, data, s);
    case FOURCC_YV12:
    case FOURCC_420i:
      return create_420(pdev, data, s);
    case FOURCC_YUY2:
    case FOURCC_UYVY:
      return create_packed(pdev, data, s, code);
  }
  return DDHAL_DRIVER_NOTHANDLED;
}

// Clearing the offset makes a second destroy of the same surface end at the zero check in
// DdDestroySurface.
static DWORD destroyed(DisplayPdev *pdev, DD_DESTROYSURFACEDATA *data, DD_SURFACE_GLOBAL *g) {
  release(pdev, (uint32_t)g->fpVidMem);
  g->fpVidMem = 0;
  data->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

// A shown overlay is switched off before its memory goes.
static void stop_overlay(DisplayPdev *pdev) {
  bool taken = TakeHardware(pdev);
  pdev->ddOverlayShown = 0;
  // One wait covers the six FIFO calls below, so adding calls means checking the figure again.
  FifoWait(pdev, 24);
  FifoBind(pdev, 1, 0x80023FB0);
  FifoMethod1(pdev, 1, 0x30C, 0);
  FifoBind(pdev, 1, 0x80023F90);
  FifoMethod1(pdev, 1, 0x318, 0);
  FifoMethod1(pdev, 1, 0x320, 0);
  FifoBind(pdev, 1, 0xA0001);
  GiveHardware(pdev, taken);
}

static DWORD destroy_420(DisplayPdev *pdev, DD_DESTROYSURFACEDATA *data, DD_SURFACE_LOCAL *s) {
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  DWORD caps = s->ddsCaps.dwCaps;
  if (!(caps & DDSCAPS_OVERLAY)) {
    return caps & DDSCAPS_VIDEOMEMORY ? destroyed(pdev, data, g) : DDHAL_DRIVER_NOTHANDLED;
  }
  // The slot is given up before the memory test, so it is freed even when DirectDraw has to
  // release the surface.
  unregister_overlay(pdev, s);
  if (!(caps & DDSCAPS_VIDEOMEMORY)) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  // Each surface gives back its own shadow; the planar block holds the images of the whole set
  // and goes with the last of them, whatever the order they are destroyed in.
  uint32_t offset = (uint32_t)g->fpVidMem;
  // The image offset picks the matching shadow. If none matches or that slot is empty, a remaining
  // one is taken from slot 2 downwards; ending on an empty slot 0 is harmless, as release ignores
  // 0.
  uint32_t *shadow = offset == pdev->ddPlanarBlock && pdev->ddShadow[0]   ? &pdev->ddShadow[0]
                     : offset == pdev->ddPlanarSecond && pdev->ddShadow[1] ? &pdev->ddShadow[1]
                     : pdev->ddShadow[2]                                   ? &pdev->ddShadow[2]
                     : pdev->ddShadow[1]                                   ? &pdev->ddShadow[1]
                                                                           : &pdev->ddShadow[0];
  release(pdev, *shadow);
  *shadow = 0;
  // With two surfaces the first destroy takes the count from 2 to 1 and keeps the block; the
  // second reaches 0 and frees it.
  if (pdev->ddPlanarUsers > 0 && --pdev->ddPlanarUsers == 0) {
    if (!pdev->fifo) {
      data->ddRVal = DDERR_SURFACELOST;   // the block goes with the heap
      return DDHAL_DRIVER_HANDLED;
    }
    release(pdev, pdev->ddPlanarBlock);
    pdev->ddPlanarBlock = pdev->ddPlanarSecond = 0;
  }
  g->fpVidMem = 0;
  data->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

extern "C" DWORD APIENTRY DdDestroySurface(DD_DESTROYSURFACEDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lpDDSurface;
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  DWORD caps = s->ddsCaps.dwCaps;
  if (g->fpVidMem == 0) {
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
  }
  // This must run before any branch below frees the memory, and it needs the FIFO to reach the
  // hardware.
  if ((caps & DDSCAPS_OVERLAY) && (caps & (DDSCAPS_VISIBLE | DDSCAPS_FRONTBUFFER)) && pdev->fifo) {
    stop_overlay(pdev);
  }
  if (!(g->ddpfSurface.dwFlags & DDPF_FOURCC)) {
    return caps & DDSCAPS_VIDEOMEMORY ? destroyed(pdev, data, g) : DDHAL_DRIVER_NOTHANDLED;
  }
  DWORD code = g->ddpfSurface.dwFourCC;
  switch (code) {
    case 0:
      if (caps & DDSCAPS_VIDEOMEMORY) {
        return destroyed(pdev, data, g);
      }
      data->ddRVal = DD_OK;
      // NOTHANDLED leaves DirectDraw to free the user memory it allocated for this surface.
      return DDHAL_DRIVER_NOTHANDLED;
    case FOURCC_YUY2:
    case FOURCC_UYVY:
    case FOURCC_IF09:
    case FOURCC_YVU9:
    case FOURCC_IV32:
    case FOURCC_IV31:
      if (caps & DDSCAPS_OVERLAY) {
        unregister_overlay(pdev, s);
      }
      // The system memory bit wins if both are set, because fpVidMem is then not an offset in the
      // heap.
      return (caps & DDSCAPS_VIDEOMEMORY) && !(caps & DDSCAPS_SYSTEMMEMORY) ? destroyed(pdev, data, g)
                                                                             : DDHAL_DRIVER_NOTHANDLED;
    case FOURCC_YV12:
    case FOURCC_420i:
      return destroy_420(pdev, data, s);
  }
  return DDHAL_DRIVER_NOTHANDLED;
}
