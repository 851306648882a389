// Renderers of client rows that need no conversion: unsigned bytes looked up in the current
// transfer tables, and indices or stencil values taken as they are.
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/render_rows.h"
#include "pixel/span_chain.h"
#include "raster/buffer.h"
#include "raster/fragment.h"

namespace {

// N bytes per pixel: RGB (alpha from entry 255), RGBA, or one index byte looked up in all four.
template <bool ZOOM, int N>
void renderUbyteColor(GlContext *gc, PixelSpanInfo *info, const void *in) {
  // The row is read as unsigned bytes, so each value is already an index from 0 to 255 and the
  // tables need no range check.
  const GLubyte *s = static_cast<const GLubyte *>(in);
  GLfloat *const *t = gc->pixel.pixelCache.curRgbaTables;
  // The store procedure is chosen once for the row, before the loop, and every pixel of the row
  // goes through that same choice.
  GlFragmentProc store = __glPxFragmentProc(gc);
  Fragment f;
  // Clearing the whole fragment gives the fields that the loop does not set a defined value when
  // the store procedure receives it.
  memset(&f, 0, sizeof f);
  // Depth is the same across the row, so it is converted once and left alone in the loop.
  f.z = (GLuint)info->windowZ;
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) {
    // The address is worked out from k instead of stepping a pointer, so the order or repetition
    // of source pixels does not matter here. With N = 3, pixel 5 starts at byte 15. The widening
    // to ptrdiff_t comes before the multiplication.
    const GLubyte *p = s + (ptrdiff_t)k * N;
    f.x = x;
    f.y = y;
    f.color[0] = t[0][p[0]];
    f.color[1] = t[1][N == 1 ? p[0] : p[1]];
    f.color[2] = t[2][N == 1 ? p[0] : p[2]];
    // For RGB, p[3] is not evaluated, which matters at the last pixel of a row, where that byte
    // would lie past the data. The constant 255 still passes through the alpha table, so alpha
    // transfer applies to it.
    f.color[3] = t[3][N == 1 ? p[0] : N == 3 ? 255 : p[3]];
    store(gc->drawBuffer, &f);
  });
}

// Indices: bytes through the current index table, wider ones masked.
template <bool ZOOM, typename T>
void renderIndexValues(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const T *s = static_cast<const T *>(in);
  const GLfloat *table = gc->pixel.pixelCache.curIndexTable;
  const GLuint mask = __glFullIndexMask(gc);
  GlFragmentProc store = __glPxFragmentProc(gc);
  Fragment f;
  memset(&f, 0, sizeof f);
  f.z = (GLuint)info->windowZ;
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) {
    f.x = x;
    f.y = y;
    // A byte takes its table entry as it stands, with no mask afterwards. A wider index skips the
    // table, which it could overrun: 0x1234 under a mask of 0xFF is stored as 52.0.
    f.color[0] = sizeof(T) == 1 ? table[s[k]] : (GLfloat)((GLuint)s[k] & mask);
    store(gc->drawBuffer, &f);
  });
}

// Stencil values bypass the fragment procedure and go straight to the stencil buffer's own store
// function, without a table or mask applied here.
template <bool ZOOM, typename T>
void renderStencilValues(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const T *s = static_cast<const T *>(in);
  BufferObject *buf = &gc->buffers.stencilBuffer;
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) { buf->stencilStore(buf, x, y, s[k]); });
}

}  // namespace

void __glPxRenderRgbUbyteSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderUbyteColor<false, 3>(gc, i, in); }
void __glPxRenderRgbUbyteSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderUbyteColor<true, 3>(gc, i, in); }
void __glPxRenderRgbaUbyteSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderUbyteColor<false, 4>(gc, i, in); }
void __glPxRenderRgbaUbyteSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderUbyteColor<true, 4>(gc, i, in); }
// One index byte becomes a full colour here: byte 7 reads entry 7 of each of the four colour
// tables. The IndexUbyte pair below keeps it an index.
void __glPxRenderIndexUbyteRgbaSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderUbyteColor<false, 1>(gc, i, in); }
void __glPxRenderIndexUbyteRgbaSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderUbyteColor<true, 1>(gc, i, in); }
void __glPxRenderIndexUbyteSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderIndexValues<false, GLubyte>(gc, i, in); }
void __glPxRenderIndexUbyteSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderIndexValues<true, GLubyte>(gc, i, in); }
void __glPxRenderIndexUshortSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderIndexValues<false, GLushort>(gc, i, in); }
void __glPxRenderIndexUshortSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderIndexValues<true, GLushort>(gc, i, in); }
void __glPxRenderIndexUintSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderIndexValues<false, GLuint>(gc, i, in); }
void __glPxRenderIndexUintSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderIndexValues<true, GLuint>(gc, i, in); }
void __glPxRenderStencilUbyteSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderStencilValues<false, GLubyte>(gc, i, in); }
void __glPxRenderStencilUbyteSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderStencilValues<true, GLubyte>(gc, i, in); }
void __glPxRenderStencilUshortSpan(GlContext *gc, PixelSpanInfo *i, const void *in) { renderStencilValues<false, GLushort>(gc, i, in); }
void __glPxRenderStencilUshortSpanZoom(GlContext *gc, PixelSpanInfo *i, const void *in) { renderStencilValues<true, GLushort>(gc, i, in); }
