// The line span runners and the per-pixel line procedures (window clip, stipple, stencil, depth,
// the generic store). Each procedure walks every pixel of the segment from the set-up's start,
// stepping its addresses over dead pixels too; none writes the walk back.
#include <string.h>

#include "frame/context.h"
#include "raster/fragment.h"
#include "raster/line.h"
#include "raster/line_walk.h"

namespace {

inline GLuint bitOf(GLint i) { return 0x80000000u >> (i & 31); }
inline bool alive(const GlSpanState &s, GLint i) { return (s.spanMask[i >> 5] & bitOf(i)) != 0; }
inline void kill(GlSpanState &s, GLint i) { s.spanMask[i >> 5] &= ~bitOf(i); }
inline GLint maskWords(const GlSpanState &s) { return (s.spanLength + 31) >> 5; }

inline void fillMask(GlSpanState &s) { __glLineFillMask(s); }

bool anyAlive(const GlSpanState &s) {
  const GLint words = maskWords(s);
  for (GLint k = 0; k < words; k++)
    if (s.spanMask[k]) return true;
  return false;
}

GLboolean plainResult(GlSpanState &s, GLint died) {
  if (died == 0) return GL_FALSE;
  if (died >= s.spanLength) s.killed = GL_TRUE;
  return GL_TRUE;
}

GLboolean maskedResult(GlSpanState &s) {
  if (anyAlive(s)) return GL_FALSE;
  s.killed = GL_TRUE;
  return GL_TRUE;
}

// Runs procedures [from, to) in plain form, switching to the masked form after the first plain
// procedure that made mask words. `masked` carries the state in and out. Returns false when the
// span ended (every pixel dead) before `to`.
bool runRange(GlContext *gc, const GlLineSpanProcs &p, GLint from, GLint to, bool *masked) {
  GlSpanState &s = gc->span;
  for (GLint i = from; i < to; i++) {
    if (!*masked) {
      if (p.plain[i](gc)) {
        if (s.killed) return false;
        *masked = true;
      }
    } else if (p.masked[i] && p.masked[i](gc)) {
      return false;
    }
  }
  return true;
}

inline void stepMinor(LineState &l) {
  if (l.yMajor)
    l.startX++;
  else
    l.startY++;
}

// Minor-axis carries among the first t steps of the walk.
GLint carries(const LineState &l, GLint t) {
  long long f = l.fraction, step = l.fractionStep;
  if (step < 0) {
    f = 0x7FFFFFFFll - f;
    step = -step;
  }
  return (GLint)((f + (long long)t * step) >> 31);
}

// True when the whole segment lies in the clip box: the first pixel, and the last one, which is
// found from the exact number of carries among the length - 1 steps.
bool wholeInside(const GlContext *gc) {
  const LineState &l = gc->line;
  const GLint *box = gc->transform.clipBox;
  auto inside = [box](GLint x, GLint y) {
    return x >= box[0] && x < box[2] && y >= box[1] && y < box[3];
  };
  if (!inside(l.startX, l.startY)) return false;
  const GLint t = gc->span.spanLength - 1;
  if (inside(l.startX + t * l.xBig, l.startY + t * l.yBig)) return true;
  const GLint u = carries(l, t);
  return inside(l.startX + (t - u) * l.xLittle + u * l.xBig,
                l.startY + (t - u) * l.yLittle + u * l.yBig);
}

enum PassPlace { PASS_MEETS_BOX, PASS_BEFORE_BOX, PASS_BEYOND_BOX };

// Where a wide-line pass lies across the minor axis of the clip box. Each pass moves one row
// (column) up the minor axis, so once one pass is beyond the box every later one is too.
PassPlace passPlace(const GlContext *gc) {
  const LineState &l = gc->line;
  const GLint *box = gc->transform.clipBox;
  const GLint first = l.yMajor ? l.startX : l.startY;
  const GLint big = l.yMajor ? l.xBig : l.yBig;
  const GLint last = first + big * carries(l, gc->span.spanLength - 1);
  const GLint low = first < last ? first : last, high = first < last ? last : first;
  const GLint boxLow = l.yMajor ? box[0] : box[1], boxHigh = l.yMajor ? box[2] : box[3];
  if (low >= boxHigh) return PASS_BEYOND_BOX;
  if (high < boxLow) return PASS_BEFORE_BOX;
  return PASS_MEETS_BOX;
}

GLboolean clipLine(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  if (wholeInside(gc)) return GL_FALSE;
  const GLint *box = gc->transform.clipBox;
  if (!masked) fillMask(s);
  LineWalk w = __glLineWalkStart(gc->line);
  GLint died = 0;
  for (GLint i = 0; i < s.spanLength; i++, __glLineWalkStep(w)) {
    if (masked && !alive(s, i)) continue;
    if (w.x >= box[0] && w.x < box[2] && w.y >= box[1] && w.y < box[3]) continue;
    kill(s, i);
    died++;
  }
  if (masked) return maskedResult(s);
  if (died >= s.spanLength) s.killed = GL_TRUE;
  return GL_TRUE;
}

GLboolean stencilTest(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  const BufferObject &st = gc->buffers.stencilBuffer;
  const GLubyte valueMask = (GLubyte)gc->stencilState.valueMask;
  LineWalk w = __glLineWalkStart(gc->line);
  LineAddress a = __glLineAddress(gc, st);
  GLint died = 0;
  for (GLint i = 0; i < s.spanLength; i++, __glLineStepAll(w, a)) {
    if (masked && !alive(s, i)) continue;
    const GLubyte v = *a.p;
    if (st.stencilTestTable[v & valueMask]) continue;
    *a.p = st.stencilFailTable[v];
    if (!masked && died == 0) fillMask(s);
    kill(s, i);
    died++;
  }
  return masked ? maskedResult(s) : plainResult(s, died);
}

// Depth in 32-pixel groups, stepped in full fragment units and shifted to stored units at every
// pixel (as the triangle spans do). With `stencilOps` the depth result picks the stencil operation.
GLboolean depthTest(GlContext *gc, bool masked, bool stencilOps) {
  GlSpanState &s = gc->span;
  const BufferObject &db = gc->buffers.depthBuffer;
  const BufferObject &st = gc->buffers.stencilBuffer;
  const GlDepthCompareProc compare = gc->procs.depthTestSpan;
  const GLuint shift = db.depthShift & 31;
  LineWalk w = __glLineWalkStart(gc->line);
  LineAddress za = __glLineAddress(gc, db);
  LineAddress sa = __glLineAddress(gc, st);
  GLuint z = s.spanZ;
  GLint died = 0;
  for (GLint g = 0; g < s.spanLength; g += 32, z += (GLuint)s.zDx32) {
    GLuint zi = z;
    const GLint end = g + 32 < s.spanLength ? g + 32 : s.spanLength;
    for (GLint i = g; i < end; i++, zi += (GLuint)s.zDxInt) {
      const GLuint v = db.epochBase + (zi >> shift);
      if (!masked || alive(s, i)) {
        const bool pass = compare(v, za.p) != 0;
        if (stencilOps) *sa.p = pass ? st.stencilDepthPassTable[*sa.p] : st.stencilDepthFailTable[*sa.p];
        if (!pass) {
          if (!masked && died == 0) fillMask(s);
          kill(s, i);
          died++;
        }
      }
      const bool big = __glLineStepAll(w, za);
      sa.p += big ? sa.big : sa.little;
    }
  }
  return masked ? maskedResult(s) : plainResult(s, died);
}

GLboolean stencilPass(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  const GLubyte *table = gc->buffers.stencilBuffer.stencilDepthPassTable;
  LineWalk w = __glLineWalkStart(gc->line);
  LineAddress a = __glLineAddress(gc, gc->buffers.stencilBuffer);
  for (GLint i = 0; i < s.spanLength; i++, __glLineStepAll(w, a))
    if (!masked || alive(s, i)) *a.p = table[*a.p];
  return GL_FALSE;
}

GLboolean storeLine(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  BufferObject *buf = s.spanBuffer;
  LineWalk w = __glLineWalkStart(gc->line);
  for (GLint i = 0; i < s.spanLength; i++, __glLineWalkStep(w)) {
    if (masked && !alive(s, i)) continue;
    Fragment f;
    f.x = w.x;
    f.y = w.y;
    f.z = 0;
    memcpy(f.color, s.spanColors[i], sizeof f.color);
    buf->storeFragment(buf, &f);
  }
  return GL_FALSE;
}

void saveColors(GlContext *gc) {
  GlSpanState &s = gc->span;
  memcpy(s.savedColors, s.spanColors, (size_t)s.spanLength * sizeof s.spanColors[0]);
}

void restoreColors(GlContext *gc) {
  GlSpanState &s = gc->span;
  memcpy(s.spanColors, s.savedColors, (size_t)s.spanLength * sizeof s.spanColors[0]);
}

}  // namespace

