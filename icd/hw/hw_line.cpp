// Lines on the chip: an aliased line covers the pixels the software rasterizer gives it, as one
// rectangle for each run of pixels along its major axis; a smooth line is a quad one pixel wider
// on each side that the built-in line texture fades out at its long edges.
#include <string.h>

#include "frame/context.h"
#include "hw/hw_quad.h"
#include "hw/hw_texture.h"
#include "raster/grid_edge.h"
#include "raster/line.h"
#include "raster/line_walk.h"
#include "raster/line_width.h"
#include "vertex/matrix.h"

namespace {

// The built-in line texture across the quad: t runs from a clear row over the opaque one to a
// clear row; s along the line. Both less the texture's coordinate bias, which the chip's filter
// adds back, as for every filtered texture.
const GLfloat kSmoothS[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const GLfloat kSmoothT[4] = {-0.125f, 0.625f, -0.125f, 0.625f};

// How far past the chip's texture read point, along the major axis, a textured line's
// coordinates are taken.
const GLdouble kTexelCentre = 0.5;

// What an aliased line interpolates between its ends, the texture coordinates as the chip takes
// them: s rhw, t rhw and rhw run linearly along the line.
struct LineEnd {
  GLdouble z, fog, color[4], sw, tw, w;
};

LineEnd EndOf(GlContext *gc, const GlVertex *v) {
  LineEnd e = {v->window[2], v->fog, {v->color[0], v->color[1], v->color[2], v->color[3]}, 0.0, 0.0, v->invW};
  if (gc->span.rasterMode & MODE_TEXTURE) {
    GLfloat s, t, rhw;
    __glHwTexCoordsOf(v, &s, &t, &rhw);
    e.sw = (GLdouble)s * rhw;
    e.tw = (GLdouble)t * rhw;
    e.w = rhw;
  }
  return e;
}

// The value a fraction u of the way from the first end to the second.
GLdouble Along(GLdouble f0, GLdouble f1, GLdouble u) { return f0 + (f1 - f0) * u; }

// A colour component a corner takes, within the byte the chip holds: a corner lies a grid step
// past the pixel centres, where a steep colour ramp may run a little beyond it.
GLfloat ColorByte(GLdouble c) { return (GLfloat)(c < 0.0 ? 0.0 : c > 255.0 ? 255.0 : c); }

// Where a run's quad ends along the major axis, past its outer pixel centres: one step of the
// chip's 1/16 grid, on which the corner lies exactly.
const GLdouble kGridStep = 1.0 / 16;

}  // namespace

void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  // The pixels are the software rasterizer's, from its own set-up: each run of pixels that share
  // their minor coordinate goes out as a rectangle around their centres, so the chip's 1/16 grid
  // and its edge rules decide nothing, and a change of state that moves lines between the chip and
  // software leaves every line on the same pixels.
  __glInitLineData(gc, v0, v1);
  const LineState &l = gc->line;
  if (l.length == 0) return;
  HwChannelState *state = &((HwContext *)gc)->hw;
  __glHwPrepareQuadState(gc, HW_STATE_LINE);
  // The quad's attributes change only along the major axis: each corner takes the line's values
  // where it lies along that axis, as the software rasterizer has them at every pixel centre.
  // Texture coordinates are taken half a pixel further on: the chip reads them half a pixel up and
  // to the left of the pixel's centre, so this is the texel the software rasterizer takes at the
  // centre, for either filter.
  const bool textured = (gc->span.rasterMode & MODE_TEXTURE) != 0;
  const int axis = l.yMajor ? 1 : 0;
  const GLdouble m0 = v0->window[axis], length = (GLdouble)v1->window[axis] - m0;
  const GLdouble shift = textured ? kTexelCentre : 0.0;
  const LineEnd e0 = EndOf(gc, v0), e1 = EndOf(gc, v1);
  const bool smooth = (gc->span.rasterMode & MODE_SMOOTH) != 0;
  const GLint width = l.widthPasses;
  const GLfloat bias[2] = {gc->limits.windowBiasXf, gc->limits.windowBiasYf};

