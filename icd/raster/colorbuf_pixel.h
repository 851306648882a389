// Pixel access shared by the colour-buffer kinds: addressing, packed reads and writes, the logic
// operations, the dither offset, and the rectangles a clear covers with their locking.
#pragma once

#include "frame/context.h"
#include "hw/drawable.h"
#include "raster/colorbuf.h"

static inline GLubyte *pixelAddress(const BufferObject *buf, GLint x, GLint y) {
  const GlContext *gc = buf->owner;
  return buf->base + ((y - gc->limits.windowBiasY) * buf->stridePixels +
                      (x - gc->limits.windowBiasX)) * buf->bytesPerPixel;
}

static inline GLuint readPacked(const GLubyte *p, GLint bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return *(const GLushort *)p;
    case 3: return (GLuint)p[0] | (GLuint)p[1] << 8 | (GLuint)p[2] << 16;
    default: return *(const GLuint *)p;
  }
}

static inline void writePacked(GLubyte *p, GLint bytes, GLuint v) {
  switch (bytes) {
    case 1: p[0] = (GLubyte)v; break;
    case 2: *(GLushort *)p = (GLushort)v; break;
    case 3:
      p[0] = (GLubyte)v;
      p[1] = (GLubyte)(v >> 8);
      p[2] = (GLubyte)(v >> 16);
      break;
    default: *(GLuint *)p = v; break;
  }
}

// The sixteen GL logic operations on packed pixels; an unknown operation leaves the source.
static inline GLuint logicOp(GLenum op, GLuint s, GLuint d) {
  switch (op) {
    case GL_CLEAR: return 0;
    case GL_AND: return s & d;
    case GL_AND_REVERSE: return s & ~d;
    case GL_COPY: return s;
    case GL_AND_INVERTED: return ~s & d;
    case GL_NOOP: return d;
    case GL_XOR: return s ^ d;
    case GL_OR: return s | d;
    case GL_NOR: return ~(s | d);
    case GL_EQUIV: return ~(s ^ d);
    case GL_INVERT: return ~d;
    case GL_OR_REVERSE: return s | ~d;
    case GL_COPY_INVERTED: return ~s;
    case GL_OR_INVERTED: return ~s | d;
    case GL_NAND: return ~(s & d);
    case GL_SET: return 0xFFFFFFFFu;
    default: return s;
  }
}

static inline GLfloat ditherOffset(GLint x, GLint y) {
  return (GLfloat)(2 * __glDitherMatrix[y & 3][x & 3] + 1) / 32.0f;
}

struct ClearRect {
  GLint x0, y0, x1, y1;  // biased window coordinates, right and bottom exclusive
};

// The rectangles a clear covers: the clip box, or with the window-clip bit each visible rectangle
// of the drawable met with the clip box. clearRectCount gives how many candidates there are;
// clearRectAt(i) yields candidate i, false when it is empty.
// A front clear follows the clip list its own lock found: the lock may have just taken a window
// that moved partly off the screen, or under another, since validation decided the raster mode.
static inline GLboolean clearsByClipList(GlContext *gc) {
  if (!gc->bufferSet) return GL_FALSE;
  if (gc->span.rasterMode & MODE_WINDOW_CLIP) return GL_TRUE;
  const GLenum draw = gc->colorBufferState.drawBuffer;
  return (draw == GL_FRONT || draw == GL_FRONT_AND_BACK) && gc->bufferSet->windowClip;
}

static inline GLint clearRectCount(GlContext *gc) {
  if (!clearsByClipList(gc)) return 1;
  return gc->bufferSet->visibleRectCount;
}

static inline GLboolean clearRectAt(GlContext *gc, GLint i, ClearRect *out) {
  const GLint *box = gc->transform.clipBox;
  ClearRect c = {box[0], box[1], box[2], box[3]};
  if (clearsByClipList(gc)) {
    const RECT &r = gc->bufferSet->visibleRects[i];
    GLint bx = gc->limits.windowBiasX, by = gc->limits.windowBiasY;
    if (r.left + bx > c.x0) c.x0 = r.left + bx;
    if (r.top + by > c.y0) c.y0 = r.top + by;
    if (r.right + bx < c.x1) c.x1 = r.right + bx;
    if (r.bottom + by < c.y1) c.y1 = r.bottom + by;
  }
  *out = c;
  return c.x1 > c.x0 && c.y1 > c.y0;
}

static inline GLboolean lockForClear(GlContext *gc, BufferObject *buf) {
  DrawableSurface *s = buf->surface;
  if (!s) return GL_FALSE;
  // A surface without a lock keeps its memory where this context's own last resize found it (a
  // bitmap replaced for another context on the same drawable is kept aside while both are
  // attached), so the buffer's own address stands; the surface's may already be another
  // thread's newer, smaller one.
  if (s->lock) {
    if (!s->lock(s, gc->bufferSet)) return GL_FALSE;
    // Resized for another context since this one's box was set: no clear until this one resizes.
    if (s->width < buf->width || s->height < buf->height) {
      if (s->unlock) s->unlock(s, gc->bufferSet);
      return GL_FALSE;
    }
    buf->base = (GLubyte *)s->base;
    buf->strideBytes = s->pitch;
    buf->stridePixels = buf->bytesPerPixel ? (GLint)((GLuint)s->pitch / (GLuint)buf->bytesPerPixel) : 0;
  }
  if (buf->base) return GL_TRUE;
  // A surface without memory (a window of no size) is locked but holds nothing to clear.
  if (s->lock && s->unlock) s->unlock(s, gc->bufferSet);
  return GL_FALSE;
}

static inline void unlockForClear(GlContext *gc, BufferObject *buf) {
  DrawableSurface *s = buf->surface;
  if (s && s->unlock) s->unlock(s, gc->bufferSet);
}

// Runs body(rect) for each clear rectangle with the buffer locked and the write hooks around
// them. The rectangles are counted and read under the lock: a lock may reload the drawable's clip
// list, and the new one may be shorter.
template <typename Body>
static inline void forEachLockedClearRect(GlContext *gc, BufferObject *buf, Body body) {
  if (!lockForClear(gc, buf)) return;
  if (gc->access.beginWrite) gc->access.beginWrite(gc);
  const GLint n = clearRectCount(gc);
  for (GLint i = 0; i < n; i++) {
    ClearRect rect;
    if (clearRectAt(gc, i, &rect)) body(rect);
  }
  if (gc->access.endWrite) gc->access.endWrite(gc);
  unlockForClear(gc, buf);
}

// Stores frag at every pixel of every clear rectangle through the buffer's fragment store, with
// the raster-mode bits given switched off meanwhile (dither and write masks still apply).
void __glClearByFragments(BufferObject *buf, Fragment *frag, GLuint modeBitsOff);
