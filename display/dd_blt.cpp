// DirectDraw blits: colour and constant fills through the text object's rectangles, copies between
// video-memory surfaces through the image blit, sources the processor pushes through the image
// from the CPU, a source colour key and mirroring top to bottom. One engine, instanced for each
// screen depth; stretches and YUV sources go to the stretch paths.
#include <string.h>

#include "direct_draw.h"
#include "fifo.h"

// Carries out DirectDraw blits by writing methods to the chip's FIFO. DdBlt waits for or reports a
// pending flip, takes the hardware, repairs a narrowed clip and picks the engine for the screen
// depth. That engine turns the request into a fill or passes it to source_blit, which chooses
// between a copy by the chip, a push by the processor and the stretch paths. The clip and the
// colour key outlive a single blit, so code that changes them has to put them back. clipDirty and
// fifoFree carry the clip's state and the known free FIFO space between calls.
#define COLOUR_KEY_OBJECT 0xA0007

// A refusal also counts as handled: the error travels in the slot, while the return value tells
// the runtime not to do the blit itself.
static DWORD answer(HRESULT *slot, HRESULT r) {
  *slot = r;
  return DDHAL_DRIVER_HANDLED;
}

// The clip object at the whole of video memory again.
static void clip_whole(DisplayPdev *pdev) {
  FifoWait(pdev, 8);
  FifoMethod1(pdev, 6, 0x300, 0);
  FifoMethod1(pdev, 6, 0x304, pdev->memoryLines << 16 | (pdev->memoryPitchPixels & 0xFFFF));
  pdev->clipDirty = 0;
}

static void set_key(DisplayPdev *pdev, uint32_t key) {
  FifoWait(pdev, 8);
  BindSubchannel7(pdev, COLOUR_KEY_OBJECT);
  FifoMethod1(pdev, 7, 0x304, key);
}

static uint32_t width_of(const RECTL &r) { return (uint32_t)(r.right - r.left); }
static uint32_t height_of(const RECTL &r) { return (uint32_t)(r.bottom - r.top); }
// x is masked so that a negative one cannot spill into y: yx(2, -3) is 0x0002FFFD.
static uint32_t yx(LONG y, LONG x) { return (uint32_t)y << 16 | ((uint32_t)x & 0xFFFF); }

static void fill(DisplayPdev *pdev, const DD_BLTDATA *data, uint32_t rop, uint32_t colour) {
  const DD_SURFACE_GLOBAL *dst = data->lpDDDestSurface->lpGbl;
  const RECTL &r = data->rDest;
  SetDestSurface(pdev, (uint32_t)dst->fpVidMem, (uint32_t)dst->lPitch);
  FifoWait(pdev, 16);
  FifoMethod1(pdev, 4, 0x300, rop);
  FifoMethod1(pdev, 2, 0x3FC, colour);
  // Here x goes in the upper half and y in the lower, the reverse of yx; the size below likewise
  // has its width on top, so 640 x 480 is 0x028001E0.
  FifoMethod1(pdev, 2, 0x400, (uint32_t)r.left << 16 | ((uint32_t)r.top & 0xFFFF));
  FifoMethod1(pdev, 2, 0x404, width_of(r) << 16 | height_of(r));
}

static void screen_copy(DisplayPdev *pdev, const DD_BLTDATA *data, uint32_t rop) {
  const DD_SURFACE_GLOBAL *dst = data->lpDDDestSurface->lpGbl, *src = data->lpDDSrcSurface->lpGbl;
  SetDestSurface(pdev, (uint32_t)dst->fpVidMem, (uint32_t)dst->lPitch);
  SetSourceSurface(pdev, (uint32_t)src->fpVidMem, (uint32_t)src->lPitch);
  FifoWait(pdev, 16);
  FifoMethod1(pdev, 4, 0x300, rop);
  FifoMethod1(pdev, 1, 0x300, yx(data->rSrc.top, data->rSrc.left));
  FifoMethod1(pdev, 1, 0x304, yx(data->rDest.top, data->rDest.left));
  // The chip gets one size for both sides, which is why source_blit sends only unstretched copies
  // here.
  FifoMethod1(pdev, 1, 0x308, height_of(data->rDest) << 16 | width_of(data->rDest));
}

