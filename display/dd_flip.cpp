// DirectDraw flips: the primary surface and the overlay are switched through the two buffer
// descriptors of their image-to-video objects, each flip tracked through its notifier until the
// chip has shown the new buffer at a vertical blank. Also the flip and blit status callbacks.
#include "direct_draw.h"
#include "fifo.h"

// Each flip leaves a record naming the surface being left and arms a notifier; IsFlipPending
// retires the record once the notifier's status reads zero, so a finished flip is noticed only
// when someone asks. DdFlip asks about earlier flips, claims the hardware, secures FIFO room and
// an idle engine, then takes the overlay or primary path by the target's caps. The overlay path
// reuses the source corner, heights and buffer index that DdUpdateOverlay keeps in the pdev.
#define PRIMARY_FLIP_OBJECT 0xA00F1
#define OVERLAY_BUFFER_OBJECT 0x80023F90
#define BUFFER_OFFSET 0x310   // buffer i's five methods from 0x310 + 20i
#define BUFFER_STRIDE 20
#define FIFO_READY_BYTES 124

static DWORD answer(HRESULT *slot, HRESULT r) {
  *slot = r;
  return DDHAL_DRIVER_HANDLED;
}

// Returns 1, which is neither DD_OK nor an error code, when nothing is pending or another surface
// is asked about; a surface of 0 matches whatever flip is recorded. The surface compared is the
// one flipped away from, since the chip may scan it until the flip lands.
static HRESULT pending(DdFlipRecord *record, uint32_t surface, DisplayNotifier *notifier) {
  if (!record->pending || (surface != 0 && surface != record->shownSurface)) {
    return 1;   // not this record's business
  }
  if (*NotifierStatus(notifier) != 0) {
    return DDERR_WASSTILLDRAWING;
  }
  record->pending = 0;
  return DD_OK;
}

HRESULT IsFlipPending(DisplayPdev *pdev, uint32_t surface) {
  HRESULT r = pending(&pdev->ddFlipPrimary, surface, &pdev->ddFlipNotifier);
  if (r == 1) {
    r = pending(&pdev->ddFlipOverlay, surface, &pdev->ddOverlayNotifier);
  }
  return r == 1 ? DD_OK : r;
}

uint32_t DdHookFifoReady(DisplayPdev *pdev) {
  return SubchannelFreeCount(pdev, 1) >= FIFO_READY_BYTES ? 1 : 0;
}

void BindSubchannel7(DisplayPdev *pdev, uint32_t handle) {
  // The cache saves a redundant bind. Code that binds subchannel 7 directly has to update or clear
  // subch7Object, as DdCopyLines and ConvertOverlayYuv do, or later methods would reach the wrong
  // object.
  if (pdev->subch7Object != handle) {
    FifoBind(pdev, 7, handle);
    pdev->subch7Object = handle;
  }
}

static void buffer_method(DisplayPdev *pdev, uint32_t buffer, uint32_t method, uint32_t value) {
  // Buffer 1's size, for instance, is method 0x310 + 20 + 8 = 0x32C.
  FifoMethod1(pdev, 7, BUFFER_OFFSET + BUFFER_STRIDE * buffer + method, value);
}

static void flip_primary(DisplayPdev *pdev, const DD_SURFACE_GLOBAL *current, const DD_SURFACE_GLOBAL *target) {
  pdev->ddFlipPrimary.shownSurface = (uint32_t)current->fpVidMem;
  // Record and notifier are set before any method is sent; armed afterwards, the notifier could
  // lose the chip's completion and the flip would stay pending.
  pdev->ddFlipPrimary.pending = 1;
  *NotifierStatus(&pdev->ddFlipNotifier) = 0x00FF;
  BindSubchannel7(pdev, PRIMARY_FLIP_OBJECT);
  uint32_t format = pdev->bitsPerPixel == 8 ? 0x01010000 : pdev->bitsPerPixel == 16 ? 0x01000000 : 0x00000001;
  buffer_method(pdev, 0, 0x0, (uint32_t)target->fpVidMem);
  buffer_method(pdev, 0, 0x4, (uint32_t)target->lPitch);
  buffer_method(pdev, 0, 0x8, target->wHeight << 16 | (target->wWidth & 0xFFFF));
  buffer_method(pdev, 0, 0xC, format);
  buffer_method(pdev, 0, 0x10, 0);
}

// What the overlay shows of a surface: the packed formats themselves, the planar ones their shadow.
static void overlay_source(const DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g, uint32_t *base, uint32_t *pitch) {
  switch (g->ddpfSurface.dwFourCC) {
    case FOURCC_IF09:
    case FOURCC_YVU9:
    case FOURCC_IV32:
    case FOURCC_IV31:
    case FOURCC_YV12:
    case FOURCC_420i:
      *base = DdOverlayShadow(pdev, g);
      *pitch = DdPackedPitch(g->wWidth);
      return;
  }
  *base = (uint32_t)g->fpVidMem;
  *pitch = (uint32_t)g->lPitch;
}

