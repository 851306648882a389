// The DirectDraw overlay: placing and sizing the scaled video window (DdUpdateOverlay) and moving
// it (DdSetOverlayPosition). The chip shows one of two buffer descriptors; each update programs
// the other one, so a change never tears the picture being scanned.
#include "direct_draw.h"
#include "fifo.h"

static DWORD answer(HRESULT *slot, HRESULT r) {
  *slot = r;
  return DDHAL_DRIVER_HANDLED;
}

static bool shown_format(DWORD code) {
  switch (code) {
    case FOURCC_UYVY:
    case FOURCC_YUY2:
    case FOURCC_YV12:
    case FOURCC_420i:
    case FOURCC_IF09:
    case FOURCC_YVU9:
    case FOURCC_IV32:
    case FOURCC_IV31:
      return true;
  }
  return false;
}

static bool registered(const DisplayPdev *pdev, const DD_SURFACE_LOCAL *s) {
  for (void *slot : pdev->ddOverlaySlots) {
    if (slot == s) {
      return true;
    }
  }
  return false;
}


uint32_t DdOverlayShadow(const DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g) {
  uint32_t offset = (uint32_t)g->fpVidMem;
  if (g->ddpfSurface.dwFourCC == FOURCC_YV12 || g->ddpfSurface.dwFourCC == FOURCC_420i) {
    return offset == pdev->ddPlanarBlock ? pdev->ddShadow[0]
           : offset == pdev->ddPlanarSecond ? pdev->ddShadow[1]
                                            : pdev->ddShadow[2];
  }
  // The planes are laid out at the 4-aligned width.
  uint64_t w4 = DdNineBitPitch(g->wWidth);
  return (uint32_t)((offset + w4 * g->wHeight * 10 / 8 + 15) & ~(uint64_t)15);
}

static uint32_t buffer_format(DWORD code) { return code == FOURCC_UYVY ? 0x00020001 : 0x00020000; }

// The point the scaler and the mixer take: y high, x low.
static uint32_t screen_point(LONG x, LONG y) { return (uint32_t)y << 16 | ((uint32_t)x & 0xFFFF); }

// Source pixels per screen pixel in 12.20, from the sizes less one so that the last screen pixel
// lands on the last source pixel. Figured in 64 bits: (source - 1) x 65536 does not fit 32 bits
// for sources above 32767 pixels. The screen size is at least 2.
static uint32_t overlay_step(int64_t source, int64_t screen) {
  return (uint32_t)((((source - 1) * 65536) / (screen - 1)) * 16);
}

static void write_buffer(DisplayPdev *pdev, uint32_t i, uint32_t format, uint32_t offset, uint32_t pitch,
                         uint32_t size) {
  uint32_t base = 0x310 + 20 * i;
  FifoMethod1(pdev, 1, base + 0xC, format);
  FifoMethod1(pdev, 1, base, offset);
  FifoMethod1(pdev, 1, base + 4, pitch);
  FifoMethod1(pdev, 1, base + 8, size);
  FifoMethod1(pdev, 1, base + 0x10, 0);
}

static void hide(DisplayPdev *pdev, uint32_t i, DWORD code) {
  FifoWait(pdev, 48);
  FifoBind(pdev, 1, 0x80023FB0);
  FifoMethod1(pdev, 1, 0x30C, 0);
  FifoBind(pdev, 1, 0x80023F90);
  FifoMethod1(pdev, 1, 0x310 + 20 * i, 0);
  FifoMethod1(pdev, 1, 0x314 + 20 * i, 0);
  FifoMethod1(pdev, 1, 0x318 + 20 * i, 0);
  FifoMethod1(pdev, 1, 0x31C + 20 * i, buffer_format(code));
  FifoMethod1(pdev, 1, 0x320 + 20 * i, 0);
  pdev->ddOverlayShown = 0;
  pdev->ddOverlaySrcHeight = 0;
  pdev->ddOverlayDstHeight = 0;
}

// Where the shown picture starts and its pitch, before the source rectangle's corner.
static void shown_base(const DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g, uint32_t *base, uint32_t *pitch) {
  DWORD code = g->ddpfSurface.dwFourCC;
  if (code == FOURCC_YUY2 || code == FOURCC_UYVY) {
    *base = (uint32_t)g->fpVidMem;
    *pitch = (uint32_t)g->lPitch;
    return;
  }
  *base = DdOverlayShadow(pdev, g);
  *pitch = DdPackedPitch(g->wWidth);
}

