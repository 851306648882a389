// The draw-pixels procedure: unsigned bytes at zoom +-1 without pixel transfer go straight into a
// 16-bit RGB or 8-bit colour-index draw buffer; everything else takes the rectangle driver. The
// direct writers store the bytes the fragment path stores for the same state.
#include <string.h>

#include "frame/state_util.h"
#include "frame/validate.h"
#include "pixel/fast_direct.h"
#include "pixel/pixel_format.h"
#include "pixel/span_chain.h"
#include "raster/colorbuf.h"
#include "raster/fragment_proc.h"

namespace {

typedef void (*DirectWriter)(GlContext *gc, PixelSpanInfo *info);

// +0 or -0: a bias of -0 changes nothing.
bool isZero(GLfloat f) { return (__glFloatBits(f) & 0x7FFFFFFFu) == 0; }
bool unitZoom(GLfloat z) { return z == 1.0f || z == -1.0f; }

bool transferIsIdentity(const GlPixelTransferState &t) {
  return !t.mapColor && isZero(t.redBias) && isZero(t.greenBias) && isZero(t.blueBias) &&
         isZero(t.alphaBias) && t.redScale == 1.0f && t.greenScale == 1.0f && t.blueScale == 1.0f &&
         t.alphaScale == 1.0f && t.indexOffset == 0 && t.indexShift == 0;
}

// The common frame of the writers: the access bracket, then every clipped row and column with
// the window position and the client pixel.
template <int GROUP, typename T, typename Pixel>
void writeRows(GlContext *gc, PixelSpanInfo *info, Pixel pixel) {
  GlFrameAccess *ac = &gc->access;
  if (!__glBeginDrawableAccess(gc, ac)) return;
  BufferObject *buf = gc->drawBuffer;
  const GLubyte *row = static_cast<const GLubyte *>(info->src.rowAddress);
  GLint y = info->startRow;
  for (GLint j = 0; j < info->height; j++, y += info->ySign, row += info->src.rowStride) {
    const GLubyte *s = row;
    GLint x = info->startColumn;
    T *p = reinterpret_cast<T *>(__glPxPixelAddress(gc, buf, x, y));
    for (; x != info->endColumn; x += info->xSign, p += info->xSign, s += GROUP) pixel(p, s, x, y);
  }
  __glEndDrawableAccess(gc, ac);
}

// One 16-bit pixel from buffer-unit components and the rounding offset the store would add.
inline GLushort pack16(const BufferObject *buf, GLfloat r, GLfloat g, GLfloat b, GLfloat d) {
  return (GLushort)((GLuint)(GLint)(g + d) << buf->greenShift | (GLuint)(GLint)(b + d) << buf->blueShift |
                    (GLuint)(GLint)(r + d) << buf->redShift);
}

GLfloat ditherOffset(GLint x, GLint y) { return (GLfloat)(2 * __glDitherMatrix[y & 3][x & 3] + 1) / 32.0f; }

template <bool DITHER>
void drawRgb16(GlContext *gc, PixelSpanInfo *info) {
  const BufferObject *buf = gc->drawBuffer;
  GLfloat *const *t = gc->pixel.pixelCache.scaleTables;
  writeRows<3, GLushort>(gc, info, [&](GLushort *p, const GLubyte *s, GLint x, GLint y) {
    *p = pack16(buf, t[0][s[0]], t[1][s[1]], t[2][s[2]], DITHER ? ditherOffset(x, y) : 0.5f);
  });
}

// Components in buffer units as the general chain makes them for formats other than GL_RGBA: the
// byte as a float in [0, 1] times the buffer's scale.
template <int R, int G, int B, int A>
void drawRgba16AlphaTestFloat(GlContext *gc, PixelSpanInfo *info) {
  const BufferObject *buf = gc->drawBuffer;
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat *u = gc->ubyteToFloat;
  writeRows<4, GLushort>(gc, info, [&](GLushort *p, const GLubyte *s, GLint, GLint) {
    if (!__glAlphaTestPasses(gc, __glToSingle(u[s[A]] * f.alphaScale))) return;
    *p = pack16(buf, __glToSingle(u[s[R]] * f.redScale), __glToSingle(u[s[G]] * f.greenScale),
                __glToSingle(u[s[B]] * f.blueScale), 0.5f);
  });
}

void drawRgba16AlphaTest(GlContext *gc, PixelSpanInfo *info) {
  const BufferObject *buf = gc->drawBuffer;
  GLfloat *const *t = gc->pixel.pixelCache.scaleTables;
  writeRows<4, GLushort>(gc, info, [&](GLushort *p, const GLubyte *s, GLint, GLint) {
    if (!__glAlphaTestPasses(gc, t[3][s[3]])) return;
    *p = pack16(buf, t[0][s[0]], t[1][s[1]], t[2][s[2]], 0.5f);
  });
}

void drawCopy8(GlContext *gc, PixelSpanInfo *info) {
  if (info->xSign > 0) {
    // Left to right a row is one block move.
    GlFrameAccess *ac = &gc->access;
    if (!__glBeginDrawableAccess(gc, ac)) return;
    const GLubyte *row = static_cast<const GLubyte *>(info->src.rowAddress);
    GLint y = info->startRow;
    for (GLint j = 0; j < info->height; j++, y += info->ySign, row += info->src.rowStride)
      memcpy(__glPxPixelAddress(gc, gc->drawBuffer, info->startColumn, y), row, (size_t)info->columnCount);
    __glEndDrawableAccess(gc, ac);
    return;
  }
  writeRows<1, GLubyte>(gc, info, [](GLubyte *p, const GLubyte *s, GLint, GLint) { *p = *s; });
}

DirectWriter chooseWriter(GlContext *gc, GLenum format) {
  const GLuint mode = gc->span.rasterMode;
  const bool dither = (mode & MODE_DITHER) != 0, alphaTest = (mode & MODE_ALPHATEST) != 0;
  const BufferObject *buf = gc->drawBuffer;
  if (gc->visual.rgbaMode && buf->bytesPerPixel == 2) {
    // A buffer with alpha bits stores alpha too, and only the byte route of the tables is shared
    // with the fragment path.
    if (gc->visual.alphaMask || !gc->pixel.pixelCache.scaleTables[0]) return nullptr;
    if (!dither && alphaTest) {
      if (format == GL_RGBA) return drawRgba16AlphaTest;
      if (format == GL_ABGR_EXT) return drawRgba16AlphaTestFloat<3, 2, 1, 0>;
      if (format == GL_BGRA_EXT) return drawRgba16AlphaTestFloat<2, 1, 0, 3>;
    }
    if (!alphaTest && format == GL_RGB) return dither ? drawRgb16<true> : drawRgb16<false>;
    return nullptr;
  }
  if (!gc->visual.rgbaMode && buf->bytesPerPixel == 1 && format == GL_COLOR_INDEX) return drawCopy8;
  return nullptr;
}

}  // namespace

void __glPxDrawPixels(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      const GLvoid *pixels, GLboolean packed) {
  const GlPixelTransferState &t = gc->pixel.transfer;
  if (type == GL_UNSIGNED_BYTE && !(gc->span.rasterMode & PX_DRAW_SLOW_MODES) && unitZoom(t.zoomX) &&
      unitZoom(t.zoomY) && transferIsIdentity(t) && __glPxDirectDrawBuffer(gc)) {
    PixelSpanInfo info;
    __glPxInitDrawSpanInfo(gc, &info, width, height, format, type, pixels);
    __glPxLoadUnpackModes(gc, &info, packed);
    if (!__glPxClipDrawRect(gc, &info)) return;
    if (!__glPxInitUnpackAddress(gc, &info)) return;
    DirectWriter writer = chooseWriter(gc, format);
    if (writer) {
      writer(gc, &info);
      return;
    }
  }
  __glPxDrawPixelsGeneric(gc, width, height, format, type, pixels, packed);
}
