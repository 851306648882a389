// The GDI engine stand-in's own controls, for tests and tools: the engine handle of an opened
// miniport device, and a count of the device controls sent through the engine.
#pragma once

#include "gdi/winddi.h"

// The handle the engine gives a display driver for the video device opened as this file.
ENGAPI HANDLE GdiDeviceHandle(PFILE_OBJECT device);
// Device controls of this code sent through EngDeviceIoControl since the last reset.
ENGAPI ULONG GdiDeviceIoControlCount(DWORD code);
ENGAPI void GdiResetCounts(void);
// A filter that may answer device controls before they reach the miniport (for fixtures whose
// miniport does not carry a request out yet): true when it answered, with *result the error code.
typedef bool (*GdiDeviceIoControlFilter)(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                                         LPDWORD returned, DWORD *result);
ENGAPI GdiDeviceIoControlFilter GdiSetDeviceIoControlFilter(GdiDeviceIoControlFilter filter);   // returns the old one
// Engine memory blocks not yet freed.
ENGAPI ULONG GdiLiveBlocks(void);
// Engine memory blocks with this tag not yet freed.
ENGAPI ULONG GdiLiveBlocksTagged(ULONG tag);
// Reports every live block, with its tag, through PlatformFailure when more than `since` are live.
ENGAPI void GdiReportLeaks(ULONG since);
// After `skip` more successful allocations, the next `count` fail (count 0: none fails).
ENGAPI void GdiFailAllocations(long skip, long count);
ENGAPI bool GdiTakeAllocationFailure(void);
// The next engine block of exactly `bytes` is placed at `address` (its 16-byte header there, the
// caller's bytes after it), as a system whose pool lies elsewhere would place it; elsewhere when
// that address is not free.
ENGAPI void GdiPlaceNextBlock(ULONG bytes, uintptr_t address);
// The last message a driver printed with EngDebugPrint (empty after a break).
ENGAPI const char *GdiLastDebugMessage(void);

// The device lock the engine holds around each call into the display driver (and the DirectDraw
// runtime around each HAL call); recursive for its owner. GdiDeviceHold holds it for a scope.
ENGAPI void GdiLockDevice(void);
ENGAPI void GdiUnlockDevice(void);
struct GdiDeviceHold {
  GdiDeviceHold() { GdiLockDevice(); }
  ~GdiDeviceHold() { GdiUnlockDevice(); }
  GdiDeviceHold(const GdiDeviceHold &) = delete;
  GdiDeviceHold &operator=(const GdiDeviceHold &) = delete;
};

// Driver objects (EngCreateDriverObj) that still exist.
ENGAPI ULONG GdiLiveDriverObjects(void);
// Frees a device's driver objects through their procedures, as the engine does before the
// device's PDEV is disabled.
ENGAPI void GdiFreeDriverObjectsOf(HDEV hdev);

// Windows tracked through EngCreateWnd that still exist.
ENGAPI ULONG GdiLiveWindows(void);
// Tells each window object created since the last call its client region (WOC_RGN_CLIENT, then
// WOC_CHANGED), as the engine does when the escape that created it has returned.
ENGAPI void GdiNotifyNewWindows(void);
// Deletes a device's window objects, each announced to its change procedure with WOC_DELETE, as
// the engine does before the device goes away.
ENGAPI void GdiDeleteWindowsOf(DHPDEV dhpdev);
// The windows owned by one screen surface pass to another (null: they are deleted, as
// GdiDeleteWindowsOf does); the old surface is not read.
ENGAPI void GdiMoveWindows(SURFOBJ *from, SURFOBJ *to);

// Semaphores: acquisitions since load, and semaphores not yet deleted.
ENGAPI ULONG GdiSemaphoreAcquisitions(void);
ENGAPI ULONG GdiLiveSemaphores(void);
// Acquisitions not yet released, over all semaphores; the most times one semaphore was held at
// once since the last reset; and the engine's block transfers entered while one was held.
ENGAPI ULONG GdiSemaphoresHeld(void);
ENGAPI ULONG GdiSemaphoreDeepest(void);
ENGAPI void GdiSemaphoreResetDeepest(void);
ENGAPI ULONG GdiEngineBlitsUnderSemaphore(void);