// Runners.

GLboolean __glProcessLineSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GlLineSpanProcs &p = gc->procs.lineSpanProcs;
  s.spanBuffer = gc->drawBuffer;
  s.killed = GL_FALSE;
  bool masked = false;
  if (!runRange(gc, p, 0, p.widthStart, &masked)) return GL_TRUE;
  return masked ? p.maskedFinish(gc) : p.finish(gc);
}

GLboolean __glProcessLineSpanFast(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GlLineSpanProcs &p = gc->procs.lineSpanProcs;
  s.spanBuffer = gc->drawBuffer;
  s.killed = GL_FALSE;
  if (!p.plain[0](gc)) {
    if (!p.plain[1](gc)) return p.plain[2](gc);
    if (s.killed) return GL_TRUE;
    return p.masked[2](gc);
  }
  if (s.killed) return GL_TRUE;
  if (p.masked[1](gc)) return GL_TRUE;
  return p.masked[2](gc);
}

GLboolean __glProcessWideLineSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  LineState &l = gc->line;
  const GlLineSpanProcs &p = gc->procs.lineSpanProcs;
  for (GLint pass = 0; pass < l.widthPasses; pass++) {
    const PassPlace place = passPlace(gc);
    if (place == PASS_BEYOND_BOX) break;
    if (place == PASS_BEFORE_BOX) {
      stepMinor(l);
      continue;
    }
    s.killed = GL_FALSE;
    bool masked = false;
    if (runRange(gc, p, p.widthStart, p.storeIndex, &masked))
      masked ? p.maskedWidthFinish(gc) : p.widthFinish(gc);
    s.killed = GL_FALSE;
    stepMinor(l);
  }
  return GL_FALSE;
}

