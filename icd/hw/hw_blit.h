// Screen blits of the buffer swap: the chip's blit object through the push buffer, and the copies
// by processor that stand in for it when the chip cannot be used.
#pragma once

#include "hw/hw_context.h"

enum : GLuint {
  HW_SUBCHANNEL_BLIT = 7,
  HW_OBJECT_BLIT = 0x1011,
  HW_OBJECT_CLIP_RECT = 0x1012,
  HW_BLIT_WORDS = 6,
  HW_CLIP_RECT_WORDS = 5,
};

// One screen copy of w x h pixels from the back buffer's (sx, sy) to the screen's (dx, dy) on the
// context's push buffer; `remaining` blits follow, and the last (0) kicks the buffer off. A lost
// context copies by processor instead. Always true.
GLboolean __glHwBlit(GlContext *gc, GLint w, GLint h, GLint sx, GLint sy, GLint dx, GLint dy, GLint remaining);

// Points the chip's colour surface at the back buffer and gives the front surface its pitch, as
// far as they are not there already.
void __glHwSetBlitSurfaces(GlContext *gc);
// Points the colour surface at the draw buffer again (after the blits, when that is the front).
void __glHwSetDrawSurface(GlContext *gc);

// Where a copy by processor reads and writes: each plane's first pixel, bytes per row and per pixel.
struct HwCopyPlane {
  GLubyte *base;
  GLint pitch;
  GLint bytesPerPixel;
};

// w x h pixels from the source's (sx, sy) to the destination's (dx, dy); rows of w times the
// destination's bytes per pixel.
void __glHwCopyRect(const HwCopyPlane *source, const HwCopyPlane *destination, GLint w, GLint h, GLint sx, GLint sy,
                    GLint dx, GLint dy);
// `rows` rows of rowBytes bytes: in 16-byte blocks of 32-bit words when both addresses and both
// pitches are multiples of 4, else byte by byte.
void __glHwCopyRows(GLubyte *destination, GLint destinationPitch, const GLubyte *source, GLint sourcePitch,
                    size_t rowBytes, GLint rows);

// glFlush and glFinish on a window whose front buffer lives in memory (no DirectDraw behind it):
// what the context drew into the front is copied into the window through GDI.
void __wglShowFrontDrawing(GlContext *gc);
