// The DirectDraw HAL's callbacks and the helpers they share.
#pragma once

#include "ddraw/ddrawint.h"
#include "display.h"

// The device a callback's data block belongs to.
static inline DisplayPdev *DdDevice(DD_DIRECTDRAW_GLOBAL *dd) { return (DisplayPdev *)dd->dhpdev; }

uint32_t DdFourCCCount(const DisplayPdev *pdev);

extern "C" {
DWORD APIENTRY DdCanCreateSurface(DD_CANCREATESURFACEDATA *data);
DWORD APIENTRY DdCreateSurface(DD_CREATESURFACEDATA *data);
DWORD APIENTRY DdDestroySurface(DD_DESTROYSURFACEDATA *data);
DWORD APIENTRY DdLock(DD_LOCKDATA *data);
DWORD APIENTRY DdUnlock(DD_UNLOCKDATA *data);
DWORD APIENTRY DdMapMemory(DD_MAPMEMORYDATA *data);
DWORD APIENTRY DdSetColorKey(DD_SETCOLORKEYDATA *data);
DWORD APIENTRY DdFlip(PVOID data);
DWORD APIENTRY DdGetFlipStatus(PVOID data);
DWORD APIENTRY DdGetBltStatus(PVOID data);
DWORD APIENTRY DdWaitForVerticalBlank(PVOID data);
DWORD APIENTRY DdGetScanLine(PVOID data);
DWORD APIENTRY DdUpdateOverlay(PVOID data);
DWORD APIENTRY DdSetOverlayPosition(PVOID data);
DWORD APIENTRY DdBlt(PVOID data);
}

// 0, or DDERR_WASSTILLDRAWING while a flip showing this surface (any, for 0) is on its way.
HRESULT IsFlipPending(DisplayPdev *pdev, uint32_t surface);
uint32_t DdHookFifoReady(DisplayPdev *pdev);
// Rebuilds a planar overlay's packed shadow from its planes after a CPU write.
void ConvertOverlayYuv(DisplayPdev *pdev, DD_SURFACE_LOCAL *surface);
