// The pixel walk of a line segment and the buffer addresses along it, shared by every procedure
// that visits the pixels of a segment.
#pragma once

#include <stddef.h>

#include "frame/context.h"

struct LineWalk {
  GLint x, y;
  GLuint fraction;
  GLuint step;
  const LineState *line;
};

static inline LineWalk __glLineWalkStart(const LineState &l) {
  return LineWalk{l.startX, l.startY, (GLuint)l.fraction, (GLuint)l.fractionStep, &l};
}

// Moves to the next pixel; true when the move was a big (minor-axis) step.
static inline bool __glLineWalkStep(LineWalk &w) {
  w.fraction += w.step;
  if (w.fraction & 0x80000000u) {
    w.fraction &= 0x7FFFFFFFu;
    w.x += w.line->xBig;
    w.y += w.line->yBig;
    return true;
  }
  w.x += w.line->xLittle;
  w.y += w.line->yLittle;
  return false;
}

// A buffer address that follows the walk: little and big increments in bytes.
struct LineAddress {
  GLubyte *p;
  GLint little, big;
};

static inline LineAddress __glLineAddress(const GlContext *gc, const BufferObject &buf) {
  const LineState &l = gc->line;
  const GLint bpp = buf.bytesPerPixel;
  GLubyte *p = buf.base + ((ptrdiff_t)(l.startY - gc->limits.windowBiasY) * buf.stridePixels +
                           (l.startX - gc->limits.windowBiasX)) * bpp;
  return LineAddress{p, (buf.stridePixels * l.yLittle + l.xLittle) * bpp,
                     (buf.stridePixels * l.yBig + l.xBig) * bpp};
}

static inline bool __glLineStepAll(LineWalk &w, LineAddress &a) {
  const bool big = __glLineWalkStep(w);
  a.p += big ? a.big : a.little;
  return big;
}

// Mask words with the span's pixels alive and the bits past its end clear.
static inline void __glLineFillMask(GlSpanState &s) {
  const GLint words = (s.spanLength + 31) >> 5;
  for (GLint k = 0; k < words; k++) s.spanMask[k] = 0xFFFFFFFFu;
  if (s.spanLength & 31) s.spanMask[words - 1] = ~(0xFFFFFFFFu >> (s.spanLength & 31));
}
