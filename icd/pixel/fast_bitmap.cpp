// Direct bitmap writers: the pixel value is made once per bitmap and stored where a bit is set,
// for 16-bit RGB and 8-bit colour-index draw buffers without per-fragment tests or dither.
#include <string.h>

#include "frame/pick_util.h"
#include "frame/validate.h"
#include "pixel/fast_direct.h"
#include "raster/bitmap.h"

namespace {

// The visible part of a bitmap: its first row and column in the bits, the window position of
// that pixel, and the counts.
struct BitmapWindow {
  GLint x, y;
  GLint firstRow, firstColumn;
  GLint rows, columns;
};

bool clipBitmap(GlContext *gc, const BitmapInfo *info, BitmapWindow *w) {
  const GlVertex &rp = gc->current.rasterPos;
  const GLint dir = gc->drawable.yDirection;
  const GLint *box = gc->transform.clipBox;
  // 64-bit: a raster position far outside must not wrap into the box.
  long long x = __glBitmapPixel(rp.window[0] - 0.5f - info->xorig);
  long long y = __glBitmapPixel(rp.window[1] - 0.5f - (GLfloat)dir * info->yorig);
  long long rows = info->height, columns = info->width, firstRow = 0, firstColumn = 0;
  if (dir > 0) {
    if (y < box[1]) {
      firstRow = box[1] - y;
      rows -= firstRow;
      y = box[1];
    }
    if (y + rows >= box[3]) rows = box[3] - y;
  } else {
    if (y >= box[3]) {
      firstRow = y - box[3] + 1;
      rows -= firstRow;
      y = box[3] - 1;
    }
    if (y - rows + 1 < box[1]) rows = y - box[1] + 1;
  }
  if (x < box[0]) {
    firstColumn = box[0] - x;
    columns -= firstColumn;
    x = box[0];
  }
  if (x + columns >= box[2]) columns = box[2] - x;
  if (rows <= 0 || columns <= 0) return false;
  *w = {(GLint)x, (GLint)y, (GLint)firstRow, (GLint)firstColumn, (GLint)rows, (GLint)columns};
  return true;
}

template <typename T>
void writeBitmap(GlContext *gc, const BitmapInfo *info, const GLubyte *bits, T value) {
  if (!__glBitmapRenders(gc, info)) return;
  BitmapWindow w;
  const bool visible = bits && clipBitmap(gc, info, &w);
  __glMoveBitmapRasterPos(gc, info);
  if (!visible) return;
  GlFrameAccess *ac = &gc->access;
  if (!__glBeginDrawableAccess(gc, ac)) return;
  BufferObject *buf = gc->drawBuffer;
  const size_t rowBytes = ((size_t)info->width + 7) >> 3;
  const GLubyte *row = bits + (size_t)w.firstRow * rowBytes + (w.firstColumn >> 3);
  const GLint dir = gc->drawable.yDirection;
  GLint y = w.y;
  for (GLint j = 0; j < w.rows; j++, row += rowBytes, y += dir) {
    T *p = reinterpret_cast<T *>(__glPxPixelAddress(gc, buf, w.x, y));
    const GLubyte *b = row;
    GLuint mask = 0x80u >> (w.firstColumn & 7);
    for (GLint i = 0; i < w.columns; i++, p++) {
      if (*b & mask) *p = value;
      mask >>= 1;
      if (!mask) {
        mask = 0x80;
        b++;
      }
    }
  }
  __glEndDrawableAccess(gc, ac);
}

}  // namespace

void __glPxBitmap16(GlContext *gc, const BitmapInfo *info, const GLubyte *bits) {
  GLfloat c[4];
  __glBitmapColor(gc, c);
  const BufferObject *buf = gc->drawBuffer;
  // As the fragment store rounds without dither.
  const GLushort value = (GLushort)((GLuint)(GLint)(c[2] + 0.5f) << buf->blueShift |
                                    (GLuint)(GLint)(c[1] + 0.5f) << buf->greenShift |
                                    (GLuint)(GLint)(c[0] + 0.5f) << buf->redShift);
  writeBitmap<GLushort>(gc, info, bits, value);
}

void __glPxBitmap8(GlContext *gc, const BitmapInfo *info, const GLubyte *bits) {
  GLfloat c[4];
  __glBitmapColor(gc, c);
  writeBitmap<GLubyte>(gc, info, bits, (GLubyte)(GLint)c[0]);
}

void __glPxPickBitmapProc(GlContext *gc) {
  GlProcs &procs = gc->procs;
  procs.renderBitmap = nullptr;
  const GLuint mode = gc->span.rasterMode;
  const BufferObject *buf = gc->drawBuffer;
  if (!(mode & ((GLuint)PX_BITMAP_SLOW_MODES | (GLuint)MODE_DITHER)) && __glPxDirectDrawBuffer(gc)) {
    // A 16-bit buffer with alpha bits stores alpha too: that one stays with the fragment path.
    if (gc->visual.rgbaMode && buf->bytesPerPixel == 2 && !gc->visual.alphaMask) {
      __glPickSlot(procs.renderBitmap, gc->picked.renderBitmap, PICKED_PX_BITMAP16);
      return;
    }
    if (!gc->visual.rgbaMode && buf->bytesPerPixel == 1) {
      __glPickSlot(procs.renderBitmap, gc->picked.renderBitmap, PICKED_PX_BITMAP8);
      return;
    }
  }
  __glPickBitmapProcs(gc);
}
