// The rectangle drivers of glDrawPixels, glReadPixels and glCopyPixels: set up and clip the
// operation, lock what it touches, pick the chain and run it row by row.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "frame/context.h"
#include "frame/state_util.h"
#include "frame/validate.h"
#include "pixel/pixel_format.h"
#include "pixel/modifiers.h"
#include "pixel/span_chain.h"
#include "raster/buffer.h"
#include "raster/texel_format.h"
#include "raster/texture_state.h"

namespace {

// Row buffers hold four floats per pixel, the widest row any stage writes.
constexpr size_t kPixelBytes = 4 * sizeof(GLfloat);
constexpr GLint kStackPixels = 2048;

// Two row buffers and the x-zoom step table, on the stack for rows of up to 2048 pixels and from
// the heap for wider ones (a wide drawable, or a shrink that needs a step past the last column).
struct RowBuffers {
  alignas(16) GLubyte stackRows[2][kStackPixels * kPixelBytes];
  GLshort stackSteps[kStackPixels + 1];
  GLubyte *rows[2];
  GLshort *steps;
  void *heap;
};

bool acquireRows(GlContext *gc, RowBuffers *b, PixelSpanInfo *info) {
  GLint pixels = info->width > info->columnCount ? info->width : info->columnCount;
  if (pixels < 1) pixels = 1;
  b->heap = nullptr;
  if (pixels <= kStackPixels) {
    b->rows[0] = b->stackRows[0];
    b->rows[1] = b->stackRows[1];
    b->steps = b->stackSteps;
  } else {
    const size_t rowBytes = (size_t)pixels * kPixelBytes;
    b->heap = gc->imports.calloc(gc, 1, 2 * rowBytes + ((size_t)pixels + 1) * sizeof(GLshort));
    if (!b->heap) {
      __glSetError(GL_OUT_OF_MEMORY);
      return false;
    }
    b->rows[0] = static_cast<GLubyte *>(b->heap);
    b->rows[1] = b->rows[0] + rowBytes;
    b->steps = reinterpret_cast<GLshort *>(b->rows[1] + rowBytes);
  }
  info->xSteps = b->steps;
  __glPxBuildZoomSteps(gc, info);
  return true;
}

void releaseRows(GlContext *gc, RowBuffers *b) {
  if (b->heap) gc->imports.free(gc, b->heap);
}

// Runs the modifiers on one row through the two buffers, never writing the buffer being read;
// the last one writes `last` when given. Returns the row the next stage reads.
const void *runModifiers(GlContext *gc, PixelSpanInfo *info, RowBuffers *b, const void *in, void *last) {
  const void *cur = in;
  for (GLint i = 0; i < info->modifierCount; i++) {
    void *out = (i == info->modifierCount - 1 && last) ? last : (cur == b->rows[0] ? b->rows[1] : b->rows[0]);
    info->modifiers[i](gc, info, cur, out);
    cur = out;
  }
  return cur;
}

// Walks the source rows of a draw or copy: rows whose destination is empty are passed by with
// `skip`; each other row is fetched with `fetch` (into a row buffer or in place), converted and
// rendered.
template <typename Fetch, typename Skip>
void drawRows(GlContext *gc, PixelSpanInfo *info, RowBuffers *b, Fetch fetch, Skip skip) {
  GLfloat y = info->drawY;
  // A huge y zoom puts the next row's edge far outside the integer range; it is off the window
  // (the clip dropped such rows), so the saturating conversion compares it correctly.
  GLint c = __glTruncToIntSat(y);
  for (GLint i = 0; i < info->height; i++) {
    info->drawY = y;
    GLfloat next = y + info->zoomY;
    while (__glTruncToIntSat(next) == c && i < info->height) {
      info->drawY = next;
      skip();
      next += info->zoomY;
      i++;
    }
    if (i >= info->height) break;
    const void *row = fetch();
    info->finalProc(gc, info, runModifiers(gc, info, b, row, nullptr));
    skip();
    c = __glTruncToIntSat(next);
    y = next;
  }
}

void drawRun(GlContext *gc, PixelSpanInfo *info) {
  SpanChainRequest req = {PX_FROM_MEMORY, PX_FROM_FRAME_BUFFER, PX_OP_DRAW, 1, nullptr, nullptr};
  info->modifierCount = 0;
  __glPxPickSpanChain(gc, info, &req);
  info->finalProc = req.finalProc;
  RowBuffers b;
  if (!acquireRows(gc, &b, info)) return;
  drawRows(
      gc, info, &b, [&]() { return info->src.rowAddress; },
      [&]() { info->src.rowAddress = static_cast<const GLubyte *>(info->src.rowAddress) + info->src.rowStride; });
  releaseRows(gc, &b);
}

// Appends a texel format's own step when it has one (a store step after the chain).
void appendStep(PixelSpanInfo *info, void *step) {
  if (step && info->modifierCount < PIXEL_MAX_MODIFIERS)
    info->modifiers[info->modifierCount++] = reinterpret_cast<PixelSpanProc>(step);
}

void readRun(GlContext *gc, PixelSpanInfo *info, GLint operation = PX_OP_READ, void *storeStep = nullptr) {
  SpanChainRequest req = {PX_FROM_FRAME_BUFFER, PX_FROM_MEMORY, operation, 1, nullptr, nullptr};
  info->modifierCount = 0;
  __glPxPickSpanChain(gc, info, &req);
  appendStep(info, storeStep);
  info->firstProc = req.firstProc;
  RowBuffers b;
  if (!acquireRows(gc, &b, info)) return;
  for (GLint i = 0; i < info->height; i++) {
    void *client = const_cast<void *>(info->dst.rowAddress);
    if (info->modifierCount == 0) {
      info->firstProc(gc, info, client);
    } else {
      info->firstProc(gc, info, b.rows[0]);
      runModifiers(gc, info, &b, b.rows[0], client);
    }
    info->dst.rowAddress = static_cast<const GLubyte *>(info->dst.rowAddress) + info->dst.rowStride;
    info->readY += (GLfloat)gc->drawable.yDirection;
  }
  releaseRows(gc, &b);
}

// Whether the read rectangle and the destination of a clipped copy intersect.
bool copyOverlaps(GlContext *gc, const PixelSpanInfo *info) {
  const GLfloat h = gc->limits.halfMinusEpsilon;
  const GLfloat rx = truncf(info->readX), ry = truncf(info->readY);
  const GLfloat n = (GLfloat)info->width, m = (GLfloat)info->height;
  const GLfloat readLoX = rx + 0.5f, readHiX = rx + n - h;
  GLfloat readLoY = ry + 0.5f, readHiY = ry + m - h;
  if (gc->drawable.yInverted) {
    readLoY = ry - m + 0.5f;
    readHiY = ry - h;
  }
  auto span = [&](GLfloat start, GLfloat count, GLfloat zoom, GLfloat *lo, GLfloat *hi) {
    if (zoom > 0.0f) {
      *lo = start - h;
      *hi = start - h + count * zoom;
    } else {
      *lo = start - h + 1.0f + count * zoom;
      *hi = start - h + 1.0f;
    }
  };
  GLfloat drawLoX, drawHiX, drawLoY, drawHiY;
  span(info->drawX, n, info->zoomX, &drawLoX, &drawHiX);
  span(info->drawY, m, info->zoomY, &drawLoY, &drawHiY);
  return drawLoX <= readHiX && drawHiX >= readLoX && drawLoY <= readHiY && drawHiY >= readLoY;
}

// One source row of an overlapping copy: where it is read and the destination rows it covers,
// cut to the clipped rows of the rectangle (first row `startRow`, `rowCount` rows).
struct CopyRow {
  GLfloat drawY;
  GLint start, count;  // count 0: nothing to draw
};

CopyRow copyRow(const PixelSpanInfo &base, GLint i) {
  CopyRow r;
  r.drawY = base.drawY + (GLfloat)i * base.zoomY;
  // Row edges of a huge zoom saturate; the differences are taken in 64 bits so they cannot wrap.
  const int64_t sign = base.ySign;
  const int64_t end = __glTruncToIntSat(r.drawY + base.zoomY);
  const int64_t last = base.startRow + (int64_t)base.rowCount * sign;  // one past the rectangle's rows
  int64_t start = i == 0 ? base.startRow : __glTruncToIntSat(r.drawY);
  if ((start - base.startRow) * sign < 0) start = base.startRow;
  const int64_t stop = (end - last) * sign > 0 ? last : end;
  const int64_t count = (stop - start) * sign;
  r.start = (GLint)start;
  r.count = count < 0 ? 0 : (GLint)count;
  return r;
}

// The rows of an overlapping copy as the drawing will take them: source row i is read from
// window row ry + i x step and drawn over the rows `copyRow` gives.
struct CopyRows {
  const PixelSpanInfo *base;
  GLint m, ry, step;

