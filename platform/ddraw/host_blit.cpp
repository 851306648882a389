// The runtime's blits and flips: requests checked and handed to the driver, and the software
// blitter that draws what the driver leaves (and that tests take as the reference). The blitter
// follows DirectDraw's published meaning: ROP3 bits indexed P << 2 | S << 1 | D, the pattern of a
// pattern ROP the fill colour, a source key comparing the colour bits of the format.
#include <string.h>

#include <vector>

#include "ddraw/ddraw_host.h"
#include "gdi/gdi_system.h"

// Carries blits and flips to the driver's callbacks, treating an absent callback like one that did
// not handle the call. DdHostBlt rejects lost surfaces and bad rectangles, gathers the request in
// a DD_BLTDATA and turns surface keys into override keys. Whatever the driver leaves goes to
// DdHostSoftwareBlt with those same resolved flags and effects. DdHostFlip has no software path,
// and exchanges the surfaces' memory after a successful flip. Each of the three entry points keeps
// a GdiDeviceHold until it returns.
static DWORD call(PDD_CALLBACK proc, void *data) { return proc ? proc(data) : DDHAL_DRIVER_NOTHANDLED; }

// The bits a pixel of the format holds colour in.
static uint32_t colour_bits(const DDPIXELFORMAT &pf, uint32_t bits) {
  uint32_t masks = pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask;
  // An 8-bit pixel is a whole palette index, and without masks there is nothing to narrow, so all
  // bits count. Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  if (bits == 8 || masks == 0) {
    return bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1;
  }
  // A 5-5-5 format gives 0x7FFF, which keeps the unused top bit out of key comparisons.
  return masks;
}

// Going byte by byte, lowest first, needs no alignment and also serves odd pixel sizes.
static uint32_t load(const uint8_t *p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; i++) {
    v |= (uint32_t)p[i] << (8 * i);
  }
  return v;
}

static void store(uint8_t *p, uint32_t bytes, uint32_t v) {
  for (uint32_t i = 0; i < bytes; i++) {
    p[i] = (uint8_t)(v >> (8 * i));
  }
}

static uint32_t rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int bit = 0; bit < 32; bit++) {
    // For SRCCOPY (0xCC), P=0, S=1, D=0 makes index 2, and bit 2 of 0xCC is set, so the result bit
    // is 1.
    uint32_t index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
    out |= ((rop >> index) & 1) << bit;
  }
  return out;
}

static bool is_rgb(const DdHostSurface *s) {
  const DDPIXELFORMAT &pf = s->global.ddpfSurface;
  return !(pf.dwFlags & DDPF_FOURCC) || pf.dwFourCC == 0;
}

ENGAPI HRESULT DdHostSoftwareBlt(DdHost *host, DdHostSurface *dest, const RECTL *rDest, DdHostSurface *src,
                                 const RECTL *rSrc, DWORD flags, const DDBLTFX *fx) {
  GdiDeviceHold hold;
  uint32_t bits = DdHostSurfaceBits(dest);
  if ((bits != 8 && bits != 16 && bits != 32) || !is_rgb(dest)) {
    return DDERR_UNSUPPORTED;
  }
  uint32_t bytes = bits / 8, used = colour_bits(dest->global.ddpfSurface, bits);
  bool fill = !(flags & DDBLT_ROP);
  // The ROP code sits in the high word: 0x00CC0020 gives 0xCC. For a fill the value is a
  // placeholder that the pixel loop never applies.
  uint32_t rop = fill ? 0xCC : fx->dwROP >> 16;
  if (fill && !(flags & DDBLT_COLORFILL)) {
    return DDERR_UNSUPPORTED;
  }
  // Compares the table entries for S=1 with those for S=0. 0xCC gives 0x33 against 0 and needs a
  // source; 0xF0 gives 0x30 on both sides and does not.
  bool usesSource = !fill && ((rop >> 2) & 0x33) != (rop & 0x33);
  if (usesSource && (!src || !is_rgb(src) || DdHostSurfaceBits(src) != bits)) {
    return DDERR_UNSUPPORTED;
  }
  LONG w = rDest->right - rDest->left, h = rDest->bottom - rDest->top;
  LONG sw = usesSource ? rSrc->right - rSrc->left : w, sh = usesSource ? rSrc->bottom - rSrc->top : h;
  bool mirror = (flags & DDBLT_DDFX) && (fx->dwDDFX & DDBLTFX_MIRRORUPDOWN);
  bool keyed = usesSource && (flags & DDBLT_KEYSRCOVERRIDE);
  // fx is read whatever the flags say, so it must point to a record; DdHostBlt passes its own
  // copy.
  uint32_t key = fx->ddckSrcColorkey.dwColorSpaceLowValue & used;
  // The source rectangle is read whole first, so overlapping blits read what was there before.
  std::vector<uint32_t> source;
  if (usesSource) {
    const uint8_t *base = DdHostSurfaceMemory(host, src);
    source.resize((size_t)sw * sh);
    for (LONG y = 0; y < sh; y++) {
      const uint8_t *row = base + (intptr_t)(rSrc->top + y) * src->global.lPitch + (intptr_t)rSrc->left * bytes;
      for (LONG x = 0; x < sw; x++) {
        source[(size_t)y * sw + x] = load(row + x * bytes, bytes) & used;
      }
    }
  }
  uint32_t pattern = fx->dwFillColor & used;
  uint8_t *base = DdHostSurfaceMemory(host, dest);
  for (LONG y = 0; y < h; y++) {
    // Nearest-row scaling: 2 source rows over 4 target rows pick 0, 0, 1, 1, or 1, 1, 0, 0 when
    // mirrored. The 64-bit product avoids overflow.
    LONG sy = (LONG)(((int64_t)y * sh) / h);
    if (mirror) {
      sy = sh - 1 - sy;
    }
    uint8_t *row = base + (intptr_t)(rDest->top + y) * dest->global.lPitch + (intptr_t)rDest->left * bytes;
    for (LONG x = 0; x < w; x++) {
      uint32_t s = fill ? pattern : usesSource ? source[(size_t)sy * sw + (LONG)(((int64_t)x * sw) / w)] : 0;
      // A pixel that matches the key leaves the target untouched; both sides were masked with the
      // same colour bits.
      if (keyed && s == key) {
        continue;
      }
      uint8_t *p = row + x * bytes;
      uint32_t value = fill ? s : rop3(rop, pattern, s, load(p, bytes));
      store(p, bytes, value & used);
    }
  }
  return DD_OK;
}