extern "C" DWORD APIENTRY DdUpdateOverlay(PVOID p) {
  DD_UPDATEOVERLAYDATA *data = (DD_UPDATEOVERLAYDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lpDDSrcSurface;
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  DWORD code = (g->ddpfSurface.dwFlags & DDPF_FOURCC) ? g->ddpfSurface.dwFourCC : 0;
  if (!shown_format(code)) {
    return answer(&data->ddRVal, DDERR_INVALIDSURFACETYPE);
  }
  if (!(s->ddsCaps.dwCaps & DDSCAPS_OVERLAY)) {
    return answer(&data->ddRVal, DDERR_NOTAOVERLAYSURFACE);
  }
  if (!registered(pdev, s)) {
    return answer(&data->ddRVal, DDERR_OUTOFCAPS);
  }
  if (!pdev->fifo) {
    return answer(&data->ddRVal, DDERR_SURFACELOST);
  }
  pdev->ddOverlayBuffer ^= 1;
  uint32_t i = pdev->ddOverlayBuffer;
  bool taken = TakeHardware(pdev);
  uint16_t freeBefore = pdev->fifoFree;
  auto refuse = [&](HRESULT r) {
    pdev->fifoFree = freeBefore;
    GiveHardware(pdev, taken);
    return answer(&data->ddRVal, r);
  };
  if (data->dwFlags & DDOVER_HIDE) {
    hide(pdev, i, code);
  } else {
    if (data->dwFlags & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE)) {
      return refuse(DDERR_NOCOLORKEYHW);
    }
    const RECTL &src = data->rSrc, &dst = data->rDest;
    if (dst.left < 0 || dst.top < 0) {
      return refuse(DDERR_INVALIDPOSITION);
    }
    // An empty or inverted rectangle would give a negative size and a step from a wrapped span.
    if (src.right <= src.left || src.bottom <= src.top || dst.right <= dst.left || dst.bottom <= dst.top) {
      return refuse(DDERR_INVALIDRECT);
    }
    int64_t srcW = (int64_t)src.right - src.left, srcH = (int64_t)src.bottom - src.top;
    int64_t dstW = (int64_t)dst.right - dst.left, dstH = (int64_t)dst.bottom - dst.top;
    pdev->ddOverlaySrcHeight = (uint32_t)srcH;
    pdev->ddOverlayDstHeight = (uint32_t)dstH;
    // The scaler cannot drop lines by itself: a shrink reads every second line, and halves only once.
    bool halved = dstH < srcH;
    int64_t readH = halved ? srcH >> 1 : srcH;
    if (halved && dstH < readH) {
      return refuse(DDERR_UNSUPPORTED);
    }
    // The scaled picture is one or two pixels larger than the rectangle, of an even size.
    int64_t shownW = (dstW + 2) & ~(int64_t)1, shownH = (dstH + 2) & ~(int64_t)1;
    uint32_t xStep = overlay_step(srcW, shownW), yStep = overlay_step(readH, shownH);
    uint32_t point = screen_point(dst.left, dst.top);
    FifoWait(pdev, 60);
    *NotifierStatus(&pdev->ddOverlayNotifier) = 0x00FF;
    FifoBind(pdev, 1, 0x80023FA0);
    FifoMethod1(pdev, 1, 0x308, point);
    FifoMethod1(pdev, 1, 0x300, xStep);
    FifoMethod1(pdev, 1, 0x304, yStep);
    FifoBind(pdev, 1, 0x80023F90);
    uint32_t key = 0;
    if (data->dwFlags & DDOVER_KEYDESTOVERRIDE) {
      key = data->overlayFX.dckDestColorkey.dwColorSpaceLowValue | pdev->opaqueMask;
    } else if (data->dwFlags & DDOVER_KEYDEST) {
      key = s->ddckCKDestOverlay.dwColorSpaceLowValue | pdev->opaqueMask;
    }
    uint32_t base = 0, pitch = 0;
    shown_base(pdev, g, &base, &pitch);
    uint32_t offset = base + (uint32_t)src.top * pitch + (uint32_t)src.left * 2;
    pdev->ddOverlaySrcLeft = (int16_t)src.left;
    pdev->ddOverlaySrcTop = (int16_t)src.top;
    if (halved) {
      pitch *= 2;
    }
    write_buffer(pdev, i, buffer_format(code), offset, pitch,
                 (uint32_t)readH << 16 | ((uint32_t)srcW & 0xFFFF));
    FifoBind(pdev, 1, 0x80023FB0);
    FifoMethod1(pdev, 1, 0x308, point);
    FifoMethod1(pdev, 1, 0x30C, (uint32_t)shownH << 16 | ((uint32_t)shownW & 0xFFFF));
    FifoMethod1(pdev, 1, 0x304, key);
    pdev->ddOverlayShown = 1;
  }
  FifoBind(pdev, 1, 0xA0001);
  GiveHardware(pdev, taken);
  return answer(&data->ddRVal, DD_OK);
}

extern "C" DWORD APIENTRY DdSetOverlayPosition(PVOID p) {
  DD_SETOVERLAYPOSITIONDATA *data = (DD_SETOVERLAYPOSITIONDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lpDDSrcSurface;
  if (!(s->ddsCaps.dwCaps & DDSCAPS_OVERLAY)) {
    return answer(&data->ddRVal, DDERR_NOTAOVERLAYSURFACE);
  }
  if (data->lXPos < 0 || data->lYPos < 0) {
    return answer(&data->ddRVal, DDERR_INVALIDPOSITION);
  }
  if (!registered(pdev, s)) {
    return answer(&data->ddRVal, DDERR_OUTOFCAPS);
  }
  if (!pdev->fifo) {
    return answer(&data->ddRVal, DDERR_SURFACELOST);
  }
  bool taken = TakeHardware(pdev);
  uint32_t point = screen_point(data->lXPos, data->lYPos);
  FifoWait(pdev, 20);
  FifoBind(pdev, 1, 0x80023FB0);
  FifoMethod1(pdev, 1, 0x308, point);
  FifoBind(pdev, 1, 0x80023FA0);
  FifoMethod1(pdev, 1, 0x308, point);
  FifoBind(pdev, 1, 0xA0001);
  GiveHardware(pdev, taken);
  return answer(&data->ddRVal, DD_OK);
}