  // The source row whose destination holds window row y, or -1. Destinations follow the source
  // rows in order along ySign, so a walk from the zoom's guess finds it, or finds it between two.
  GLint ownerOf(GLint y) const {
    const int64_t sign = base->ySign;
    const double guess = ((double)y + 0.5 - (double)base->drawY) / (double)base->zoomY;
    GLint i = !(guess >= 0.0) ? 0 : guess >= (double)m ? m - 1 : (GLint)guess;
    GLint dir = 0;
    for (;;) {
      const CopyRow r = copyRow(*base, i);
      const int64_t ahead = ((int64_t)y - r.start) * sign;
      if (ahead >= 0 && ahead < r.count) return i;
      const GLint want = ahead < 0 ? -1 : 1;
      if (dir && want != dir) return -1;
      dir = want;
      i += want;
      if (i < 0 || i >= m) return -1;
    }
  }
  // The row drawn over row i's read row, when row i is read at all and another row draws there.
  GLint over(GLint i) const {
    if (copyRow(*base, i).count == 0) return -1;  // draws nothing: never read
    const GLint j = ownerOf(ry + i * step);
    return j == i ? -1 : j;
  }
};

// Two cursors take the rows: the forward one the rows of [f0, f1) upward, row i in step
// fWait + i - f0, the backward one the rows of [b0, b1) downward, row i in step
// bWait + b1 - 1 - i; each step reads the rows of both, then draws them. Row i must be read no
// later than the step that draws over(i). Rows on one cursor give the order of that cursor's
// rows; a row on each cursor bounds W = bWait - fWait: from below when row i is the forward one,
// from above otherwise. Returns whether some W orders every row, and the range of those.
bool waitRange(const CopyRows &rows, GLint f0, GLint f1, GLint b1, int64_t *lo, int64_t *hi) {
  *lo = INT64_MIN;
  *hi = INT64_MAX;
  for (GLint i = 0; i < rows.m; i++) {
    const GLint j = rows.over(i);
    if (j < 0) continue;
    const bool iForward = i >= f0 && i < f1, jForward = j >= f0 && j < f1;
    if (iForward == jForward) {
      if (iForward ? j < i : j > i) return false;
      continue;
    }
    const int64_t w = (int64_t)i + j - f0 - b1 + 1;
    if (iForward) {
      if (w > *lo) *lo = w;
    } else if (w < *hi) {
      *hi = w;
    }
    if (*lo > *hi) return false;
  }
  return true;
}

// The rows of an overlapping copy go to two cursors, in an order in which every row is read
// before the row drawn over its read row. Around the row S whose destination is its own read row,
// the rows move away from S when |zoomY| > 1 (and stay or shift when it is 1): the cursors come
// in from both ends to a split k ("outside in", the forward one over [0, k)). Otherwise they move
// towards S and the cursors start at k and go out ("inside out", the forward one over [k, m)).
// The split is found from the rows' own read and destination rows, not from S's arithmetic,
// which lands half a row off for mirrored copies (a negative zoom in the row direction).
void splitOverlappedCopy(GlContext *gc, PixelSpanInfo *info) {
  const GLint m = info->height;
  const CopyRows rows = {info, m, __glTruncToIntSat(info->readY), gc->drawable.yDirection};
  const bool mirrored = (info->zoomY > 0.0f) != (rows.step > 0);
  const bool outsideIn = fabsf(info->zoomY) >= 1.0f;
  // The rows that must be read before a later row is drawn ("up") and those that must be read
  // before an earlier one ("down"): the split lies between the last of one kind and the first of
  // the other, up below it where the rows move towards S or are mirrored, above it otherwise.
  GLint lastUp = -1, firstUp = m, lastDown = -1, firstDown = m;
  for (GLint i = 0; i < m; i++) {
    const GLint j = rows.over(i);
    if (j > i) {
      lastUp = i;
      if (firstUp == m) firstUp = i;
    } else if (j >= 0) {
      lastDown = i;
      if (firstDown == m) firstDown = i;
    }
  }
  const bool upBelow = outsideIn || mirrored;
  const GLint kFrom = upBelow ? lastUp + 1 : lastDown + 1, kTo = upBelow ? firstDown : firstUp;
  auto plan = [&](GLint k, bool anyway) {
    const GLint f0 = outsideIn ? 0 : k, f1 = outsideIn ? k : m, b1 = outsideIn ? m : k;
    int64_t lo, hi;
    if (!waitRange(rows, f0, f1, b1, &lo, &hi)) {
      if (!anyway) return false;
      lo = INT64_MIN, hi = INT64_MAX;
    }
    // Within the range, the waits that bring both cursors to the split in one step (outside in),
    // or start both at once (inside out).
    int64_t w = outsideIn ? 2 * (int64_t)k - m : 0;
    w = w < lo ? lo : w > hi ? hi : w;
    info->forwardReadRow = f0;
    info->forwardRows = f1 - f0;
    info->backwardReadRow = b1 - 1;
    info->backwardRows = outsideIn ? m - k : k;
    info->forwardWait = w < 0 ? (GLint)-w : 0;
    info->backwardWait = w > 0 ? (GLint)w : 0;
    info->forwardDrawY = info->drawY + (GLfloat)f0 * info->zoomY;
    info->backwardDrawY = info->drawY + (GLfloat)b1 * info->zoomY + (info->zoomY > 0.0f ? -1.0f : 1.0f);
    return true;
  };
  for (GLint k = kFrom; k <= kTo; k++)
    if (plan(k, false)) return;
  // Not reached for the mappings a clip produces; the first split then, so that the fields are set.
  plan(kFrom > m ? m : kFrom, true);
}

GLboolean clipCopyRect(GlContext *gc, PixelSpanInfo *info) {
  info->dst.skipPixels = info->dst.skipRows = 0;
  if (!__glPxClipReadRect(gc, info)) return GL_FALSE;
  info->drawX += (GLfloat)info->dst.skipPixels * info->zoomX;
  info->drawY += (GLfloat)info->dst.skipRows * info->zoomY;
  info->src.skipPixels = info->src.skipRows = 0;
  if (!__glPxClipDrawRect(gc, info)) return GL_FALSE;
  info->readX += (GLfloat)info->src.skipPixels;
  info->readY += (GLfloat)(gc->drawable.yInverted ? -info->src.skipRows : info->src.skipRows);
  info->overlap = copyOverlaps(gc, info);
  info->forwardRows = info->height;
  info->backwardRows = 0;
  info->forwardReadRow = info->backwardReadRow = 0;
  info->forwardWait = info->backwardWait = 0;
  info->forwardDrawY = info->backwardDrawY = info->drawY;
  if (info->overlap) splitOverlappedCopy(gc, info);
  return GL_TRUE;
}

// Two rows read ahead of drawing, on the stack up to 2048 pixels a row.
struct PendingRows {
  alignas(16) GLubyte stackRows[2][kStackPixels * kPixelBytes];
  GLubyte *rows[2];
  void *heap;
};

bool acquirePending(GlContext *gc, PendingRows *p, const PixelSpanInfo *info) {
  const GLint pixels = __glPxRowPixels(info);
  p->heap = nullptr;
  if (pixels <= kStackPixels) {
    p->rows[0] = p->stackRows[0];
    p->rows[1] = p->stackRows[1];
    return true;
  }
  const size_t rowBytes = (size_t)pixels * kPixelBytes;
  p->heap = gc->imports.calloc(gc, 2, rowBytes);
  if (!p->heap) {
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  p->rows[0] = static_cast<GLubyte *>(p->heap);
  p->rows[1] = p->rows[0] + rowBytes;
  return true;
}

// Source and destination intersect: the rows go in the cursors' order, each read before any row
// that could cover it is drawn, through two pending rows rather than a copy of the whole source.
void copyOverlapped(GlContext *gc, PixelSpanInfo *info, RowBuffers *b) {
  PendingRows p;
  if (!acquirePending(gc, &p, info)) return;
  const PixelSpanInfo base = *info;
  const GLfloat rowStep = (GLfloat)gc->drawable.yDirection;
  auto read = [&](GLint i, void *row) {
    if (copyRow(base, i).count == 0) return false;  // covers no destination row: not read
    info->readY = base.readY + (GLfloat)i * rowStep;
    info->firstProc(gc, info, row);
    return true;
  };
  auto draw = [&](GLint i, const void *row) {
    const CopyRow r = copyRow(base, i);
    info->drawY = r.drawY;
    info->startRow = r.start;
    info->rowCount = r.count;
    info->finalProc(gc, info, runModifiers(gc, info, b, row, nullptr));
  };
  const GLint fFirst = info->forwardReadRow, fRows = info->forwardRows, fWait = info->forwardWait;
  const GLint bFirst = info->backwardReadRow, bRows = info->backwardRows, bWait = info->backwardWait;
  const GLint steps = fWait + fRows > bWait + bRows ? fWait + fRows : bWait + bRows;
  // Each step reads the row of each cursor that has one, then draws them: a row one cursor draws
  // over has been read by the other in this step or before.
  for (GLint t = 0; t < steps; t++) {
    const GLint f = t - fWait, g = t - bWait;
    const bool fRead = f >= 0 && f < fRows && read(fFirst + f, p.rows[0]);
    const bool gRead = g >= 0 && g < bRows && read(bFirst - g, p.rows[1]);
    if (fRead) draw(fFirst + f, p.rows[0]);
    if (gRead) draw(bFirst - g, p.rows[1]);
  }
  if (p.heap) gc->imports.free(gc, p.heap);
}

void copyRun(GlContext *gc, PixelSpanInfo *info) {
  SpanChainRequest req = {PX_FROM_FRAME_BUFFER, PX_FROM_FRAME_BUFFER, PX_OP_COPY, 1, nullptr, nullptr};
  info->modifierCount = 0;
  __glPxPickSpanChain(gc, info, &req);
  info->firstProc = req.firstProc;
  info->finalProc = req.finalProc;
  RowBuffers b;
  if (!acquireRows(gc, &b, info)) return;
  const GLfloat rowStep = (GLfloat)gc->drawable.yDirection;
  if (!info->overlap) {
    // The reader fills the buffer the first modifier does not write.
    void *pending = info->modifierCount > 0 ? b.rows[1] : b.rows[0];
    drawRows(
        gc, info, &b,
        [&]() -> const void * {
          info->firstProc(gc, info, pending);
          return pending;
        },
        [&]() { info->readY += rowStep; });
  } else {
    copyOverlapped(gc, info, &b);
  }
  releaseRows(gc, &b);
}

// Memory to memory, row by row: the modifiers from the source row to the destination row, an empty
// chain being one row copy.
void convertRun(GlContext *gc, PixelSpanInfo *info, GLubyte applyTransfer, void *readBackStep, void *storeStep) {
  SpanChainRequest req = {PX_FROM_MEMORY, PX_FROM_MEMORY, PX_OP_CONVERT, applyTransfer, nullptr, nullptr};
  info->modifierCount = 0;
  appendStep(info, readBackStep);
  __glPxPickSpanChain(gc, info, &req);
  appendStep(info, storeStep);
  if (info->modifierCount == 0) info->modifiers[info->modifierCount++] = __glPxCopySpan;
  RowBuffers b;
  if (!acquireRows(gc, &b, info)) return;
  for (GLint i = 0; i < info->height; i++) {
    runModifiers(gc, info, &b, info->src.rowAddress, const_cast<void *>(info->dst.rowAddress));
    info->src.rowAddress = static_cast<const GLubyte *>(info->src.rowAddress) + info->src.rowStride;
    info->dst.rowAddress = static_cast<const GLubyte *>(info->dst.rowAddress) + info->dst.rowStride;
  }
  releaseRows(gc, &b);
}

void *storeStepOf(const TextureObject *tex) {
  return tex && tex->lastTexelFormat ? tex->lastTexelFormat->storeStep : nullptr;
}

GLuint formatMask(GLenum format) {
  if (format == GL_DEPTH_COMPONENT) return BUFFER_DEPTH;
  if (format == GL_STENCIL_INDEX) return BUFFER_STENCIL;
  return 0;
}

}  // namespace

void __glPxDrawPixelsGeneric(GlContext *gc, GLint width, GLint height, GLenum format, GLenum type,
                             const void *pixels, GLubyte packed) {
  PixelSpanInfo info;
  __glPxInitDrawSpanInfo(gc, &info, width, height, format, type, pixels);
  __glPxLoadUnpackModes(gc, &info, packed);
  if (!__glPxClipDrawRect(gc, &info)) return;
  if (!__glPxInitUnpackAddress(gc, &info)) return;
  const GLuint mask = gc->access.accessMask | formatMask(format);
  if (!gc->access.lockBuffers(gc, mask)) return;
  drawRun(gc, &info);
  gc->access.unlockBuffers(gc, mask);
}

void __glPxReadPixelsGeneric(GlContext *gc, GLint x, GLint y, GLint width, GLint height, GLenum format,
                             GLenum type, void *pixels) {
  PixelSpanInfo info;
  __glPxInitReadSpanInfo(gc, &info, x, y, width, height, format, type, pixels);
  if (!__glPxClipReadRect(gc, &info)) return;
  if (info.width == 0 || info.height == 0) return;
  if (!__glPxInitPackAddress(gc, &info)) return;
  GLuint mask = formatMask(format);
  if (!mask) mask = gc->access.readMask;
  if (!gc->access.lockBuffers(gc, mask)) return;
  readRun(gc, &info);
  gc->access.unlockBuffers(gc, mask);
}

void __glPxCopyPixelsGeneric(GlContext *gc, GLint x, GLint y, GLint width, GLint height, GLenum format) {
  PixelSpanInfo info;
  __glPxInitCopySpanInfo(gc, &info, x, y, width, height, format);
  if (!clipCopyRect(gc, &info)) return;
  if (info.width == 0 || info.height == 0) return;
  // Depth pixels become fragments that may write colour: the drawing buffers stay locked too.
  GLuint mask = format == GL_STENCIL_INDEX ? (GLuint)BUFFER_STENCIL
                                           : gc->access.accessMask | formatMask(format);
  if (!formatMask(format)) mask |= gc->access.readMask;
  if (!gc->access.lockBuffers(gc, mask)) return;
  copyRun(gc, &info);
  gc->access.unlockBuffers(gc, mask);
}

void __glPxConvertImage(GlContext *gc, PixelSpanInfo *info, GLubyte applyTransfer) {
  convertRun(gc, info, applyTransfer, nullptr, nullptr);
}

void __glPxConvertImageToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer) {
  convertRun(gc, info, applyTransfer, nullptr, storeStepOf(tex));
}

void __glPxConvertImageFromTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer) {
  void *readBack = tex && tex->lastTexelFormat ? tex->lastTexelFormat->readBackStep : nullptr;
  convertRun(gc, info, applyTransfer, readBack, nullptr);
}

// Texture and colour-table copies from the frame buffer: the caller has clipped the read. The
// callers validate on entry; any change made between there and here would make the lock refuse
// and the copy vanish without a trace, so it is validated here too.
void __glPxReadToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info) {
  __glValidateBeforeRead(gc);
  const GLuint mask = gc->access.readMask;
  if (!gc->access.lockBuffers(gc, mask)) return;
  readRun(gc, info, PX_OP_READ_TEXTURE, storeStepOf(tex));
  gc->access.unlockBuffers(gc, mask);
}
