// The frame-buffer ends of a pixel chain: readers fetch one row of colours, indices, depths or
// stencil values as floats; renderers turn one converted row into fragments (stencil values into
// stencil stores) for every destination row and column the source row covers.
#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/pixel_round.h"
#include "pixel/render_rows.h"
#include "pixel/span_chain.h"
#include "raster/bitmap.h"
#include "raster/buffer.h"
#include "raster/depth.h"
#include "raster/fragment.h"

namespace {

// An index pixel's integer part, wrapped to 32 bits as the index's low bits are what the masks
// keep.
GLuint indexBits(GLfloat v) { return (GLuint)(uint64_t)__glPxIndexWhole(v); }


// One read position per output pixel: consecutive columns, or the step table under a shrink.
template <bool ZOOM, typename Fetch>
void readRow(PixelSpanInfo *info, Fetch fetch) {
  GLint x = (GLint)truncf(info->readX);
  const GLint y = (GLint)truncf(info->readY);
  const GLint n = __glPxRowPixels(info);
  for (GLint k = 0; k < n; k++) {
    fetch(k, x, y);
    x += ZOOM ? info->xSteps[k] : 1;
  }
}

template <bool ZOOM>
void readColor(GlContext *gc, PixelSpanInfo *info, void *out) {
  GLfloat(*o)[4] = static_cast<GLfloat(*)[4]>(out);
  BufferObject *buf = gc->readBuffer;
  if (!buf) {
    // No colour buffer to read (glReadBuffer of one the visual lacks): black.
    memset(out, 0, sizeof(GLfloat[4]) * (size_t)__glPxRowPixels(info));
    return;
  }
  if (!ZOOM) {
    buf->readSpan(buf, (GLint)truncf(info->readX), (GLint)truncf(info->readY), o, __glPxRowPixels(info));
    return;
  }
  readRow<true>(info, [&](GLint k, GLint x, GLint y) { buf->readPixel(buf, x, y, o[k]); });
}

template <bool ZOOM>
void readIndex(GlContext *gc, PixelSpanInfo *info, void *out) {
  GLfloat *o = static_cast<GLfloat *>(out);
  BufferObject *buf = gc->readBuffer;
  readRow<ZOOM>(info, [&](GLint k, GLint x, GLint y) {
    GLfloat px[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (buf) buf->readPixel(buf, x, y, px);
    o[k] = px[0];
  });
}

template <bool ZOOM>
void readDepth(GlContext *gc, PixelSpanInfo *info, void *out) {
  GLfloat *o = static_cast<GLfloat *>(out);
  BufferObject *buf = &gc->buffers.depthBuffer;
  // One rounding of the quotient: the far end reads exactly 1.0, every value the float nearest it.
  const GLdouble largest = (GLdouble)__glDepthUnit(buf);
  readRow<ZOOM>(info, [&](GLint k, GLint x, GLint y) { o[k] = (GLfloat)((GLdouble)buf->depthFetch(buf, x, y) / largest); });
}

// The number of bits of the depth buffer's largest value.
GLint depthValueBits(const BufferObject *buf) {
  const GLuint largest = buf->depthScale >> buf->depthShift;
  return largest ? 32 - __builtin_clz(largest) : 0;
}

template <bool ZOOM>
void readStencil(GlContext *gc, PixelSpanInfo *info, void *out) {
  GLfloat *o = static_cast<GLfloat *>(out);
  BufferObject *buf = &gc->buffers.stencilBuffer;
  readRow<ZOOM>(info, [&](GLint k, GLint x, GLint y) { o[k] = (GLfloat)buf->stencilFetch(buf, x, y); });
}


template <bool ZOOM>
void renderRgba(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const GLfloat(*s)[4] = static_cast<const GLfloat(*)[4]>(in);
  GlFragmentProc store = __glPxFragmentProc(gc);
  Fragment f;
  memset(&f, 0, sizeof f);
  f.z = (GLuint)info->windowZ;
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) {
    f.x = x;
    f.y = y;
    memcpy(f.color, s[k], sizeof f.color);
    store(gc->drawBuffer, &f);
  });
}

template <bool ZOOM>
void renderIndex(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const GLfloat *s = static_cast<const GLfloat *>(in);
  const GLuint mask = __glFullIndexMask(gc);
  GlFragmentProc store = __glPxFragmentProc(gc);
  Fragment f;
  memset(&f, 0, sizeof f);
  f.z = (GLuint)info->windowZ;
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) {
    f.x = x;
    f.y = y;
    f.color[0] = (GLfloat)(indexBits(s[k]) & mask);
    store(gc->drawBuffer, &f);
  });
}

// Depth pixels as fragments of the raster colour; `depth` gives a pixel's depth in the units
// fragments carry.
template <bool ZOOM, typename Depth>
void renderDepthRows(GlContext *gc, PixelSpanInfo *info, Depth depth) {
  GlFragmentProc store = __glPxFragmentProc(gc);
  Fragment f;
  memset(&f, 0, sizeof f);
  const GlVertex &rp = gc->current.rasterPos;
  const GLfloat *c = rp.color ? rp.color : rp.frontColor;
  memcpy(f.color, c, sizeof f.color);
  if (gc->visual.rgbaMode) {
    const GlLimits &l = gc->limits;
    f.color[0] *= l.redRatio;
    f.color[1] *= l.greenRatio;
    f.color[2] *= l.blueRatio;
    f.color[3] *= l.alphaRatio;
  }
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) {
    f.x = x;
    f.y = y;
    f.z = depth(k);
    store(gc->drawBuffer, &f);
  });
}

