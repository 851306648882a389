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
// Binds an object on subchannel 7 unless subch7Object says it is there already (4 bytes).
void BindSubchannel7(DisplayPdev *pdev, uint32_t handle);
// The blit engines of the three screen depths, one design over the pixel size; DdBlt calls them
// with the FIFO regained.
DWORD DdBlt8(DD_BLTDATA *data);
DWORD DdBlt16(DD_BLTDATA *data);
DWORD DdBlt32(DD_BLTDATA *data);

// The packed shadow a planar overlay is shown from: after the planes of a 9-bit surface, or the
// 4:2:0 set's shadow for the surface's image.
uint32_t DdOverlayShadow(const DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g);
// The pitch of a packed 4:2:2 picture w pixels wide: an even width, 2 bytes a pixel, 16-aligned.
static inline uint32_t DdPackedPitch(uint32_t w) { return ((((w + 1) & ~1u) * 2) + 15) & ~15u; }
// The 4-aligned width a 9-bit planar surface is laid out with, which is also its pitch.
static inline uint32_t DdNineBitPitch(uint32_t width) { return (width + 3) & ~(uint32_t)3; }

// One memory-to-memory copy: byte steps in the low byte (source) and the next (destination).
typedef struct DdLineCopy {
  uint32_t source, destination, sourcePitch, destinationPitch, bytesPerLine, lines, steps;
} DdLineCopy;
// Binds a memory-to-memory object on subchannel 7 and starts one copy: 36 bytes of FIFO room.
void DdCopyLines(DisplayPdev *pdev, uint32_t object, const DdLineCopy &copy);

// A blit source as the blit engines classify it: RGB in the screen's format or packed 4:2:2.
enum DdSourceKind : uint32_t { DD_SOURCE_RGB = 0, DD_SOURCE_UYVY = 1, DD_SOURCE_YUY2 = 2 };
// The two stretch paths of the blit engines, run inside DdBlt with the FIFO already held. They
// answer HANDLED with ddRVal set only when they refuse the request, or NOTHANDLED for a source
// they cannot stage; otherwise ddRVal is left to the caller.
DWORD DdStretchFromCpu(DisplayPdev *pdev, DD_BLTDATA *request, uint32_t kind);
DWORD DdStretchFromMemory(DisplayPdev *pdev, DD_BLTDATA *request, uint32_t kind);