// The surface's own keys as the override keys the driver reads.
static void own_keys(DdHostSurface *dest, DdHostSurface *src, DWORD *flags, DDBLTFX *fx) {
  if ((*flags & DDBLT_KEYSRC) && src) {
    fx->ddckSrcColorkey = src->local.ddckCKSrcBlt;
    *flags = (*flags & ~(DWORD)DDBLT_KEYSRC) | DDBLT_KEYSRCOVERRIDE;
  }
  if (*flags & DDBLT_KEYDEST) {
    fx->ddckDestColorkey = dest->local.ddckCKDestBlt;
    *flags = (*flags & ~(DWORD)DDBLT_KEYDEST) | DDBLT_KEYDESTOVERRIDE;
  }
}

ENGAPI HRESULT DdHostBlt(DdHost *host, DdHostSurface *dest, const RECTL *rDest, DdHostSurface *src,
                         const RECTL *rSrc, DWORD flags, const DDBLTFX *fx) {
  GdiDeviceHold hold;
  if (dest->lost || (src && src->lost)) {
    return DDERR_SURFACELOST;
  }
  if (!DdHostRectInside(rDest, dest) || (src && (!rSrc || !DdHostRectInside(rSrc, src)))) {
    return DDERR_INVALIDRECT;
  }
  DD_BLTDATA data = {};
  data.lpDD = &host->global;
  data.lpDDDestSurface = &dest->local;
  data.rDest = *rDest;
  data.lpDDSrcSurface = src ? &src->local : nullptr;
  if (src) {
    data.rSrc = *rSrc;
  }
  data.dwFlags = flags;
  if (fx) {
    data.bltFX = *fx;
  }
  // Must follow the copy above, which would overwrite it with the caller's size.
  data.bltFX.dwSize = sizeof(DDBLTFX);
  own_keys(dest, src, &data.dwFlags, &data.bltFX);
  if (call(host->surfaceCallbacks.Blt, &data) == DDHAL_DRIVER_HANDLED) {
    return data.ddRVal;
  }
  return DdHostSoftwareBlt(host, dest, rDest, src, src ? rSrc : nullptr, data.dwFlags, &data.bltFX);
}

ENGAPI HRESULT DdHostFlip(DdHost *host, DdHostSurface *current, DdHostSurface *target, DWORD flags) {
  GdiDeviceHold hold;
  if (current->lost || target->lost) {
    return DDERR_SURFACELOST;
  }
  DD_FLIPDATA data = {&host->global, &current->local, &target->local, flags, DD_OK, nullptr};
  if (call(host->surfaceCallbacks.Flip, &data) != DDHAL_DRIVER_HANDLED) {
    return DDERR_UNSUPPORTED;
  }
  // The records trade memory so that current describes the buffer just flipped to. A failed flip
  // must leave both as they were.
  if (data.ddRVal == DD_OK && !current->userMemory && !target->userMemory) {
    DD_SURFACE_GLOBAL *a = &current->global, *b = &target->global;
    FLATPTR memory = a->fpVidMem;
    LONG pitch = a->lPitch;
    a->fpVidMem = b->fpVidMem;
    a->lPitch = b->lPitch;
    b->fpVidMem = memory;
    b->lPitch = pitch;
  }
  return data.ddRVal;
}