template <bool ZOOM>
void renderDepth(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const GLfloat *s = static_cast<const GLfloat *>(in);
  const double largest = (double)gc->buffers.depthBuffer.depthScale;
  const double half = (double)__glDepthHalfStep(&gc->buffers.depthBuffer);
  const BufferObject *buf = &gc->buffers.depthBuffer;
  renderDepthRows<ZOOM>(gc, info,
                        [&](GLint k) { return __glDepthAsStored(buf, (GLuint)(largest * (double)s[k] + half)); });
}

// Unsigned ints whose top bits are the depth value, into the incoming units the stores shift.
template <bool ZOOM>
void renderDepthUint(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const GLuint *s = static_cast<const GLuint *>(in);
  const BufferObject *buf = &gc->buffers.depthBuffer;
  const GLint bits = depthValueBits(buf);
  const GLuint shift = (GLuint)buf->depthShift & 31;
  renderDepthRows<ZOOM>(gc, info, [&](GLint k) { return __glDepthAsStored(buf, (s[k] >> (32 - bits)) << shift); });
}

template <bool ZOOM>
void renderStencil(GlContext *gc, PixelSpanInfo *info, const void *in) {
  const GLfloat *s = static_cast<const GLfloat *>(in);
  BufferObject *buf = &gc->buffers.stencilBuffer;
  const GLuint mask = gc->visual.stencilBits >= 32 ? 0xFFFFFFFFu : (1u << gc->visual.stencilBits) - 1;
  __glPxRenderRows<ZOOM>(info, [&](GLint x, GLint y, GLint k) {
    buf->stencilStore(buf, x, y, indexBits(s[k]) & mask);
  });
}

}  // namespace

void __glPxReadColorSpan(GlContext *gc, PixelSpanInfo *info, void *out) { readColor<false>(gc, info, out); }
void __glPxReadColorSpanZoom(GlContext *gc, PixelSpanInfo *info, void *out) { readColor<true>(gc, info, out); }
void __glPxReadIndexSpan(GlContext *gc, PixelSpanInfo *info, void *out) { readIndex<false>(gc, info, out); }
void __glPxReadIndexSpanZoom(GlContext *gc, PixelSpanInfo *info, void *out) { readIndex<true>(gc, info, out); }
void __glPxReadDepthSpan(GlContext *gc, PixelSpanInfo *info, void *out) { readDepth<false>(gc, info, out); }
void __glPxReadDepthSpanZoom(GlContext *gc, PixelSpanInfo *info, void *out) { readDepth<true>(gc, info, out); }

void __glPxReadDepthUintSpan(GlContext *gc, PixelSpanInfo *info, void *out) {
  GLuint *o = static_cast<GLuint *>(out);
  BufferObject *buf = &gc->buffers.depthBuffer;
  // GL's conversion of the depth d = v / largest: d x (2^32 - 1), rounded; the far end reads
  // 0xFFFFFFFF in every format.
  const GLuint largest = __glDepthUnit(buf);
  const GLdouble r = largest ? 4294967295.0 / (GLdouble)largest : 0.0;
  readRow<false>(info, [&](GLint k, GLint x, GLint y) {
    const GLuint v = buf->depthFetch(buf, x, y);
    o[k] = v >= largest ? 0xFFFFFFFFu : (GLuint)((GLdouble)v * r + 0.5);
  });
}
void __glPxReadStencilSpan(GlContext *gc, PixelSpanInfo *info, void *out) { readStencil<false>(gc, info, out); }
void __glPxReadStencilSpanZoom(GlContext *gc, PixelSpanInfo *info, void *out) { readStencil<true>(gc, info, out); }

void __glPxRenderRgbaSpan(GlContext *gc, PixelSpanInfo *info, const void *in) { renderRgba<false>(gc, info, in); }
void __glPxRenderRgbaSpanZoom(GlContext *gc, PixelSpanInfo *info, const void *in) { renderRgba<true>(gc, info, in); }
void __glPxRenderIndexSpan(GlContext *gc, PixelSpanInfo *info, const void *in) { renderIndex<false>(gc, info, in); }
void __glPxRenderIndexSpanZoom(GlContext *gc, PixelSpanInfo *info, const void *in) { renderIndex<true>(gc, info, in); }
void __glPxRenderDepthSpan(GlContext *gc, PixelSpanInfo *info, const void *in) { renderDepth<false>(gc, info, in); }
void __glPxRenderDepthSpanZoom(GlContext *gc, PixelSpanInfo *info, const void *in) { renderDepth<true>(gc, info, in); }
void __glPxRenderDepthUintSpan(GlContext *gc, PixelSpanInfo *info, const void *in) { renderDepthUint<false>(gc, info, in); }
void __glPxRenderDepthUintSpanZoom(GlContext *gc, PixelSpanInfo *info, const void *in) { renderDepthUint<true>(gc, info, in); }
void __glPxRenderStencilSpan(GlContext *gc, PixelSpanInfo *info, const void *in) { renderStencil<false>(gc, info, in); }
void __glPxRenderStencilSpanZoom(GlContext *gc, PixelSpanInfo *info, const void *in) { renderStencil<true>(gc, info, in); }

// The pixel-fragment procedure while texturing or fog is on: every fragment of a pixel rectangle
// takes the raster position's texel and fog before the tests and the store.
void __glPxTexFogFragment(BufferObject *buf, const Fragment *fragment) {
  __GL_SETUP();
  Fragment f = *fragment;
  __glRasterTextureAndFog(gc, f.color);
  gc->procs.fragmentProc(buf, &f);
}