// The buffer not flipped to gets an empty size, so whichever the chip takes shows the new one.
static void flip_overlay(DisplayPdev *pdev, const DD_SURFACE_GLOBAL *current, const DD_SURFACE_GLOBAL *target) {
  pdev->ddFlipOverlay.shownSurface = (uint32_t)current->fpVidMem;
  pdev->ddFlipOverlay.pending = 1;
  *NotifierStatus(&pdev->ddOverlayNotifier) = 0x00FF;
  uint32_t w = target->wWidth, h = target->wHeight, base, pitch;
  overlay_source(pdev, target, &base, &pitch);
  // The corner is found with the full pitch, before any doubling: top 10, left 16 and pitch 1440
  // give base + 14400 + 32, at two bytes per packed pixel.
  uint32_t offset = base + (uint32_t)pdev->ddOverlaySrcTop * pitch + (uint32_t)pdev->ddOverlaySrcLeft * 2;
  pdev->ddOverlayBuffer ^= 1;
  uint32_t i = pdev->ddOverlayBuffer;
  BindSubchannel7(pdev, OVERLAY_BUFFER_OBJECT);
  uint32_t shownPitch = pitch, size = h << 16 | (w & 0xFFFF);
  if (pdev->ddOverlaySrcHeight == 0 && pdev->ddOverlayDstHeight == 0) {
    shownPitch = size = 0;   // hidden: the flip keeps it so
  } else if (pdev->ddOverlayDstHeight < pdev->ddOverlaySrcHeight) {
    shownPitch = 2 * pitch;   // shrunk: every second line
    // A 720 x 480 target is described as 240 lines at twice its pitch, in step with the halving in
    // DdUpdateOverlay.
    size = (h / 2) << 16 | (w & 0xFFFF);
  }
  buffer_method(pdev, i, 0x0, offset);
  buffer_method(pdev, i, 0x4, shownPitch);
  buffer_method(pdev, i, 0x8, size);
  buffer_method(pdev, i, 0xC, target->ddpfSurface.dwFourCC == FOURCC_UYVY ? 0x00020001 : 0x00020000);
  buffer_method(pdev, 1 - i, 0x0, offset);
  buffer_method(pdev, 1 - i, 0x4, 0);
  buffer_method(pdev, 1 - i, 0x8, 0);
  buffer_method(pdev, i, 0x10, 0);
}

extern "C" DWORD APIENTRY DdFlip(PVOID p) {
  DD_FLIPDATA *data = (DD_FLIPDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  bool wait = (data->dwFlags & DDFLIP_WAIT) != 0;
  HRESULT r;
  while ((r = IsFlipPending(pdev, 0)) != DD_OK) {
    if (!wait) {
      return answer(&data->ddRVal, r);
    }
  }
  if (!pdev->fifo) {
    return answer(&data->ddRVal, DDERR_SURFACELOST);
  }
  bool taken = TakeHardware(pdev);
  uint16_t n = SubchannelFreeCount(pdev, 7);
  // The flip routines send their methods without waiting for room, so the space is secured here.
  // Without DDFLIP_WAIT, a full FIFO or a busy engine means giving the hardware back and letting
  // the caller try again.
  if (n < FIFO_READY_BYTES || pdev->ddHooks.IsBusy(pdev)) {
    if (!wait) {
      pdev->fifoFree = n;
      GiveHardware(pdev, taken);
      return answer(&data->ddRVal, DDERR_WASSTILLDRAWING);
    }
    while (n < FIFO_READY_BYTES) {
      n = SubchannelFreeCount(pdev, 7);
    }
    pdev->functions.waitIdle(pdev);
  }
  pdev->fifoFree = n;
  const DD_SURFACE_GLOBAL *current = data->lpSurfCurr->lpGbl, *target = data->lpSurfTarg->lpGbl;
  if (data->lpSurfTarg->ddsCaps.dwCaps & DDSCAPS_OVERLAY) {
    flip_overlay(pdev, current, target);
  } else {
    flip_primary(pdev, current, target);
  }
  // A waiting caller returns only after IsFlipPending clears; otherwise the record stays pending
  // for later status calls and locks.
  while (wait && IsFlipPending(pdev, 0) != DD_OK) {
  }
  pdev->fifoFree = SubchannelFreeCount(pdev, 7);
  GiveHardware(pdev, taken);
  return answer(&data->ddRVal, DD_OK);
}

extern "C" DWORD APIENTRY DdGetFlipStatus(PVOID p) {
  DD_GETFLIPSTATUSDATA *data = (DD_GETFLIPSTATUSDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  HRESULT r = IsFlipPending(pdev, 0);
  if (data->dwFlags == DDGFS_CANFLIP && r == DD_OK && pdev->ddHooks.IsBusy(pdev)) {
    r = DDERR_WASSTILLDRAWING;
  }
  return answer(&data->ddRVal, r);
}

extern "C" DWORD APIENTRY DdGetBltStatus(PVOID p) {
  DD_GETBLTSTATUSDATA *data = (DD_GETBLTSTATUSDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  if (data->dwFlags == DDGBS_CANBLT) {
    // A new blit needs the surface clear of a flip and room in the FIFO, not an idle engine; the
    // other query, below, reports whether the engine is still busy.
    HRESULT r = IsFlipPending(pdev, (uint32_t)data->lpDDSurface->lpGbl->fpVidMem);
    if (r == DD_OK && !pdev->ddHooks.FifoReady(pdev)) {
      r = DDERR_WASSTILLDRAWING;
    }
    return answer(&data->ddRVal, r);
  }
  return answer(&data->ddRVal, pdev->ddHooks.IsBusy(pdev) ? DDERR_WASSTILLDRAWING : DD_OK);
}
