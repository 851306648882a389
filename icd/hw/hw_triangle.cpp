// The one-pass triangle writers: untextured, and textured with the texel-centre shift that makes
// the chip's corner sampling meet the software rasterizer's texel centres.
#include "hw/hw_vertex_packet.h"

namespace {

enum : GLuint { TRIANGLE_WORDS = 1 + 3 * HW_VERTEX_WORDS };  // three packets under one header

GLuint VertexColor(HwChannelState *state, const GlVertex *v) {
  return __glHwVertexColorWord(state, v->color);
}

void EndTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  state->pending = 1;
  __glHwKickoffEarly(state);
  __glHwRestoreColors(gc, v0, v1, v2);
}

// Writes header and the three packets of a triangle whose attributes are in a[].
void WriteTriangle(GlContext *gc, GlVertex *const v[3], const HwPacketAttribs a[3]) {
  GLuint *w = __glHwReserveWithState(gc, TRIANGLE_WORDS);
  *w++ = HW_HEADER_THREE_VERTICES;
  const GLuint controls[3] = {HW_CONTROL_FIRST, HW_CONTROL_SECOND, HW_CONTROL_THIRD};
  for (int i = 0; i < 3; i++) w = __glHwWritePacket(gc, w, v[i], controls[i], a[i]);
}

}  // namespace

void __glHwTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwTriangleSetup setup;
  if (!__glHwTriangleStart(gc, v0, v1, v2, &setup)) return;
  GlVertex *const v[3] = {v0, v1, v2};
  HwPacketAttribs a[3];
  for (int i = 0; i < 3; i++) a[i] = {__glHwColorWord(v[i]->color), 0.0f, v[i]->invW, 0.0f, 0.0f};
  WriteTriangle(gc, v, a);
  EndTriangle(gc, v0, v1, v2);
}

void __glHwTriangleTex(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwTriangleSetup setup;
  if (!__glHwTriangleStart(gc, v0, v1, v2, &setup)) return;
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->triStateDirty) __glHwComputeState(gc);
  GlVertex *const v[3] = {v0, v1, v2};

  // The shift holds for an affine mapping only: every vertex's rhw word (1/w, times q) exactly 1.
  GLfloat rhw[3];
  for (int i = 0; i < 3; i++) rhw[i] = v[i]->texture[0][3] != 1.0f ? v[i]->texture[0][3] * v[i]->invW : v[i]->invW;
  GLfloat sShift = -state->texCoordBias, tShift = -state->texCoordBias;
  if (state->texelCentre != 0.0f && rhw[0] == 1.0f && rhw[1] == 1.0f && rhw[2] == 1.0f) {
    const GLfloat A = v2->window[0] - v0->window[0], C = v1->window[1] - v0->window[1];
    const GLfloat D = v1->window[0] - v0->window[0], E = v2->window[1] - v0->window[1];
    const GLfloat k = state->texelCentre / setup.area;
    const GLfloat u = (A - E) * k, w = (C - D) * k;
    const GLfloat *t0 = v0->texture[0], *t1 = v1->texture[0], *t2 = v2->texture[0];
    sShift = (t1[0] - t0[0]) * u + (t2[0] - t0[0]) * w - state->texCoordBias;
    tShift = (t1[1] - t0[1]) * u + (t2[1] - t0[1]) * w - state->texCoordBias;
  }

  HwPacketAttribs a[3];
  for (int i = 0; i < 3; i++) {
    const GLfloat *tc = v[i]->texture[0];
    GLfloat s = tc[0] + sShift, t = tc[1] + tShift;
    if (tc[3] != 1.0f) {
      s /= tc[3];
      t /= tc[3];
    }
    a[i] = {VertexColor(state, v[i]), 0.0f, rhw[i], s, t};
  }
  TextureObject *tex = gc->textureUnits.textureInUse;
  if (tex && tex->wrapS == GL_REPEAT) __glHwRecentre(&a[0].s, &a[1].s, &a[2].s);
  if (tex && tex->wrapT == GL_REPEAT) __glHwRecentre(&a[0].t, &a[1].t, &a[2].t);
  WriteTriangle(gc, v, a);
  EndTriangle(gc, v0, v1, v2);
}
