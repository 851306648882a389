// The window transform (viewport and depth range) and the clip box. Window coordinates carry the
// window bias, so that the rasterizers work with positive coordinates well inside the float range
// where the subpixel steps are exact.
#include "frame/context.h"
#include "vertex/matrix.h"
#include "vertex/vertex_util.h"

// The transform takes the viewport origin within one window bias of the drawable's corner: window
// coordinates then stay positive and small enough for exact subpixel steps whatever glViewport was
// given. A viewport whose origin lies farther out (it is at most 2048 wide) shows nothing either
// way; only feedback and the raster position of such a viewport see the nearer origin.
static GLint nearOrigin(GLint origin, GLint bias) {
  if (origin < -bias) return -bias;
  if (origin > bias) return bias;
  return origin;
}

void __glApplyViewport(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  GlViewportXform *vx = &t->viewportXform;
  GLfloat halfW = (GLfloat)t->viewport[2] * 0.5f;
  GLfloat halfH = (GLfloat)t->viewport[3] * 0.5f;
  GLint x = nearOrigin(t->viewport[0], gc->limits.windowBiasX);
  GLint y = nearOrigin(t->viewport[1], gc->limits.windowBiasY);
  vx->xScale = halfW;
  vx->xCenter = (GLfloat)x + gc->limits.windowBiasXf + halfW;
  if (gc->drawable.yInverted) {
    vx->yScale = -halfH;
    vx->yCenter = ((GLfloat)gc->drawable.height - gc->limits.subpixelEpsilon) -
                  ((GLfloat)y + halfH) + gc->limits.windowBiasYf;
  } else {
    vx->yScale = halfH;
    vx->yCenter = (GLfloat)y + gc->limits.windowBiasYf + halfH;
  }
  // Pixel centres lie at half-integer window coordinates.
  vx->xCenter += 0.5f;
  vx->yCenter += 0.5f;
  gc->procs.updateCombined(gc, &t->modelviewStack.top->combined);
}

static GLdouble ClampDepth(GLdouble v) {
  if (v < 0.0) return 0.0;
  if (!(v <= 1.0)) return 1.0;  // above 1 or NaN
  return v;
}

void __glApplyDepthRange(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  GLdouble n = t->depthNear, f = t->depthFar;
  if (gc->buffers.depthBuffer.depthInverted) {
    n = 1.0 - n;
    f = 1.0 - f;
  }
  GLfloat scale = gc->limits.depthScale;
  t->viewportXform.zScale = (GLfloat)(scale * 0.5 * (f - n));
  t->viewportXform.zCenter = (GLfloat)(scale * 0.5 * (f + n));
}

GLfloat __glWindowToDepth(const GlContext *gc, GLfloat z) {
  const GLfloat range = gc->limits.depthScale;
  if (gc->buffers.depthBuffer.depthInverted) z = range - z;
  return z * gc->limits.invDepthScale;
}

void __glSetDepthRange(GlContext *gc, GLdouble zNear, GLdouble zFar) {
  gc->transform.depthNear = ClampDepth(zNear);
  gc->transform.depthFar = ClampDepth(zFar);
  __glApplyDepthRange(gc);
}

void __glComputeClipBox(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  GLint width = gc->drawable.width, height = gc->drawable.height;
  GLint x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (gc->enables.enableFlags & ENABLE_SCISSOR_TEST) {
    // The far corner in 64 bits: x + width may pass INT_MAX.
    const GLint *s = t->scissorBox;
    int64_t sx1 = (int64_t)s[0] + s[2], sy1 = (int64_t)s[1] + s[3];
    if (sx1 < 0 || sy1 < 0 || sx1 <= s[0] || sy1 <= s[1] || s[0] >= width || s[1] >= height) {
      x0 = y0 = x1 = y1 = 0;
    } else {
      x0 = s[0] < 0 ? 0 : s[0];
      y0 = s[1] < 0 ? 0 : s[1];
      x1 = sx1 > width ? width : (GLint)sx1;
      y1 = sy1 > height ? height : (GLint)sy1;
    }
  }
  if (gc->drawable.yInverted) {
    GLint top = height - y1, bottom = height - y0;
    y0 = top, y1 = bottom;
  }
  t->clipBox[0] = x0 + gc->limits.windowBiasX;
  t->clipBox[1] = y0 + gc->limits.windowBiasY;
  t->clipBox[2] = x1 + gc->limits.windowBiasX;
  t->clipBox[3] = y1 + gc->limits.windowBiasY;
  // Whether the rasterizers may skip clipping depends on the box as much as on the viewport.
  __glUpdateViewportInside(gc);
}

GLfloat __glWindowToDrawableX(GlContext *gc, GLfloat x) {
  return x - 0.5f - gc->limits.windowBiasXf;
}

GLfloat __glWindowToDrawableY(GlContext *gc, GLfloat y) {
  volatile GLfloat t = y - 0.5f;  // rounded to single precision before the bias comes off
  if (gc->drawable.yInverted)
    return ((GLfloat)gc->drawable.height - gc->limits.subpixelEpsilon) - (t - gc->limits.windowBiasYf);
  return t - gc->limits.windowBiasYf;
}
