// The depth comparisons, one small procedure per function, write mask and word size, instantiated
// into the per-pixel table (DepthTestPixelTable) and the span-compare half of FragmentProcTable.
// Values are unsigned and already carry the epoch; a 16-bit word compares zero-extended.
#pragma once

#include <string.h>

#include "frame/context.h"

template <GLenum F>
inline bool __glDepthPasses(GLuint v, GLuint s) {
  switch (F) {
    case GL_NEVER: return false;
    case GL_LESS: return v < s;
    case GL_EQUAL: return v == s;
    case GL_LEQUAL: return v <= s;
    case GL_GREATER: return v > s;
    case GL_NOTEQUAL: return v != s;
    case GL_GEQUAL: return v >= s;
    default: return true;  // GL_ALWAYS
  }
}

// Span compare: v in stored units against the word at p; the store forms write v when it passes.
template <GLenum F, bool Store, bool Wide>
GLboolean __glDepthCompareSpan(GLuint v, GLubyte *p) {
  if (Wide) {
    GLuint s;
    memcpy(&s, p, sizeof s);
    if (!__glDepthPasses<F>(v, s)) return GL_FALSE;
    if (Store) memcpy(p, &v, sizeof v);
  } else {
    GLushort s;
    memcpy(&s, p, sizeof s);
    if (!__glDepthPasses<F>(v, s)) return GL_FALSE;
    if (Store) {
      GLushort w = (GLushort)v;
      memcpy(p, &w, sizeof w);
    }
  }
  return GL_TRUE;
}

// Per-pixel test-and-store of a fragment at biased window coordinates (x, y) with incoming depth z.
template <GLenum F, bool Store, bool Wide>
GLboolean __glDepthTestPixel(BufferObject *buf, GLint x, GLint y, GLuint z) {
  const GlContext *gc = buf->owner;
  GLubyte *p = buf->base + ((y - gc->limits.windowBiasY) * buf->stridePixels +
                            (x - gc->limits.windowBiasX)) * buf->bytesPerPixel;
  GLuint v = (z >> (buf->depthShift & 31)) + buf->epochBase;
  if (!Wide) v &= 0xFFFF;
  return __glDepthCompareSpan<F, Store, Wide>(v, p);
}

// The 32 entries of one table in index order: functions GL_NEVER..GL_ALWAYS with store, without,
// then the same for 32-bit words.
#define __GL_DEPTH_ROW(T, STORE, WIDE)                                                      \
  T<GL_NEVER, STORE, WIDE>, T<GL_LESS, STORE, WIDE>, T<GL_EQUAL, STORE, WIDE>,              \
      T<GL_LEQUAL, STORE, WIDE>, T<GL_GREATER, STORE, WIDE>, T<GL_NOTEQUAL, STORE, WIDE>,   \
      T<GL_GEQUAL, STORE, WIDE>, T<GL_ALWAYS, STORE, WIDE>
#define __GL_DEPTH_TABLE(T)                                                                  \
  __GL_DEPTH_ROW(T, true, false), __GL_DEPTH_ROW(T, false, false), __GL_DEPTH_ROW(T, true, true), \
      __GL_DEPTH_ROW(T, false, true)