  // The run's corners lie a grid step before its first pixel centre and after its last along the
  // major axis, and on the pixel edges across it (window coordinates; a pixel's centre lies at its
  // index + 1).
  LineWalk w = __glLineWalkStart(l);
  for (GLint done = 0; done < l.length;) {
    const GLint first[2] = {w.x, w.y};
    GLint n = 1;
    while (done + n < l.length && !__glLineWalkStep(w)) n++;
    const GLint last = first[axis] + (n - 1) * (l.yMajor ? l.yLittle : l.xLittle);
    const GLint lo = first[axis] < last ? first[axis] : last, hi = first[axis] < last ? last : first[axis];
    const GLdouble along[2] = {lo + 1.0 - kGridStep, hi + 1.0 + kGridStep};
    const GLfloat across[2] = {(GLfloat)first[1 - axis] + 0.5f - bias[1 - axis],
                               (GLfloat)(first[1 - axis] + width) + 0.5f - bias[1 - axis]};
    HwPacketAttribs a[2];
    GLfloat z[2], fog[2];
    GLdouble u[2], shifted[2];
    for (int i = 0; i < 2; i++) {
      u[i] = length != 0.0 ? (along[i] - m0) / length : i;
      shifted[i] = length != 0.0 ? (along[i] + shift - m0) / length : i;
    }
    // A shift that would take rhw through zero (an end within the shift of the horizon) is not made.
    for (int i = 0; i < 2; i++) {
      if (!(Along(e0.w, e1.w, shifted[i]) * Along(e0.w, e1.w, u[i]) > 0.0)) {
        shifted[0] = u[0];
        shifted[1] = u[1];
      }
    }
    for (int i = 0; i < 2; i++) {
      GLfloat color[4];
      for (int k = 0; k < 4; k++)
        color[k] = smooth ? ColorByte(Along(e0.color[k], e1.color[k], u[i])) : v1->color[k];
      const GLdouble rhw = Along(e0.w, e1.w, shifted[i]);
      a[i] = {__glHwVertexColorWord(state, color), 0.0f, (GLfloat)rhw, 0.0f, 0.0f};
      if (textured) {
        a[i].s = (GLfloat)(Along(e0.sw, e1.sw, shifted[i]) / rhw) - state->texCoordBias;
        a[i].t = (GLfloat)(Along(e0.tw, e1.tw, shifted[i]) / rhw) - state->texCoordBias;
      }
      z[i] = (GLfloat)Along(e0.z, e1.z, u[i]);
      fog[i] = (GLfloat)Along(e0.fog, e1.fog, u[i]);
    }
    if (textured) __glHwRecentreRepeated(gc->textureUnits.textureInUse, a, 2);
    HwQuadCorner corners[4];
    for (int i = 0; i < 4; i++) {
      const int end = i >> 1;
      GLfloat xy[2];
      xy[axis] = (GLfloat)(along[end] - bias[axis]);
      xy[1 - axis] = across[i & 1];
      // The packet writer adds the drawable's subpixel epsilon to y; the corners are exact already.
      corners[i] = {xy[0], xy[1] - __glGridEpsilonY(gc), z[end], fog[end], a[end]};
    }
    __glHwWriteQuad(gc, HW_STATE_LINE, nullptr, corners, 4);
    done += n;
  }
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
    const GlVertex *v = far ? v1 : v0;
    corners[i] = {xy[i][0], xy[i][1], v->window[2], v->fog,
                  {far ? c1 : c0, 0.0f, 1.0f, kSmoothS[i] - bias, kSmoothT[i] - bias}};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, state->lineTexture, corners, 4);
}

void __glHwFlushThenLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwContext *hc = (HwContext *)gc;
  __glHwFinishIfPending(gc);
  hc->savedLineProc(gc, v0, v1);
}