// One row's dwords: groups of eight, then what is left in pairs and singles after one more wait.
static void push_row(DisplayPdev *pdev, const uint8_t *row, uint32_t dwords) {
  uint32_t k = 0;
  auto word = [&](uint32_t i) {
    uint32_t w;
    // Copied bytewise, so a row need not be dword aligned.
    memcpy(&w, row + 4 * i, 4);
    return w;
  };
  // Thirteen dwords go out as one group of eight, two pairs and a single.
  for (; k + 8 <= dwords; k += 8) {
    FifoWait(pdev, 32);
    for (uint32_t j = 0; j < 8; j++) {
      FifoMethod1(pdev, 0, 0x400 + 4 * j, word(k + j));
    }
  }
  if (k == dwords) {
    return;
  }
  FifoWait(pdev, 32);
  for (; k + 2 <= dwords; k += 2) {
    FifoMethod1(pdev, 0, 0x400, word(k));
    FifoMethod1(pdev, 0, 0x404, word(k + 1));
  }
  if (k < dwords) {
    FifoMethod1(pdev, 0, 0x400, word(k));
  }
}

// Rows are sent as whole dwords from the aligned address at or before the first source pixel; at
// 8 and 16 bpp the clip cuts off the lead pixels that brings along.
template <uint32_t Bits>
static void processor_push(DisplayPdev *pdev, const DD_BLTDATA *data, uint32_t rop, const uint8_t *source,
                           bool mirror) {
  constexpr uint32_t B = Bits / 8;
  const DD_SURFACE_GLOBAL *dst = data->lpDDDestSurface->lpGbl, *src = data->lpDDSrcSurface->lpGbl;
  const RECTL &d = data->rDest, &s = data->rSrc;
  uint32_t w = width_of(d), h = height_of(d);
  // Pixels between the aligned address and the first wanted one. At 8 bpp with s.left = 5 and w =
  // 10, lead is 1 and n is 12, or three dwords a row.
  uint32_t lead = Bits == 8 ? (uint32_t)s.left & 3 : Bits == 16 ? (uint32_t)s.left & 1 : 0;
  uint32_t n = Bits == 8 ? (lead + w + 3) & ~3u : Bits == 16 ? (lead + w + 1) & ~1u : w;
  SetDestSurface(pdev, (uint32_t)dst->fpVidMem, (uint32_t)dst->lPitch);
  FifoWait(pdev, Bits == 32 ? 16 : 24);
  // At 32 bpp each pixel is a whole dword, so there is nothing to cut off and the clip stays as it
  // is.
  if (Bits != 32) {
    FifoMethod1(pdev, 6, 0x300, yx(d.top, d.left));
    FifoMethod1(pdev, 6, 0x304, h << 16 | w);
    pdev->clipDirty = 1;
  }
  FifoMethod1(pdev, 4, 0x300, rop);
  // Starting lead pixels further left puts the first wanted pixel at d.left.
  FifoMethod1(pdev, 0, 0x304, yx(d.top, d.left - (LONG)lead));
  FifoMethod1(pdev, 0, 0x308, h << 16 | (lead + w));
  // This width is what each row really sends, padding included; the one before it is what gets
  // drawn.
  FifoMethod1(pdev, 0, 0x30C, h << 16 | n);
  for (uint32_t i = 0; i < h; i++) {
    // Mirroring reads the source from its last row upwards; bottom is exclusive, hence the - 1.
    LONG y = mirror ? s.bottom - 1 - (LONG)i : s.top + (LONG)i;
    const uint8_t *row = source + (intptr_t)y * src->lPitch + (intptr_t)(s.left - (LONG)lead) * B;
    push_row(pdev, row, n * B / 4);
  }
  if (Bits != 32) {
    clip_whole(pdev);
  }
}

