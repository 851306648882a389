// Clipping of draw and read rectangles and the x-zoom step table.
#include <math.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/span_info.h"
#include "raster/buffer.h"
#include "hw/drawable.h"

namespace {

// trunc(x) as an integer when it lies below the count n; false when it does not (or x is NaN),
// which is where the clip finds nothing visible.
bool countBelow(double x, GLint n, GLint *out) {
  const double t = trunc(x);
  if (!(t < (double)n) || !(t > -2147483648.0)) return false;
  *out = (GLint)t;
  return true;
}

// trunc(x) as a pixel number; false when it lies beyond the int range (or is NaN), which happens
// only for a start or end far outside the clip box on the side where nothing is visible.
bool pixelOf(GLfloat x, GLint *out) {
  const GLfloat t = truncf(x);
  if (!(t < 2147483648.0f) || !(t >= -2147483648.0f)) return false;
  *out = (GLint)t;
  return true;
}

struct AxisClip {
  GLfloat start;  // drawX or drawY
  GLfloat zoom;
  GLint count;    // width or height
  GLint first;    // startColumn or startRow
  GLint last;     // trunc of the far limit
  GLint skipped;  // source pixels or rows dropped at the start
};

// One axis of the draw clip against [clipMin, clipMax), in the direction of the zoom's sign.
bool clipAxis(GlContext *gc, AxisClip *a, GLint clipMin, GLint clipMax) {
  const GLfloat h = gc->limits.halfMinusEpsilon;
  GLfloat s = a->start;
  const GLfloat z = a->zoom;
  GLint n = a->count;
  const GLfloat e = (GLfloat)n * z + s;
  // The row counts divide in double: under a zoom of billions a float end point loses the few
  // hundred pixels between the window and a row edge, and a visible row would count as clipped.
  const double ed = (double)n * z + s;
  // Both limits sit at pixel centres, as the limits moved to the rectangle's own ends below do:
  // a pixel is kept exactly when it holds the centre of a destination pixel inside the box.
  GLfloat lo = (GLfloat)clipMin + 0.5f;
  GLfloat hi = (GLfloat)clipMax - h;
  GLint k, m;
  if (z > 0.0f) {
    if (s > lo) lo = truncf(s + h) + 0.5f;
    if (!countBelow(((double)lo - s) / z, n, &k)) return false;
    if (!pixelOf(lo, &a->first)) return false;
    n -= k;
    s = (GLfloat)k * z + s + h;
    if (e < hi) hi = truncf(e + h) - h;
    if (!countBelow((ed - hi) / z, n, &m)) return false;
    if (!pixelOf(hi, &a->last)) return false;
  } else {
    if (s < hi) hi = truncf(s + h) - h;
    if (!countBelow(((double)hi - s) / z, n, &k)) return false;
    if (!pixelOf(hi, &a->first)) return false;
    n -= k;
    s = (GLfloat)k * z + s + h - 1.0f;
    if (e > lo) lo = truncf(e + h) + 0.5f;
    if (!countBelow((ed - lo) / z, n, &m)) return false;
    if (!pixelOf(lo, &a->last)) return false;
  }
  a->start = s;
  a->count = n - m;
  a->skipped = k;
  return true;
}

}  // namespace

GLboolean __glPxClipDrawRect(GlContext *gc, PixelSpanInfo *info) {
  if (info->zoomX == 0.0f || info->zoomY == 0.0f) return GL_FALSE;
  const GLint *box = gc->transform.clipBox;  // x0, y0 inclusive, x1, y1 exclusive

  AxisClip x = {info->drawX, info->zoomX, info->width, 0, 0, 0};
  if (!clipAxis(gc, &x, box[0], box[2])) return GL_FALSE;
  AxisClip y = {info->drawY, info->zoomY, info->height, 0, 0, 0};
  if (!clipAxis(gc, &y, box[1], box[3])) return GL_FALSE;

  info->drawX = x.start;
  info->width = x.count;
  info->src.skipPixels += x.skipped;
  info->startColumn = x.first;
  if (x.zoom > 0.0f) {
    info->endColumn = x.last + 1;
    info->columnCount = info->endColumn - info->startColumn;
  } else {
    info->endColumn = x.last - 1;
    info->columnCount = info->startColumn - info->endColumn;
  }

  info->drawY = y.start;
  info->height = y.count;
  info->src.skipRows += y.skipped;
  info->startRow = y.first;
  info->rowCount = y.zoom > 0.0f ? y.last - info->startRow + 1 : info->startRow - y.last + 1;
  return GL_TRUE;
}

// One axis of the read clip for rows or columns that run upward from pos: the part below min is
// skipped in the client image, the part from max on is dropped. A count clipped to exactly 0 is
// not refused. 64-bit sums: positions near the ends of the 32-bit range must not wrap.
static bool clipReadUpward(long long pos, long long min, long long max, long long *count, GLint *skip,
                           GLfloat *readPos) {
  const long long count0 = *count;
  if (pos < min) {
    const long long c = min - pos;
    if (*count < c) return false;
    *count -= c;
    *skip += (GLint)c;
    *readPos = (GLfloat)min;
  }
  if (pos + count0 > max) {
    const long long o = pos + count0 - max;
    if (o > *count) return false;
    *count -= o;
  }
  return true;
}