// Surfaces: the hooks a surface was associated with, and surfaces not yet deleted.
ENGAPI FLONG GdiSurfaceHooks(HSURF hsurf);
ENGAPI ULONG GdiLiveSurfaces(void);

// Palettes: what a live palette holds (false for a handle that is not one), and the live count.
typedef struct GdiPaletteFacts {
  ULONG mode;    // PAL_INDEXED or PAL_BITFIELDS
  ULONG count;   // colours of an indexed palette
  ULONG colors[256];
  FLONG red, green, blue;
} GdiPaletteFacts;
ENGAPI bool GdiPaletteInfo(HPALETTE hpal, GdiPaletteFacts *facts);
ENGAPI ULONG GdiLivePalettes(void);
// The PALOBJ through which a driver reads a live palette (null for a handle that is not one).
ENGAPI PALOBJ *GdiPaletteObject(HPALETTE hpal);
// Names the palettes a translation object translates between, for XLATEOBJ_cGetPalette (nulls:
// forgets the object).
ENGAPI void GdiSetXlatePalettes(XLATEOBJ *pxlo, HPALETTE source, HPALETTE destination);

// Image loading for tests: EngLoadImage of fileName loads loadedInstead (null: finds no image;
// fileName itself: loads it again).
ENGAPI void GdiRedirectImage(const char *fileName, const char *loadedInstead);
ENGAPI void GdiClearImageRedirects(void);

// A clip object of the engine's (EngCreateClip) given these rectangles: none gives DC_TRIVIAL,
// one DC_RECT, more DC_COMPLEX; the bounds are their union.
ENGAPI void GdiSetClipRects(CLIPOBJ *pco, const RECTL *rects, ULONG count);

// The most rectangles one CLIPOBJ_bEnum of this clip object hands out (0: as many as fit), and
// the direction its last enumeration was started with.
ENGAPI void GdiSetClipBatch(CLIPOBJ *pco, ULONG batch);
ENGAPI ULONG GdiClipDirection(CLIPOBJ *pco);

// The engine's form of an 8x8 pattern brush, which EngBitBlt reads through BRUSHOBJ::pvRbrush when
// iSolidColor is 0xFFFFFFFF: a monochrome pattern (one byte a row, bit 7 leftmost) drawn in the
// colours of its 0 and 1 bits, or 8 rows of 8 pixels of `bytesPerPixel` bytes.
typedef struct GdiPatternBrush {
  ULONG mono;
  ULONG colour0, colour1;
  ULONG bytesPerPixel;
  BYTE bits[8 * 8 * 4];
} GdiPatternBrush;

// Brushes as the engine makes them for a drawing call: solid (no pattern) or a pattern surface
// with its translation and hatch, realised on demand by the driver of `target` (BRUSHOBJ_pvGetRbrush).
ENGAPI BRUSHOBJ *GdiCreateBrush(ULONG solidColour, SURFOBJ *pattern, XLATEOBJ *pxlo, ULONG iHatch, SURFOBJ *target);
ENGAPI void GdiDeleteBrush(BRUSHOBJ *pbo);
// How often the brush asked its driver to realise it.
ENGAPI ULONG GdiBrushRealizations(BRUSHOBJ *pbo);

// A string of the built-in 5x7 font (capitals, digits, punctuation) with its baseline at (x, y):
// proportional, or fixed at 6 pixels a glyph (ulCharInc 6). Its glyphs come all at once (pgp) when
// batch is 0, else through STROBJ_bEnum, batch glyphs at a time.
ENGAPI STROBJ *GdiCreateString(const char *text, LONG x, LONG y, BOOL fixedPitch, ULONG batch);
ENGAPI void GdiDeleteString(STROBJ *pstro);

// Paths for stroking: subpaths of 28.4 points, handed out by PATHOBJ_bEnum at most `batch` points
// at a time (0: each subpath whole).
ENGAPI PATHOBJ *GdiCreatePath(ULONG batch);
ENGAPI void GdiAddSubpath(PATHOBJ *ppo, const POINTFIX *points, ULONG count, BOOL closed);
ENGAPI void GdiDeletePath(PATHOBJ *ppo);
