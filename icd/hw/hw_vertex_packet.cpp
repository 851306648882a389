// Vertex packets and the common start of the triangle writers.
#include "hw/hw_vertex_packet.h"

#include <string.h>

#include <initializer_list>

#include "raster/grid_edge.h"
#include "raster/polygon_offset.h"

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
  return __glHwWritePacketAt(gc, w, control, v->window[0] - gc->limits.windowBiasXf,
                             v->window[1] - gc->limits.windowBiasYf, __glOffsetDepth(v->window[2], a.zOffset), v->fog,
                             a);
}

GLuint *__glHwWritePacketAt(GlContext *gc, GLuint *w, GLuint control, GLfloat x, GLfloat y, GLfloat z, GLfloat fog,
                            const HwPacketAttribs &a) {
  GLuint fogByte = 0;
  if (gc->span.rasterMode & MODE_FOG) fogByte = (255u - (GLuint)(fog * 255.0f)) << 24;
  w[0] = fogByte | (control & 0xFFF);
  w[1] = a.color;
  // A whole-pixel move onto the colour surface keeps the position exact.
  const HwChannelState *state = &((const HwContext *)gc)->hw;
  if (state->surfaceShiftX | state->surfaceShiftY) {
    x += (GLfloat)state->surfaceShiftX;
    y += (GLfloat)state->surfaceShiftY;
  }
  w[2] = FloatWord(x);
  // Exact for a vertex, whose y less the bias is a multiple of the epsilon.
  w[3] = FloatWord(y + __glGridEpsilonY(gc));
  w[4] = FloatWord(z);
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

namespace {

// What the shift adds to a value of the three vertices: k times its change over one pixel step
// across plus one down, from the triangle's edges (A = x2 - x0, C = y1 - y0, D = x1 - x0,
// E = y2 - y0) and k = texelCentre / area.
struct ShiftWeights {
  GLfloat u, v;
  GLfloat of(const GLfloat f[3]) const { return (f[1] - f[0]) * u + (f[2] - f[0]) * v; }
};

ShiftWeights Weights(GlVertex *const v[3], GLfloat texelCentre, GLfloat area) {
  const GLfloat A = v[2]->window[0] - v[0]->window[0], C = v[1]->window[1] - v[0]->window[1];
  const GLfloat D = v[1]->window[0] - v[0]->window[0], E = v[2]->window[1] - v[0]->window[1];
  const GLfloat k = texelCentre / area;
  return {(A - E) * k, (C - D) * k};
}

// Under a projective mapping (some rhw word not 1) s and t are not linear across the screen, but
// s rhw, t rhw and rhw are: each moves by its own shift, and s, t and rhw are taken back from the
// moved three. Exact for any 1/w. A move that would take rhw through zero (a vertex within half a
// pixel of the horizon) is not made.
void ProjectiveShift(const ShiftWeights &w, GLfloat s[3], GLfloat t[3], GLfloat rhw[3]) {
  GLfloat sw[3], tw[3];
  for (int i = 0; i < 3; i++) {
    sw[i] = s[i] * rhw[i];
    tw[i] = t[i] * rhw[i];
  }
  const GLfloat dsw = w.of(sw), dtw = w.of(tw), drhw = w.of(rhw);
  GLfloat moved[3];
  for (int i = 0; i < 3; i++) {
    moved[i] = rhw[i] + drhw;
    if (!(moved[i] * rhw[i] > 0.0f)) return;
  }
  for (int i = 0; i < 3; i++) {
    s[i] = (sw[i] + dsw) / moved[i];
    t[i] = (tw[i] + dtw) / moved[i];
    rhw[i] = moved[i];
  }
}

}  // namespace

void __glHwTexCoordsOf(const GlVertex *v, GLfloat *s, GLfloat *t, GLfloat *rhw) {
  const GLfloat *tc = v->texture[0];
  *s = tc[0];
  *t = tc[1];
  *rhw = v->invW;
  if (tc[3] != 1.0f) {
    *s /= tc[3];
    *t /= tc[3];
    *rhw = tc[3] * v->invW;
  }
}

void __glHwTexturedAttribs(GlContext *gc, GlVertex *const v[3], GLfloat area, HwPacketAttribs a[3]) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  TextureObject *tex = gc->textureUnits.textureInUse;
  const TextureEnvironment *env = gc->texture.units[0].env;
  // An alpha texture replacing the fragment's alpha keeps the vertex colour, at full alpha.
  const bool alphaReplace = tex && tex->levels[0]->baseFormat == GL_ALPHA && env && env->mode == GL_REPLACE;
  GLfloat s[3], t[3], rhw[3];
  for (int i = 0; i < 3; i++) __glHwTexCoordsOf(v[i], &s[i], &t[i], &rhw[i]);
  const GLfloat bias = state->texCoordBias;
  GLfloat sShift = -bias, tShift = -bias;
  if (state->texelCentre != 0.0f) {
    const ShiftWeights w = Weights(v, state->texelCentre, area);
    if (rhw[0] == 1.0f && rhw[1] == 1.0f && rhw[2] == 1.0f) {
      sShift = w.of(s) - bias;
      tShift = w.of(t) - bias;
    } else {
      ProjectiveShift(w, s, t, rhw);
    }
  }
  for (int i = 0; i < 3; i++) {
    GLuint color = __glHwVertexColorWord(state, v[i]->color);
    if (alphaReplace) color |= 0xFF000000u;
    a[i] = {color, 0.0f, rhw[i], s[i] + sShift, t[i] + tShift};
  }
  __glHwRecentreRepeated(tex, a, 3);
}

namespace {

// floor(m) of the smallest of n coordinates, taken the way the chip's driver takes it, off all n.
void Recentre(GLfloat *const c[], GLint n) {
  GLfloat m = *c[0];
  for (GLint i = 1; i < n; i++)
    if (*c[i] < m) m = *c[i];
  double r = m < 0.0f ? (double)m - 0.99999999999999 : (double)m;
  GLfloat whole = (r >= 0.0 && r < 1.0) ? 0.0f : (GLfloat)(long long)r;
  for (GLint i = 0; i < n; i++) *c[i] -= whole;
}

}  // namespace

void __glHwRecentreRepeated(const TextureObject *tex, HwPacketAttribs *a, GLint n) {
  // A triangle's three packets at most: any other count is a caller's fault, and moves nothing.
  if (!tex || n < 1 || n > 3) return;
  GLfloat *s[3], *t[3];
  for (GLint i = 0; i < n; i++) {
    s[i] = &a[i].s;
    t[i] = &a[i].t;
  }
  if (tex->wrapS == GL_REPEAT) Recentre(s, n);
  if (tex->wrapT == GL_REPEAT) Recentre(t, n);
}
