// Inside the engine stand-in: where engine memory blocks lie, which driver a device handle
// belongs to, and the hooks of a surface.
#pragma once

#include <stddef.h>

#include <vector>

#include "gdi/winddi.h"

// The live engine block that holds this address: its first byte and size. False outside them.
bool GdiPoolBlockOf(const void *address, BYTE **start, size_t *bytes);

struct GdiDisplayDriver;
// The driver whose PDEV has this device handle; null for none.
GdiDisplayDriver *GdiDriverOfHdev(HDEV hdev);
// The hooks a surface of the engine's was associated with; 0 for anything else.
FLONG GdiHooksOf(const SURFOBJ *so);
// The pattern and translation of an engine brush with a pattern; false for any other brush.
bool GdiBrushPattern(const BRUSHOBJ *pbo, SURFOBJ **pattern, XLATEOBJ **pxlo);
// A pixel of an engine surface in its own format.
ULONG GdiGetPixel(const SURFOBJ *so, LONG x, LONG y);
void GdiPutPixel(SURFOBJ *so, LONG x, LONG y, ULONG v);
// The rectangle both rectangles cover (empty, not well ordered, when they do not meet).
RECTL GdiIntersect(const RECTL &a, const RECTL &b);
// The rectangles of a complex clip object (none for the others), and whether a pixel lies in it.
std::vector<RECTL> GdiClipRectangles(CLIPOBJ *pco);
bool GdiClipContains(CLIPOBJ *pco, const std::vector<RECTL> &rects, LONG x, LONG y);
// The pixels a cosmetic stroke of the path may touch: the bounds of its points, ends included.
RECTL GdiPathBounds(PATHOBJ *ppo);
// The ROP3 of a two-operand operation (R2_BLACK 1 to R2_WHITE 16, masked to 4 bits).
ULONG GdiMixRop3(ULONG r2);
// The ROP3 of pattern, source and destination bits.
ULONG GdiRop3(ULONG rop, ULONG p, ULONG s, ULONG d);