// The stipple made mask words once for the segment; every pass starts from them.
GLboolean __glProcessWideLineStippledSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  LineState &l = gc->line;
  const GlLineSpanProcs &p = gc->procs.lineSpanProcs;
  GLuint saved[SPAN_MASK_WORDS];
  const size_t bytes = (size_t)maskWords(s) * sizeof saved[0];
  memcpy(saved, s.spanMask, bytes);
  for (GLint pass = 0; pass < l.widthPasses; pass++) {
    if (pass > 0) {
      memcpy(s.spanMask, saved, bytes);
      stepMinor(l);
    }
    const PassPlace place = passPlace(gc);
    if (place == PASS_BEYOND_BOX) break;
    if (place == PASS_BEFORE_BOX) continue;
    s.killed = GL_FALSE;
    bool complete = true;
    for (GLint i = p.widthStart; i < p.storeIndex && complete; i++)
      if (p.masked[i] && p.masked[i](gc)) complete = false;
    if (complete) p.maskedWidthFinish(gc);
  }
  s.killed = GL_FALSE;
  return GL_FALSE;
}

// Blending, dithering and the stores may change the colours: the second buffer gets them as
// they were before the first buffer's store.
GLboolean __glStoreLineSpanTwoBuffers(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GlLineSpanProcs &p = gc->procs.lineSpanProcs;
  saveColors(gc);
  BufferObject *buffers[2] = {&gc->buffers.frontBuffer, &gc->buffers.backBuffer};
  for (int k = 0; k < 2; k++) {
    if (k) restoreColors(gc);
    s.spanBuffer = buffers[k];
    s.killed = GL_FALSE;
    bool masked = false;
    runRange(gc, p, p.storeIndex, p.count, &masked);
    s.killed = GL_FALSE;
  }
  return GL_FALSE;
}

