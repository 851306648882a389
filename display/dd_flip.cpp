// DirectDraw flips, their status and the vertical blank. The flips themselves are not issued
// yet: the runtime is told the callbacks are not handled, and nothing is ever pending.
#include "direct_draw.h"
#include "fifo.h"

static HRESULT pending(DdFlipRecord *record, uint32_t surface, HwNotifier *notifier) {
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
  return SubchannelFreeCount(pdev, 1) >= 124 ? 1 : 0;
}

extern "C" DWORD APIENTRY DdFlip(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
extern "C" DWORD APIENTRY DdGetFlipStatus(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
extern "C" DWORD APIENTRY DdGetBltStatus(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
extern "C" DWORD APIENTRY DdWaitForVerticalBlank(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
extern "C" DWORD APIENTRY DdGetScanLine(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
