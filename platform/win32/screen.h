// The emulated screen's depth, which decides the OpenGL pixel formats gdi32 describes: at every
// depth a single-buffered (1) and a double-buffered (2) RGBA format in the screen's layout with
// 16-bit depth, 8-bit stencil and 64-bit accumulation; at 8 bits also the same pair in 8-bit colour
// index without accumulation (3 and 4).
#pragma once

#include "win32/win32.h"

// 8 (RGB 3-3-2 and colour index), 16 (5-5-5, or 5-6-5 with green6) or 32 (8-8-8) bits per pixel;
// 16-bit 5-5-5 until set. FALSE for any other combination. Windows created earlier keep the
// surfaces of the format they were given.
WIN32_EXPORT BOOL KvGdiSetScreenFormat(int bitsPerPixel, BOOL green6);
