// The rectangle drivers of glDrawPixels, glReadPixels and glCopyPixels: set up and clip the
// operation, lock what it touches, pick the chain and run it row by row.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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

// The rows of an overlapping copy go to two cursors, each taking its rows in an order in which no
// source row is read after a destination row has covered it. Source row i is read from read row
// ry + i (row direction) and drawn from c + i x zoomY on; S is where the two coincide. Rows on
// either side of S move away from it when |zoomY| > 1 and towards it otherwise.
void splitOverlappedCopy(GlContext *gc, PixelSpanInfo *info) {
  const GLfloat h = gc->limits.halfMinusEpsilon;
  const GLint m = info->height;
  const GLfloat zoom = info->zoomY, z = fabsf(zoom);
  const GLfloat ry = truncf(info->readY);
  const GLfloat c = zoom > 0.0f ? info->drawY - h : info->drawY - h + 1.0f;
  GLfloat o, slope;
  if (gc->drawable.yInverted) {
    o = c - 0.5f - ry;
    slope = -1.0f - zoom;
  } else {
    o = ry - c + 0.5f;
    slope = zoom - 1.0f;
  }
  GLfloat split;
  if (slope == 0.0f) {
    split = o > 0.0f ? (GLfloat)m : 0.0f;
  } else {
    split = o / slope;
    split = split < 0.0f ? 0.0f : split > (GLfloat)m ? (GLfloat)m : split;
  }
  info->forwardReadRow = info->backwardReadRow = 0;
  info->forwardWait = info->backwardWait = 0;
  info->forwardRows = info->backwardRows = 0;
  if (split == 0.0f || split == (GLfloat)m) {
    // One cursor: forward when the destinations lie behind their rows in the row direction.
    const bool forward = (split == 0.0f) == (z < 1.0f);
    if (forward) {
      info->forwardRows = m;
    } else {
      info->backwardRows = m;
      info->backwardReadRow = m - 1;
    }
    return;
  }
  const GLint k = (GLint)ceilf(split);
  if (z > 1.0f) {
    // Rows move away from k: the forward cursor takes 0 .. k - 1, the backward one m - 1 .. k,
    // the one with fewer rows waiting so that both reach the split in the same step.
    info->forwardRows = k;
    info->backwardRows = m - k;
    info->backwardReadRow = m - 1;
    if (k < m - k)
      info->forwardWait = m - 2 * k;
    else
      info->backwardWait = 2 * k - m;
  } else {
    // Rows move towards k: both start there and move out in step.
    info->forwardReadRow = k;
    info->forwardRows = m - k;
    info->backwardReadRow = k - 1;
    info->backwardRows = k;
  }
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
