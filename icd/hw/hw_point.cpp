// Points on the chip: an aliased point is a square of the point size placed the way the software
// rasterizer places its pixels; a smooth point is a square half a
// pixel larger each way that the built-in point texture rounds into a disc.
#include <bit>

#include "frame/context.h"
#include "hw/hw_quad.h"
#include "hw/hw_texture.h"
#include "raster/point.h"

namespace {

// The disc of the point texture's levels spans these coordinates, less the texture's coordinate
// bias, which the chip's filter adds back, as for every filtered texture.
constexpr GLfloat kDiscNear = std::bit_cast<GLfloat>(0x3DF00043u);  // 0.117188
constexpr GLfloat kDiscFar = std::bit_cast<GLfloat>(0x3F5E0008u);   // 0.867188

GLint Trunc(GLfloat f) { return (GLint)f; }

// The size the point-size procedure gives (attenuated or clamped points), else `fixed`.
GLfloat PointSize(GlContext *gc, GlVertex *v, GLfloat fixed, bool *computed) {
  GlPointSizeProc size = reinterpret_cast<GlPointSizeProc>(reinterpret_cast<void (*)(void)>(gc->procs.pointSizeProc));
  *computed = size != nullptr;
  return size ? size(gc, v) : fixed;
}

}  // namespace

void __glHwPoint(GlContext *gc, GlVertex *v) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  bool computed;
  const GLfloat value = PointSize(gc, v, 0.0f, &computed);
  const GLint a = computed ? Trunc(value + 0.5f) : gc->pointState.integerSize;
  const GLint b = a >> 1;
  const GLfloat x = v->window[0] - gc->limits.windowBiasXf, y = v->window[1] - gc->limits.windowBiasYf;
  // An odd square centres on the pixel that holds the point, an even one on the nearest corner.
  const GLfloat c = (GLfloat)((a & 1) ? Trunc(x - 0.5f) - b : Trunc(x) - b);
  const GLfloat d = (GLfloat)((a & 1) ? Trunc(y - 0.5f) - b : Trunc(y) - b);
  const GLfloat side = (GLfloat)a;

  __glHwPrepareQuadState(gc, HW_STATE_POINT);
  const HwPacketAttribs attribs = __glHwPointAttribs(gc, v, __glHwQuadColor(state, v));
  const GLfloat z = v->window[2], fog = v->fog;
  const HwQuadCorner corners[4] = {
      {c, d, z, fog, attribs},
      {c + side, d, z, fog, attribs},
      {c, d + side, z, fog, attribs},
      {c + side, d + side, z, fog, attribs},
  };
  // A size-1 point goes out as the whole square too: the half-pixel triangle of its first three
  // corners never reaches the pixel's centre, where the chip samples, so it would draw nothing.
  __glHwWriteQuad(gc, HW_STATE_POINT, nullptr, corners, a >= 1 ? 4 : 3);
}

void __glHwSmoothPoint(GlContext *gc, GlVertex *v) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  bool computed;
  const GLfloat r = PointSize(gc, v, gc->pointState.snappedSize, &computed) * 0.5f + 0.5f;
  const GLfloat x = v->window[0] - gc->limits.windowBiasXf, y = v->window[1] - gc->limits.windowBiasYf;
  const GLuint color = __glHwColorWord(v->color);
  const GLfloat bias = state->pointTexture->coordBias;
  const GLfloat nearS = kDiscNear - bias, farS = kDiscFar - bias;
  const GLfloat z = v->window[2], fog = v->fog;
  const HwQuadCorner corners[4] = {
      {x - r, y - r, z, fog, {color, 0.0f, v->invW, nearS, nearS}},
      {x + r, y - r, z, fog, {color, 0.0f, v->invW, farS, nearS}},
      {x - r, y + r, z, fog, {color, 0.0f, v->invW, nearS, farS}},
      {x + r, y + r, z, fog, {color, 0.0f, v->invW, farS, farS}},
  };
  __glHwWriteQuad(gc, HW_STATE_POINT, state->pointTexture, corners, 4);
}

void __glHwFlushThenPoint(GlContext *gc, GlVertex *v) {
  HwContext *hc = (HwContext *)gc;
  __glHwFinishIfPending(gc);
  hc->savedPointProc(gc, v);
}
