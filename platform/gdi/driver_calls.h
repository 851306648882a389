// The engine's calls into a display driver beside those of enabling it and of escapes: the
// palette and the pointer, made on the driver's screen surface as the engine makes them, and the
// copies of memory bitmaps into windows.
#pragma once

#include "gdi/display_driver.h"
#include "win32/gdi32.h"

// DrvSetPalette with the PALOBJ of this palette; FALSE when the driver has none or refused.
ENGAPI BOOL GdiSetPalette(GdiDisplayDriver *driver, HPALETTE palette, ULONG first, ULONG count);
// DrvSetPointerShape on the screen surface: the mask (1 bpp, the AND rows above the XOR rows),
// an optional colour surface and its translation; SPS_DECLINE when the driver has no entry.
ENGAPI ULONG GdiSetPointerShape(GdiDisplayDriver *driver, SURFOBJ *mask, SURFOBJ *colour, XLATEOBJ *xlate, LONG hotX,
                                LONG hotY, LONG x, LONG y);
ENGAPI void GdiMovePointer(GdiDisplayDriver *driver, LONG x, LONG y);
// DrvDescribePixelFormat of the driver's PDEV; 0 when the driver has no entry.
ENGAPI LONG GdiDescribePixelFormat(GdiDisplayDriver *driver, LONG format, ULONG size, PIXELFORMATDESCRIPTOR *pfd);
// gdi32's copy of a memory bitmap into a window (BitBlt to a window DC): the source's pixels from
// `from` to `target` (client coordinates) on the driver's screen, by DrvCopyBits when the screen
// is hooked for it, clipped to the window's visible region. The source must be in the screen's
// format (FALSE otherwise: no colour translation is made).
ENGAPI BOOL GdiWindowBlit(GdiDisplayDriver *driver, HWND hwnd, const RECT *target, const KvBlitSource *source,
                          POINT from);