// The source's kind, or the refusal of a format this depth cannot take.
template <uint32_t Bits>
static HRESULT source_kind(const DD_SURFACE_GLOBAL *src, const RECTL &rSrc, uint32_t *kind) {
  const DDPIXELFORMAT &pf = src->ddpfSurface;
  *kind = DD_SOURCE_RGB;
  // Without the FOURCC flag the source is taken to be in the screen's format and its masks are not
  // compared.
  if (!(pf.dwFlags & DDPF_FOURCC)) {
    return DD_OK;
  }
  // Code 0 means RGB described by masks, which must equal those of this depth: none at 8 bpp,
  // 5-5-5 at 16, 8-8-8 at 32.
  if (pf.dwFourCC == 0) {
    static const DWORD kMasks[3][3] = {{0, 0, 0}, {0x7C00, 0x03E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF}};
    const DWORD *m = kMasks[Bits == 8 ? 0 : Bits == 16 ? 1 : 2];
    bool screen = pf.dwRBitMask == m[0] && pf.dwGBitMask == m[1] && pf.dwBBitMask == m[2];
    return screen ? DD_OK : DDERR_UNSUPPORTEDFORMAT;
  }
  if (Bits == 8 || (pf.dwFourCC != FOURCC_YUY2 && pf.dwFourCC != FOURCC_UYVY)) {
    return DDERR_UNSUPPORTEDFORMAT;
  }
  // YUY2 and UYVY share colour between two pixels, so a source must begin on an even one.
  if (rSrc.left & 1) {
    return DDERR_INVALIDRECT;
  }
  *kind = pf.dwFourCC == FOURCC_YUY2 ? DD_SOURCE_YUY2 : DD_SOURCE_UYVY;
  return DD_OK;
}

template <uint32_t Bits>
static DWORD source_blit(DisplayPdev *pdev, DD_BLTDATA *data, uint32_t rop, bool mirror) {
  DD_SURFACE_LOCAL *srcLocal = data->lpDDSrcSurface;
  if (!srcLocal) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  const DD_SURFACE_GLOBAL *src = srcLocal->lpGbl;
  uint32_t kind;
  HRESULT r = source_kind<Bits>(src, data->rSrc, &kind);
  if (r != DD_OK) {
    return answer(&data->ddRVal, r);
  }
  DWORD caps = srcLocal->ddsCaps.dwCaps;
  bool system = (caps & DDSCAPS_SYSTEMMEMORY) != 0;
  // For system memory fpVidMem is a processor address; otherwise it is an offset into the frame
  // buffer.
  const uint8_t *source = system ? (const uint8_t *)src->fpVidMem : pdev->frameBuffer + src->fpVidMem;
  bool stretch = width_of(data->rSrc) != width_of(data->rDest) || height_of(data->rSrc) != height_of(data->rDest);
  bool keyed = (data->dwFlags & DDBLT_KEYSRCOVERRIDE) != 0;
  if (keyed) {
    set_key(pdev, (data->bltFX.ddckSrcColorkey.dwColorSpaceLowValue & pdev->allColorMask) | pdev->opaqueMask);
  }
  DWORD handled = DDHAL_DRIVER_HANDLED;
  data->ddRVal = DD_OK;
  if (stretch || kind != DD_SOURCE_RGB) {
    // The return value of the stretch path is passed on, so it can still decline the blit.
    handled = keyed || Bits == 8 ? DdStretchFromCpu(pdev, data, kind) : DdStretchFromMemory(pdev, data, kind);
  } else if (!system && !(caps & DDSCAPS_TEXTURE) && !mirror) {
    screen_copy(pdev, data, rop);
  } else {
    processor_push<Bits>(pdev, data, rop, source, mirror);
  }
  if (keyed) {
    // The key would otherwise stay in force for later blits that ask for none.
    set_key(pdev, 0);
  }
  return handled;
}

