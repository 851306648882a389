// Lines on the chip: an aliased line covers the pixels the software rasterizer gives it, as one
// parallelogram along the line where the chip's own grid and edge rules give it exactly those
// pixels, otherwise as one rectangle for each run of pixels along its major axis; a smooth line is
// a quad one pixel wider on each side that the built-in line texture fades out at its long edges.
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

// Where a quad ends along the major axis, past its outer pixel centres: one step of the chip's
// 1/16 grid, on which the corner lies exactly, so no sample column lies on an end.
const GLdouble kGridStep = 1.0 / 16;

// The chip draws a sample that lies exactly on an edge when the edge's inward gradient (gx, gy)
// points left, or, for a horizontal edge, up.
bool TieDrawn(int64_t gx, int64_t gy) { return gx < 0 || (gx == 0 && gy < 0); }

// A sample with edge value e (positive inside) that the chip draws.
bool Drawn(int64_t e, bool tie) { return e > 0 || (e == 0 && tie); }

// Whether one parallelogram covers exactly the walk's pixels on the chip, and where its low edge
// crosses its two ends (1/16 units of the minor axis, window coordinates less the bias). Its ends
// lie a grid step outside the first and last pixel centres along the major axis, and its long
// edges follow the walk's own line, rounded to the grid, and that line moved by the width. The
// chip splits it into two triangles along a diagonal that draws each of its samples once, so
// between the ends a sample is drawn when both long edges draw it. Each pixel the walk visits must
// then be the first of its column the low edge draws, and the last of the width the high edge
// draws. The nearest grid line may land on samples that the chip's tie rule draws where the walk
// does not; its neighbours one grid step across at either end are tried too.
bool OneQuadCovers(const GlContext *gc, const LineState &l, GLint lo, GLint hi, int64_t edge[2]) {
  const int axis = l.yMajor ? 1 : 0;
  const GLint bias[2] = {gc->limits.windowBiasX, gc->limits.windowBiasY};
  const int64_t lowEnd = 16 * ((int64_t)lo + 1 - bias[axis]) - 1, highEnd = 16 * ((int64_t)hi + 1 - bias[axis]) + 1;
  const int64_t d = highEnd - lowEnd;
  // The walk's minor coordinate at its first pixel centre, 31-bit fixed point, and its step per
  // pixel: a step of 2^31 wraps to the sign bit and moves a whole pixel in the big step's direction.
  const int64_t one = (int64_t)1 << 31;
  const GLint big = l.yMajor ? l.xBig : l.yBig, dir = l.yMajor ? l.yLittle : l.xLittle;
  int64_t step = (GLint)l.fractionStep;
  if ((GLuint)l.fractionStep == 0x80000000u) step = big > 0 ? one : -one;
  const int64_t m0 = (int64_t)(l.yMajor ? l.startX : l.startY) * one + l.fraction;
  // Sixteenths of a pixel step from the first pixel centre to the low and high ends.
  const int64_t last = 16 * ((int64_t)l.length - 1) + 1;
  const int64_t toEnd[2] = {dir > 0 ? -1 : last, dir > 0 ? last : -1};
  int64_t nearest[2];
  for (int i = 0; i < 2; i++)
    nearest[i] = __glFloorDiv(16 * m0 + toEnd[i] * step + one / 2, one) - 16 * (int64_t)bias[1 - axis];
  static const int kTries[9][2] = {{0, 0}, {1, 1}, {-1, -1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, -1}, {-1, 1}};
  for (const auto &t : kTries) {
    const int64_t a = nearest[0] + t[0], b = nearest[1] + t[1];
    // Edge values e = (y - a) d - (b - a)(x - lowEnd) of the low edge, with x along the major axis
    // and y across; the high edge's is 16 width d - e. Their inward gradients on the chip's axes.
    const bool lowTie = l.yMajor ? TieDrawn(d, a - b) : TieDrawn(a - b, d);
    const bool highTie = l.yMajor ? TieDrawn(-d, b - a) : TieDrawn(b - a, -d);
    LineWalk w = __glLineWalkStart(l);
    GLint k = 0;
    for (; k < l.length; k++) {
      const GLint p[2] = {w.x, w.y};
      const int64_t x = 16 * ((int64_t)p[axis] + 1 - bias[axis]), y = 16 * ((int64_t)p[1 - axis] + 1 - bias[1 - axis]);
      const int64_t e = (y - a) * d - (b - a) * (x - lowEnd);
      // Drawn by the low edge here and not a pixel before; by the high edge a width less one
      // pixels on and not a pixel further.
      if (!Drawn(e, lowTie) || Drawn(e - 16 * d, lowTie) || !Drawn(16 * d - e, highTie) || Drawn(-e, highTie)) break;
      __glLineWalkStep(w);
    }
    if (k == l.length) {
      edge[0] = a;
      edge[1] = b;
      return true;
    }
  }
  return false;
}

// What the quads of a line share: the line's ends and the values the corners take between them.
struct LineQuads {
  int axis;
  GLdouble m0, length, shift;
  LineEnd e0, e1;
  bool smooth, textured;
  const GLfloat *flatColor;
};

