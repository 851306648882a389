// Lines on the chip: an aliased line is a parallelogram of the line width, widened across its
// minor axis; a smooth line is a quad one pixel wider on each side that the built-in line texture
// fades out at its long edges.
#include <string.h>

#include "frame/context.h"
#include "hw/hw_quad.h"
#include "hw/hw_texture.h"
#include "raster/line_width.h"
#include "vertex/matrix.h"

namespace {

GLuint Bits(GLfloat f) {
  GLuint bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Window x and y on the grid the chip's lines are set up on: the low 7 mantissa bits cleared.
void Snap(GlVertex *v) {
  for (int k = 0; k < 2; k++) {
    const GLuint bits = Bits(v->window[k]) & ~0x7Fu;
    memcpy(&v->window[k], &bits, sizeof bits);
  }
}

// The built-in line texture across the quad: t runs from a clear row over the opaque one to a
// clear row; s along the line. Both less the texture's coordinate bias, which the chip's filter
// adds back, as for every filtered texture.
const GLfloat kSmoothS[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const GLfloat kSmoothT[4] = {-0.125f, 0.625f, -0.125f, 0.625f};

}  // namespace

void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  Snap(v0);
  Snap(v1);
  const GLfloat x0 = v0->window[0] - gc->limits.windowBiasXf, y0 = v0->window[1] - gc->limits.windowBiasYf;
  const GLfloat x1 = v1->window[0] - gc->limits.windowBiasXf, y1 = v1->window[1] - gc->limits.windowBiasYf;
  const GLfloat h = (GLfloat)__glAliasedLineWidth(gc) * 0.5f;
  // The magnitudes compare as their bit patterns; a line at 45 degrees counts as x-major.
  const bool xMajor = (Bits(x1 - x0) & 0x7FFFFFFFu) >= (Bits(y1 - y0) & 0x7FFFFFFFu);
  const GLfloat ox = xMajor ? 0.0f : h, oy = xMajor ? h : 0.0f;

  __glHwPrepareQuadState(gc, HW_STATE_LINE);
  const GLuint c1 = __glHwQuadColor(state, v1);
  const GLuint c0 = (gc->span.rasterMode & MODE_SMOOTH) ? __glHwQuadColor(state, v0) : c1;
  const HwPacketAttribs a0 = __glHwQuadAttribs(gc, v0, c0), a1 = __glHwQuadAttribs(gc, v1, c1);
  const HwQuadCorner corners[4] = {
      {x0 - ox, y0 + oy, v0, a0},
      {x0 + ox, y0 - oy, v0, a0},
      {x1 - ox, y1 + oy, v1, a1},
      {x1 + ox, y1 - oy, v1, a1},
  };
  __glHwWriteQuad(gc, HW_STATE_LINE, nullptr, corners, 4);
}

void __glHwSmoothLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const GLfloat x0 = v0->window[0] - gc->limits.windowBiasXf, y0 = v0->window[1] - gc->limits.windowBiasYf;
  const GLfloat x1 = v1->window[0] - gc->limits.windowBiasXf, y1 = v1->window[1] - gc->limits.windowBiasYf;
  const GLfloat dx = x1 - x0, dy = y1 - y0;
  const GLfloat length2 = dx * dx + dy * dy;
  if (length2 == 0.0f) return;
  const GLfloat f = __glFastRsqrt(length2) * (gc->lineState.snappedWidth * 0.5f + 1.0f);
  const GLfloat px = dy * f, py = dx * f;

  const GLuint c1 = __glHwColorWord(v1->color);
  const GLuint c0 = (gc->span.rasterMode & MODE_SMOOTH) ? __glHwColorWord(v0->color) : c1;
  const GLfloat bias = state->lineTexture->coordBias;
  const GLfloat xy[4][2] = {{x0 - px, y0 + py}, {x0 + px, y0 - py}, {x1 - px, y1 + py}, {x1 + px, y1 - py}};
  HwQuadCorner corners[4];
  for (int i = 0; i < 4; i++) {
    const bool far = i >= 2;
    corners[i] = {xy[i][0], xy[i][1], far ? v1 : v0,
                  {far ? c1 : c0, 0.0f, 1.0f, kSmoothS[i] - bias, kSmoothT[i] - bias}};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, state->lineTexture, corners, 4);
}

void __glHwFlushThenLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwContext *hc = (HwContext *)gc;
  __glHwFinishIfPending(gc);
  hc->savedLineProc(gc, v0, v1);
}