template <uint32_t Bits>
static DWORD blt_engine(DD_BLTDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DWORD flags = data->dwFlags;
  bool mirror = (flags & DDBLT_DDFX) && (data->bltFX.dwDDFX & DDBLTFX_MIRRORUPDOWN);
  if (flags & (DDBLT_KEYDEST | DDBLT_KEYDESTOVERRIDE)) {
    return answer(&data->ddRVal, DDERR_NOCOLORKEYHW);
  }
  if (data->lpDDDestSurface->ddsCaps.dwCaps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE)) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  if (!pdev->fifo) {
    return answer(&data->ddRVal, DDERR_SURFACELOST);
  }
  // An asynchronous caller is turned away rather than kept waiting. The chip is asked for its free
  // count only when the remembered one is below 32.
  if ((flags & DDBLT_ASYNC) && pdev->fifoFree < 32) {
    uint16_t n = SubchannelFreeCount(pdev, 0);
    if (n < 32) {
      return answer(&data->ddRVal, DDERR_WASSTILLDRAWING);
    }
    pdev->fifoFree = n;
  }
  uint32_t colour = (data->bltFX.dwFillColor & pdev->allColorMask) | pdev->opaqueMask;
  if (!(flags & DDBLT_ROP)) {
    if (!(flags & DDBLT_COLORFILL)) {
      return DDHAL_DRIVER_NOTHANDLED;
    }
    fill(pdev, data, 0xCC, colour);
    return answer(&data->ddRVal, DD_OK);
  }
  // The upper word of a Windows ROP holds its ROP3 code: SRCCOPY, 0x00CC0020, gives 0xCC.
  uint32_t code = data->bltFX.dwROP >> 16;
  switch (code) {
    case 0x00:
    case 0xFF:
      fill(pdev, data, code, 0);
      return answer(&data->ddRVal, DD_OK);
    case 0xF0:
      fill(pdev, data, 0xCC, colour);
      return answer(&data->ddRVal, DD_OK);
    // The fill colour takes the place of the source, so pattern XOR, 0x5A, is sent as source XOR,
    // 0x66; in the same way 0xF0 above becomes 0xCC.
    case 0x5A:
      fill(pdev, data, 0x66, colour);
      return answer(&data->ddRVal, DD_OK);
    case 0xCC:
    case 0xEE:
    case 0x88:
    case 0x33:
    case 0x66:
    case 0xBB:
    case 0x44:
    case 0x11:
      return source_blit<Bits>(pdev, data, code, mirror);
  }
  return DDHAL_DRIVER_NOTHANDLED;
}

DWORD DdBlt8(DD_BLTDATA *data) { return blt_engine<8>(data); }
DWORD DdBlt16(DD_BLTDATA *data) { return blt_engine<16>(data); }
DWORD DdBlt32(DD_BLTDATA *data) { return blt_engine<32>(data); }

extern "C" DWORD APIENTRY DdBlt(PVOID p) {
  DD_BLTDATA *data = (DD_BLTDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  if (!pdev->fifo) {
    return answer(&data->ddRVal, DDERR_SURFACELOST);
  }
  HRESULT r;
  // Polled before the hardware is taken, so a waiting caller does not hold it meanwhile.
  while ((r = IsFlipPending(pdev, (uint32_t)data->lpDDDestSurface->lpGbl->fpVidMem)) != DD_OK) {
    if (!(data->dwFlags & DDBLT_WAIT)) {
      return answer(&data->ddRVal, r);
    }
  }
  bool taken = TakeHardware(pdev);
  if (pdev->clipDirty) {
    clip_whole(pdev);
  }
  DWORD handled;
  switch (pdev->bitsPerPixel) {
    case 8: handled = DdBlt8(data); break;
    case 16: handled = DdBlt16(data); break;
    case 32: handled = DdBlt32(data); break;
    default:
      data->ddRVal = DDERR_INVALIDPIXELFORMAT;
      handled = DDHAL_DRIVER_NOTHANDLED;
  }
  // Forgets the count, so the next asynchronous blit asks the chip afresh.
  pdev->fifoFree = 0;
  GiveHardware(pdev, taken);
  return handled;
}
