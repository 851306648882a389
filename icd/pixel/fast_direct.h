// The direct writers of pixel rectangles and bitmaps: they store straight into the draw buffer's
// memory in a plain raster state, with the same bytes the fragment path would store.
#pragma once

#include "frame/context.h"
#include "raster/buffer.h"

// Raster-mode bits that keep a direct bitmap writer away (depth test, polygon stipple, stencil
// test, logic op, blending, alpha test, partial write mask, index table, window clip), and those
// that keep a direct pixel writer away (the same but the alpha test, plus texture and fog: drawn
// pixels are textured and fogged one by one, a bitmap's one colour is done once).
enum : GLuint { PX_BITMAP_SLOW_MODES = 0x600BB4, PX_DRAW_SLOW_MODES = 0x6009BC | 0x1000 };

// Whether the direct writers may take the draw buffer: one buffer, front or back.
static inline bool __glPxDirectDrawBuffer(const GlContext *gc) {
  const GLenum draw = gc->colorBufferState.drawBuffer;
  return (draw == GL_FRONT || draw == GL_BACK) && gc->drawBuffer;
}

// Window pixel (x, y), biased, of a buffer.
static inline GLubyte *__glPxPixelAddress(const GlContext *gc, const BufferObject *buf, GLint x, GLint y) {
  return buf->base + ((ptrdiff_t)(y - gc->limits.windowBiasY) * buf->stridePixels + (x - gc->limits.windowBiasX)) *
                         buf->bytesPerPixel;
}

void __glPxPickBitmapProc(GlContext *gc);
