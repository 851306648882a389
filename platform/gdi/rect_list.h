// Rectangle lists behind the engine's clip and window objects: their complexity and bounds, and
// enumeration into a caller's ENUMRECTS buffer.
#pragma once

#include <stddef.h>

#include <vector>

#include "gdi/winddi.h"

// Sets the clip object's complexity and bounds from its rectangles: none DC_TRIVIAL, one DC_RECT,
// more DC_COMPLEX; the bounds are their union.
void GdiClipFromRects(CLIPOBJ *pco, const std::vector<RECTL> &rects);
// Fills as many rectangles from *next on as the buffer holds; TRUE while more remain.
BOOL GdiEnumRects(const std::vector<RECTL> &rects, size_t *next, ULONG cj, ULONG *pul);