// A quad from a grid step before pixel centre `lo` to a grid step past `hi` along the major axis,
// with its long edges at across[end][side] (window coordinates less the bias). Its attributes
// change only along the major axis: each corner takes the line's values where it lies along that
// axis, as the software rasterizer has them at every pixel centre. Texture coordinates are taken
// half a pixel further on: the chip reads them half a pixel up and to the left of the pixel's
// centre, so this is the texel the software rasterizer takes at the centre, for either filter.
void WriteLineQuad(GlContext *gc, const LineQuads &q, GLint lo, GLint hi, const GLfloat across[2][2]) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const int axis = q.axis;
  const GLfloat bias = axis ? gc->limits.windowBiasYf : gc->limits.windowBiasXf;
  const GLdouble along[2] = {lo + 1.0 - kGridStep, hi + 1.0 + kGridStep};
  HwPacketAttribs a[2];
  GLfloat z[2], fog[2];
  GLdouble u[2], shifted[2];
  for (int i = 0; i < 2; i++) {
    u[i] = q.length != 0.0 ? (along[i] - q.m0) / q.length : i;
    shifted[i] = q.length != 0.0 ? (along[i] + q.shift - q.m0) / q.length : i;
  }
  // A shift that would take rhw through zero (an end within the shift of the horizon) is not made.
  for (int i = 0; i < 2; i++) {
    if (!(Along(q.e0.w, q.e1.w, shifted[i]) * Along(q.e0.w, q.e1.w, u[i]) > 0.0)) {
      shifted[0] = u[0];
      shifted[1] = u[1];
    }
  }
  for (int i = 0; i < 2; i++) {
    GLfloat color[4];
    for (int k = 0; k < 4; k++)
      color[k] = q.smooth ? ColorByte(Along(q.e0.color[k], q.e1.color[k], u[i])) : q.flatColor[k];
    const GLdouble rhw = Along(q.e0.w, q.e1.w, shifted[i]);
    a[i] = {__glHwVertexColorWord(state, color), 0.0f, (GLfloat)rhw, 0.0f, 0.0f};
    if (q.textured) {
      a[i].s = (GLfloat)(Along(q.e0.sw, q.e1.sw, shifted[i]) / rhw) - state->texCoordBias;
      a[i].t = (GLfloat)(Along(q.e0.tw, q.e1.tw, shifted[i]) / rhw) - state->texCoordBias;
    }
    z[i] = (GLfloat)Along(q.e0.z, q.e1.z, u[i]);
    fog[i] = (GLfloat)Along(q.e0.fog, q.e1.fog, u[i]);
  }
  if (q.textured) __glHwRecentreRepeated(gc->textureUnits.textureInUse, a, 2);
  HwQuadCorner corners[4];
  for (int i = 0; i < 4; i++) {
    const int end = i >> 1;
    GLfloat xy[2];
    xy[axis] = (GLfloat)(along[end] - bias);
    xy[1 - axis] = across[end][i & 1];
    // The packet writer adds the drawable's subpixel epsilon to y; the corners are exact already.
    corners[i] = {xy[0], xy[1] - __glGridEpsilonY(gc), z[end], fog[end], a[end]};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, nullptr, corners, 4);
}

}  // namespace

void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  // The pixels are the software rasterizer's, from its own set-up, so that a change of state that
  // moves lines between the chip and software leaves every line on the same pixels. The line goes
  // out as one parallelogram when the chip's grid and edge rules give that exactly those pixels,
  // else as one rectangle around each run of pixels that share their minor coordinate, which no
  // grid or edge rule can move.
  __glInitLineData(gc, v0, v1);
  const LineState &l = gc->line;
  if (l.length == 0) return;
  __glHwPrepareQuadState(gc, HW_STATE_LINE);
  LineQuads q;
  q.axis = l.yMajor ? 1 : 0;
  q.textured = (gc->span.rasterMode & MODE_TEXTURE) != 0;
  q.smooth = (gc->span.rasterMode & MODE_SMOOTH) != 0;
  q.m0 = v0->window[q.axis];
  q.length = (GLdouble)v1->window[q.axis] - q.m0;
  q.shift = q.textured ? kTexelCentre : 0.0;
  q.e0 = EndOf(gc, v0);
  q.e1 = EndOf(gc, v1);
  q.flatColor = v1->color;
  const int axis = q.axis;
  const GLint width = l.widthPasses;
  const GLfloat bias = axis ? gc->limits.windowBiasXf : gc->limits.windowBiasYf;  // across

  // Pixel centres lie at their index + 1 in window coordinates.
  const GLint first = axis ? l.startY : l.startX, dir = axis ? l.yLittle : l.xLittle;
  const GLint lo = dir > 0 ? first : first - (l.length - 1), hi = lo + l.length - 1;
  int64_t edge[2];
  if (OneQuadCovers(gc, l, lo, hi, edge)) {
    GLfloat across[2][2];
    for (int end = 0; end < 2; end++) {
      across[end][0] = (GLfloat)((GLdouble)edge[end] / 16);
      across[end][1] = (GLfloat)((GLdouble)(edge[end] + 16 * (int64_t)width) / 16);
    }
    WriteLineQuad(gc, q, lo, hi, across);
    return;
  }
  LineWalk w = __glLineWalkStart(l);
  for (GLint done = 0; done < l.length;) {
    const GLint start[2] = {w.x, w.y};
    GLint n = 1;
    while (done + n < l.length && !__glLineWalkStep(w)) n++;
    const GLint end = start[axis] + (n - 1) * dir;
    const GLfloat low = (GLfloat)start[1 - axis] + 0.5f - bias, high = (GLfloat)(start[1 - axis] + width) + 0.5f - bias;
    const GLfloat across[2][2] = {{low, high}, {low, high}};
    WriteLineQuad(gc, q, start[axis] < end ? start[axis] : end, start[axis] < end ? end : start[axis], across);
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
