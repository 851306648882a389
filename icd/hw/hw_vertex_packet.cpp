// Vertex packets and the common start of the triangle writers.
#include "hw/hw_vertex_packet.h"

#include <string.h>

#include <initializer_list>


namespace {

// Adding 1.5 x 2^23 leaves the rounded integer in the float's low mantissa bits.
GLuint RoundedByte(GLfloat value) {
  volatile GLfloat shifted = value + 12582912.0f;
  GLfloat f = shifted;
  GLuint bits;
  memcpy(&bits, &f, sizeof bits);
  return bits & 0xFF;
}

GLuint FloatWord(GLfloat f) {
  GLuint bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}


}  // namespace

GLuint __glHwColorWord(const GLfloat *color) {
  return RoundedByte(color[3]) << 24 | RoundedByte(color[0]) << 16 | RoundedByte(color[1]) << 8 |
         RoundedByte(color[2]);
}

GLuint __glHwVertexColorWord(const HwChannelState *state, const GLfloat *color) {
  if (state->useVertexColour) return __glHwColorWord(color);
  return state->vertexAlphaOnly ? (__glHwColorWord(color) | 0x00FFFFFFu) : 0xFFFFFFFFu;
}

GLuint *__glHwWritePacket(GlContext *gc, GLuint *w, const GlVertex *v, GLuint control, const HwPacketAttribs &a) {
  return __glHwWritePacketAt(gc, w, v, control, v->window[0] - gc->limits.windowBiasXf,
                             v->window[1] - gc->limits.windowBiasYf, a);
}

GLuint *__glHwWritePacketAt(GlContext *gc, GLuint *w, const GlVertex *v, GLuint control, GLfloat x, GLfloat y,
                            const HwPacketAttribs &a) {
  GLuint fog = 0;
  if (gc->span.rasterMode & MODE_FOG) fog = (255u - (GLuint)(v->fog * 255.0f)) << 24;
  w[0] = fog | (control & 0xFFF);
  w[1] = a.color;
  w[2] = FloatWord(x);
  w[3] = FloatWord(y);
  w[4] = FloatWord(v->window[2] + a.zOffset);
  w[5] = FloatWord(a.rhw);
  w[6] = FloatWord(a.s);
  w[7] = FloatWord(a.t);
  return w + HW_VERTEX_WORDS;
}

bool __glHwTriangleStart(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2, HwTriangleSetup *setup) {
  volatile GLfloat a = v2->window[0] - v0->window[0], c = v1->window[1] - v0->window[1];
  volatile GLfloat d = v1->window[0] - v0->window[0], e = v2->window[1] - v0->window[1];
  volatile GLfloat ac = a * c, de = d * e;
  volatile GLfloat area = ac - de;
  if (area == 0.0f) return false;
  const GLubyte face = area < 0.0f ? gc->picked.faceOfNegative : gc->picked.faceOfPositive;
  if (face == gc->picked.cullFaceIndex) return false;
  setup->area = area;
  setup->face = face;

  GlVertexBuffer &vb = gc->vertices;
  const GLuint mode = gc->span.rasterMode;
  const bool back = (mode & MODE_TWOSIDED) && face == FACE_BACK;
  const GLuint needs = vb.vertexNeeds | (back ? vb.backNeeds : vb.frontNeeds);
  if (mode & MODE_SMOOTH) {
    for (GlVertex *v : {v0, v1, v2}) {
      v->color = back ? v->backColor : v->frontColor;
      HwComplete(gc, v, needs);
    }
    return true;
  }
  GlVertex *pv = vb.provokingVertex;
  pv->color = back ? pv->backColor : pv->frontColor;
  HwComplete(gc, pv, needs);
  for (GlVertex *v : {v0, v1, v2}) HwComplete(gc, v, needs);
  v0->color = v1->color = v2->color = pv->color;
  return true;
}

void __glHwRestoreColors(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  for (GlVertex *v : {v0, v1, v2}) v->color = v->frontColor;
  if (!(gc->span.rasterMode & MODE_SMOOTH) && gc->vertices.provokingVertex) {
    GlVertex *pv = gc->vertices.provokingVertex;
    pv->color = pv->frontColor;
  }
}

GLuint *__glHwReserveWithState(GlContext *gc, GLuint words) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->triStateDirty) __glHwComputeState(gc);
  // A half that cannot take the words goes out first, and the next half starts without the state.
  const bool load = state->stateKind != HW_STATE_TRIANGLE || state->writeOffset + words > state->halfWords;
  GLuint *w = __glHwReserve(state, words + (load ? HW_STATE_LOAD_WORDS : 0));
  if (!load) return w;
  __glHwWriteTriangleState(state, w);
  return w + HW_STATE_LOAD_WORDS;
}

void __glHwRecentre(GLfloat *c0, GLfloat *c1, GLfloat *c2) {
  GLfloat m = *c0 < *c1 ? *c0 : *c1;
  if (*c2 < m) m = *c2;
  double r = m < 0.0f ? (double)m - 0.99999999999999 : (double)m;
  GLfloat whole = (r >= 0.0 && r < 1.0) ? 0.0f : (GLfloat)(long long)r;
  *c0 -= whole;
  *c1 -= whole;
  *c2 -= whole;
}
