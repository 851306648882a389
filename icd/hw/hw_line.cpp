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

}  // namespace

void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const GLfloat before[2][2] = {{v0->window[0], v0->window[1]}, {v1->window[0], v1->window[1]}};
  Snap(v0);
  Snap(v1);
  const GLfloat x0 = v0->window[0] - gc->limits.windowBiasXf, y0 = v0->window[1] - gc->limits.windowBiasYf;
  const GLfloat x1 = v1->window[0] - gc->limits.windowBiasXf, y1 = v1->window[1] - gc->limits.windowBiasYf;
  const GLfloat h = (GLfloat)__glAliasedLineWidth(gc) * 0.5f;
  // The magnitudes compare as their bit patterns; a line at 45 degrees counts as x-major.
  const bool xMajor = (Bits(x1 - x0) & 0x7FFFFFFFu) >= (Bits(y1 - y0) & 0x7FFFFFFFu);
  const GLfloat ox = xMajor ? 0.0f : h, oy = xMajor ? h : 0.0f;

  __glHwPrepareQuadState(gc, HW_STATE_LINE);
  // The quad's attributes change only along the major axis. Its ends are the snapped ones, so each
  // takes the line's values where it now lies, as the software rasterizer has them at every pixel
  // centre along that axis. Texture coordinates are taken half a pixel further on: the chip reads
  // them half a pixel up and to the left of the pixel's centre, so this is the texel the software
  // rasterizer takes at the centre, for either filter. (Triangles move filtered coordinates by 0.8
  // of a pixel, which lands 0.3 of a pixel past the centre; a line lands on it.)
  const bool textured = (gc->span.rasterMode & MODE_TEXTURE) != 0;
  const int axis = xMajor ? 0 : 1;
  const GLdouble m0 = before[0][axis], length = (GLdouble)before[1][axis] - m0;
  const GLdouble snapped[2] = {v0->window[axis], v1->window[axis]};
  const GLdouble shift = textured ? kTexelCentre : 0.0;
  const LineEnd e0 = EndOf(gc, v0), e1 = EndOf(gc, v1);
  GLdouble u[2], shifted[2];
  for (int i = 0; i < 2; i++) {
    u[i] = length != 0.0 ? (snapped[i] - m0) / length : i;
    shifted[i] = length != 0.0 ? (snapped[i] + shift - m0) / length : i;
  }
  // A shift that would take rhw through zero (an end within the shift of the horizon) is not made.
  for (int i = 0; i < 2; i++) {
    if (!(Along(e0.w, e1.w, shifted[i]) * Along(e0.w, e1.w, u[i]) > 0.0)) {
      shifted[0] = u[0];
      shifted[1] = u[1];
    }
  }
  const bool smooth = (gc->span.rasterMode & MODE_SMOOTH) != 0;
  HwPacketAttribs a[2];
  GLfloat z[2], fog[2];
  for (int i = 0; i < 2; i++) {
    GLfloat color[4];
    for (int k = 0; k < 4; k++) color[k] = smooth ? (GLfloat)Along(e0.color[k], e1.color[k], u[i]) : v1->color[k];
    const GLdouble w = Along(e0.w, e1.w, shifted[i]);
    a[i] = {__glHwVertexColorWord(state, color), 0.0f, (GLfloat)w, 0.0f, 0.0f};
    if (textured) {
      a[i].s = (GLfloat)(Along(e0.sw, e1.sw, shifted[i]) / w) - state->texCoordBias;
      a[i].t = (GLfloat)(Along(e0.tw, e1.tw, shifted[i]) / w) - state->texCoordBias;
    }
    z[i] = (GLfloat)Along(e0.z, e1.z, u[i]);
    fog[i] = (GLfloat)Along(e0.fog, e1.fog, u[i]);
  }
  if (textured) __glHwRecentreRepeated(gc->textureUnits.textureInUse, a, 2);
  const HwQuadCorner corners[4] = {
      {x0 - ox, y0 + oy, z[0], fog[0], a[0]},
      {x0 + ox, y0 - oy, z[0], fog[0], a[0]},
      {x1 - ox, y1 + oy, z[1], fog[1], a[1]},
      {x1 + ox, y1 - oy, z[1], fog[1], a[1]},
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