GLboolean __glStoreLineStippledSpanTwoBuffers(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GlLineSpanProcs &p = gc->procs.lineSpanProcs;
  GLuint mask[SPAN_MASK_WORDS];
  const size_t bytes = (size_t)maskWords(s) * sizeof mask[0];
  memcpy(mask, s.spanMask, bytes);
  saveColors(gc);
  BufferObject *buffers[2] = {&gc->buffers.frontBuffer, &gc->buffers.backBuffer};
  for (int k = 0; k < 2; k++) {
    if (k) {
      restoreColors(gc);
      memcpy(s.spanMask, mask, bytes);
    }
    s.spanBuffer = buffers[k];
    s.killed = GL_FALSE;
    for (GLint i = p.storeIndex; i < p.count; i++)
      if (p.masked[i] && p.masked[i](gc)) break;
  }
  s.killed = GL_FALSE;
  return GL_FALSE;
}

// Per-pixel procedures.

GLboolean __glClipLineSpan(GlContext *gc) { return clipLine(gc, false); }
GLboolean __glClipLineStippledSpan(GlContext *gc) { return clipLine(gc, true); }

// The stipple counters advance per fragment and are written back, so a strip continues its
// pattern into the next segment.
GLboolean __glLineStippleSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  LineState &l = gc->line;
  const GLuint pattern = gc->lineState.stipple;
  const GLint repeat = gc->lineState.stippleRepeat > 0 ? gc->lineState.stippleRepeat : 1;
  GLint bit = l.stippleBit & 15, count = l.stippleCount;
  fillMask(s);
  GLint died = 0;
  for (GLint i = 0; i < s.spanLength; i++) {
    if (!((pattern >> bit) & 1)) {
      kill(s, i);
      died++;
    }
    if (++count >= repeat) {
      count = 0;
      bit = (bit + 1) & 15;
    }
  }
  l.stippleBit = bit;
  l.stippleCount = count;
  return plainResult(s, died);
}

GLboolean __glStencilTestLineSpan(GlContext *gc) { return stencilTest(gc, false); }
GLboolean __glStencilTestLineStippledSpan(GlContext *gc) { return stencilTest(gc, true); }
GLboolean __glDepthTestLineSpan(GlContext *gc) { return depthTest(gc, false, false); }
GLboolean __glDepthTestLineStippledSpan(GlContext *gc) { return depthTest(gc, true, false); }
GLboolean __glDepthTestStencilLineSpan(GlContext *gc) { return depthTest(gc, false, true); }
GLboolean __glDepthTestStencilLineStippledSpan(GlContext *gc) { return depthTest(gc, true, true); }
GLboolean __glStencilPassLineSpan(GlContext *gc) { return stencilPass(gc, false); }
GLboolean __glStencilPassLineStippledSpan(GlContext *gc) { return stencilPass(gc, true); }
GLboolean __glStoreLineSpan(GlContext *gc) { return storeLine(gc, false); }
GLboolean __glStoreLineStippledSpan(GlContext *gc) { return storeLine(gc, true); }