// The front of a window partly off the screen or under others holds memory only where the window
// shows: a read keeps within the bounds of its visible rectangles, as its lock takes them now
// (what lies outside them is undefined for a read, and may be no memory at all).
static bool clipToShownFront(GlContext *gc, long long *minX, long long *maxX, long long *minY, long long *maxY) {
  BufferObject *front = &gc->buffers.frontBuffer;
  const DrawableBufferSet *set = gc->bufferSet;
  if (gc->readBuffer != front || !set) return true;
  if (gc->access.accessCount == 0 && front->surface && front->surface->lock &&
      __glLockDrawableBuffers(gc, BUFFER_FRONT))
    __glUnlockDrawableBuffers(gc, BUFFER_FRONT);
  if (!set->windowClip) return true;
  RECT box;
  if (!__glShownFrontBounds(set, &box)) return false;
  const long long bx = gc->limits.windowBiasX, by = gc->limits.windowBiasY;
  if (box.left + bx > *minX) *minX = box.left + bx;
  if (box.right + bx < *maxX) *maxX = box.right + bx;
  if (box.top + by > *minY) *minY = box.top + by;
  if (box.bottom + by < *maxY) *maxY = box.bottom + by;
  return *minX < *maxX && *minY < *maxY;
}

GLboolean __glPxClipReadRect(GlContext *gc, PixelSpanInfo *info) {
  const long long x = (long long)truncf(info->readX), y = (long long)truncf(info->readY);
  long long minX = gc->limits.windowBiasX, maxX = minX + gc->drawable.width;
  long long minY = gc->limits.windowBiasY, maxY = minY + gc->drawable.height;
  // The front's visible rectangles are the drawable's, which another context's lock rewrites.
  __wglLockDrawableState(gc->bufferSet);
  const bool shown = clipToShownFront(gc, &minX, &maxX, &minY, &maxY);
  __wglUnlockDrawableState(gc->bufferSet);
  if (!shown) return GL_FALSE;
  long long width = info->width, height = info->height;
  if (!clipReadUpward(x, minX, maxX, &width, &info->dst.skipPixels, &info->readX)) return GL_FALSE;

  if (gc->drawable.yInverted) {
    // Rows run downward from y.
    const long long height0 = height;
    if (y >= maxY) {
      const long long c = y - maxY + 1;
      if (height < c) return GL_FALSE;
      height -= c;
      info->dst.skipRows += (GLint)c;
      info->readY = (GLfloat)(maxY - 1);
    }
    const long long endRow = y - height0;
    if (minY - 1 > endRow) {
      const long long o = minY - endRow - 1;
      if (o > height) return GL_FALSE;
      height -= o;
    }
  } else if (!clipReadUpward(y, minY, maxY, &height, &info->dst.skipRows, &info->readY)) {
    return GL_FALSE;
  }
  info->width = (GLint)width;
  info->height = (GLint)height;
  return GL_TRUE;
}

void __glPxBuildZoomSteps(GlContext *gc, PixelSpanInfo *info) {
  const GLfloat z = info->zoomX;
  if (z == 1.0f || z == -1.0f) return;
  GLshort *steps = info->xSteps;
  const GLint width = info->width;
  GLfloat x = info->drawX;
  if (z > 1.0f || z < -1.0f) {
    // Expansion: the destination columns each source pixel covers.
    GLint p = info->startColumn;
    for (GLint i = 0; i < width - 1; i++) {
      x += z;
      const GLint c = (GLint)truncf(x);
      steps[i] = (GLshort)(c - p);
      p = c;
    }
    if (width > 0) {
      const GLint end = info->xSign > 0 ? info->columnCount + info->startColumn
                                        : info->startColumn - info->columnCount;
      steps[width - 1] = (GLshort)(end - p);
    }
    return;
  }
  // Reduction: each destination column shows the source pixel that holds its centre; an entry is
  // the advance from one column's pixel to the next one's, the last one reaches past the row.
  const GLfloat base = info->drawX - gc->limits.halfMinusEpsilon + (z < 0.0f ? 1.0f : 0.0f);
  GLint column = info->startColumn, prev = 0;
  for (GLint k = 0; k < info->columnCount; k++, column += info->xSign) {
    GLint next = width;
    if (k + 1 < info->columnCount) {
      next = (GLint)floorf(((GLfloat)(column + info->xSign) + 0.5f - base) / z);
      if (next > width - 1) next = width - 1;
    }
    GLint first = k == 0 ? 0 : prev;
    if (next <= first) next = first + 1;
    steps[k] = (GLshort)(next - first);
    prev = next;
  }
  steps[info->columnCount] = 1;
}
