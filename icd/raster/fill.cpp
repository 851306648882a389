// The general triangle fill walker. A pixel belongs to the triangle when its centre (biased index
// + 1) lies inside: rows j with top.y < j + 1 <= bottom.y, pixels i with left < i + 1 <= right.
// Edges walk in fixed point with a 31-bit fraction. The interpolants are the fixed rasterizer's
// planes through the corners snapped to the 1/16 grid, stepped once per row along the long edge
// by one of two increments chosen by its carry; each span starts from them. A fragment then gets
// the same depth (and colour) here as on the fast path, which multi-pass drawing relies on when
// a pass's state takes it from one path to the other.
#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "raster/grid_edge.h"
#include "raster/grid_plane.h"
#include "raster/depth.h"
#include "raster/polygon_offset.h"
#include "raster/triangle.h"

static const GLfloat kTwoTo31 = 2147483648.0f;

// Conversions truncate towards zero to 64 bits and keep the low 32, so that large values and
// negative steps both work modulo 2^32.
static inline GLint trunc32(GLdouble v) { return (GLint)(GLuint)(unsigned long long)(long long)v; }

static inline GLint floatBitsSigned(GLfloat f) {
  GLint i;
  memcpy(&i, &f, sizeof i);
  return i;
}

// Loads an edge walker with the x of its first row and its slope dx/dy.
static void setupEdge(GLfloat x, GLfloat slope, GLint *ex, GLint *frac, GLint *small, GLint *big,
                      GLint *fracStep) {
  GLint ix = trunc32(x);
  GLint f = trunc32((x - (GLfloat)ix) * kTwoTo31);
  *ex = ix + (GLint)((GLuint)f >> 31);
  *frac = f & 0x7FFFFFFF;
  GLint s = trunc32(slope);
  *small = s;
  // A slope whose bit pattern lies above 0x80000000 is negative; -0 counts as positive.
  bool negative = (GLuint)floatBitsSigned(slope) > 0x80000000u;
  if (negative) {
    *big = s - 1;
    *fracStep = -trunc32(((GLfloat)s - slope) * kTwoTo31);
  } else {
    *big = s + 1;
    *fracStep = trunc32((slope - (GLfloat)s) * kTwoTo31);
  }
}

void __glSetupRightEdge(GlSpanState *s, GLfloat x, GLfloat slope) {
  setupEdge(x, slope, &s->rightX, &s->rightFrac, &s->rightStepSmall, &s->rightStepBig,
            &s->rightFracStep);
}

// The per-row byte steps of the depth and stencil addresses, which follow the left edge.
static void leftEdgeAddressSteps(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLuint mode = s.rasterMode;
  if (mode & MODE_DEPTH) {
    const BufferObject &d = gc->buffers.depthBuffer;
    s.depthAddressStepSmall = (s.leftStepSmall + d.stridePixels) * d.bytesPerPixel;
    s.depthAddressStepBig = (s.leftStepBig + d.stridePixels) * d.bytesPerPixel;
  }
  if (mode & MODE_STENCIL) {
    const BufferObject &st = gc->buffers.stencilBuffer;
    s.stencilAddressStepSmall = (s.leftStepSmall + st.stridePixels) * st.bytesPerPixel;
    s.stencilAddressStepBig = (s.leftStepBig + st.stridePixels) * st.bytesPerPixel;
  }
}

void __glSetupLeftEdge(GlContext *gc, GLfloat x, GLfloat slope) {
  GlSpanState &s = gc->span;
  setupEdge(x, slope, &s.leftX, &s.leftFrac, &s.leftStepSmall, &s.leftStepBig, &s.leftFracStep);
  leftEdgeAddressSteps(gc);
}

// Edge walkers loaded from exact edges on the 1/16 grid: the same carry convention, so the
// fixed rasterizer and this walker cover the same pixels.
static void loadGridEdge(const GridEdge &e, GLint *ex, GLint *frac, GLint *small, GLint *big,
                         GLint *fracStep) {
  *ex = e.x;
  *frac = (GLint)e.err;
  *small = e.step[0];
  *big = e.step[1];
  *fracStep = (GLint)e.errStep;
}

static void gridLeftEdge(GlContext *gc, const GridEdge &e) {
  GlSpanState &s = gc->span;
  loadGridEdge(e, &s.leftX, &s.leftFrac, &s.leftStepSmall, &s.leftStepBig, &s.leftFracStep);
  leftEdgeAddressSteps(gc);
}

static void gridRightEdge(GlSpanState &s, const GridEdge &e) {
  loadGridEdge(e, &s.rightX, &s.rightFrac, &s.rightStepSmall, &s.rightStepBig, &s.rightFracStep);
}

// Row steps of one interpolant: small follows the edge without carry, big with it.
static void rowSteps(const GlSpanState &s, GLfloat dfdx, GLfloat dfdy, GLfloat *small,
                     GLfloat *big) {
  *small = dfdy + (GLfloat)s.leftStepSmall * dfdx;
  *big = (GLfloat)s.leftStepBig > (GLfloat)s.leftStepSmall ? *small + dfdx : *small - dfdx;
}

void __glSetupLeftEdgeAttributes(GlContext *gc, GlVertex *v, const GLfloat *color, GLfloat fog,
                                 GLfloat rhoQ, GLfloat dx, GLfloat dy) {
  GlSpanState &s = gc->span;
  GLuint mode = s.rasterMode;
  if (mode & MODE_SMOOTH_COLOR) {
    GLint n = (mode & MODE_RGBA) ? 4 : 1;
    for (GLint k = 0; k < n; k++) {
      s.spanColor[k] = color[k] + s.colorDx[k] * dx + s.colorDy[k] * dy;
      rowSteps(s, s.colorDx[k], s.colorDy[k], &s.colorStepSmall[k], &s.colorStepBig[k]);
    }
  }
  if (mode & MODE_TEXTURE) {
    GLfloat w = (mode & MODE_TEX_PERSPECTIVE) ? v->invW : 1.0f;
    const GLfloat f[4] = {v->texture[0][0] * w, v->texture[0][1] * w, v->texture[0][3] * w, rhoQ};
    for (GLint k = 0; k < 4; k++) {
      s.spanTex[k] = f[k] + s.texDx[k] * dx + s.texDy[k] * dy;
      rowSteps(s, s.texDx[k], s.texDy[k], &s.texStepSmall[k], &s.texStepBig[k]);
    }
  }
  if (mode & MODE_ZBUFFER) {
    GLfloat small, big;
    rowSteps(s, s.zDx, s.zDy, &small, &big);
    s.zStepSmall = trunc32(small);
    s.zStepBig = trunc32(big);
    // Polygon offset fill: the caller sets the words and zOffset instead (__glGridDepth).
    s.spanZ = (GLuint)trunc32(v->window[2] + s.zDx * dx + s.zDy * dy);
  }
  if (mode & MODE_FOG) {
    s.spanFog = fog + s.fogDx * dx + s.fogDy * dy;
    rowSteps(s, s.fogDx, s.fogDy, &s.fogStepSmall, &s.fogStepBig);
  }
}

static GLubyte *rowAddress(GlContext *gc, const BufferObject &b, GLint y, GLint x) {
  return b.base + ((y - gc->limits.windowBiasY) * b.stridePixels - gc->limits.windowBiasX + x) *
                      b.bytesPerPixel;
}

// A span longer than the span arrays can only reach outside the clip box (drawables are never
// wider than the longest span); cut it to the clip box before it is handed on.
static void runLongSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLint left = gc->transform.clipBox[0], right = gc->transform.clipBox[2];
  GLint x0 = s.spanX > left ? s.spanX : left;
  GLint x1 = s.spanX + s.spanLength < right ? s.spanX + s.spanLength : right;
  if (x1 - x0 > SPAN_MAX_LENGTH) x1 = x0 + SPAN_MAX_LENGTH;
  if (x1 <= x0) return;
  GLint k = x0 - s.spanX;
  GLfloat color[4], tex[4], fog = s.spanFog;
  GLuint z = s.spanZ;
  GLubyte *depth = s.depthAddress, *stencil = s.stencilAddress;
  memcpy(color, s.spanColor, sizeof color);
  memcpy(tex, s.spanTex, sizeof tex);
  for (int c = 0; c < 4; c++) {
    s.spanColor[c] += (GLfloat)k * s.colorDx[c];
    s.spanTex[c] += (GLfloat)k * s.texDx[c];
  }
  s.spanFog += (GLfloat)k * s.fogDx;
  s.spanZ += (GLuint)(k * s.zDxInt);
  if (depth) s.depthAddress += k * gc->buffers.depthBuffer.bytesPerPixel;
  if (stencil) s.stencilAddress += k * gc->buffers.stencilBuffer.bytesPerPixel;
  s.spanX = x0;
  s.spanLength = x1 - x0;
  gc->procs.spanProcs.run(gc);
  memcpy(s.spanColor, color, sizeof color);
  memcpy(s.spanTex, tex, sizeof tex);
  s.spanFog = fog;
  s.spanZ = z;
  s.depthAddress = depth;
  s.stencilAddress = stencil;
}

// Runs the span set up in the span state, cut to the clip box when it is longer than the arrays.
static inline void runSpan(GlContext *gc) {
  if (gc->span.spanLength > SPAN_MAX_LENGTH)
    runLongSpan(gc);
  else
    gc->procs.spanProcs.run(gc);
}

// The interpolants at the long edge's pixel of the current row (the last pixel of a right-to-left
// row, the first of a left-to-right one), stepped along that edge as the fixed rasterizer steps
// them. Colours are 16.16 with the fixed rasterizer's rounding offset. Affine texture coordinates
// are 32.32 where the fixed rasterizer takes them in 16.16: a 16.16 step of a normalised
// coordinate is off by up to 2^-17 of the texture per pixel, several texels across a span of a
// wide drawable on a large texture.
struct LongEdge {
  GLint dir;  // +1: the long edge is the left edge; -1: the right one
  GLuint z;
  GLint zStep[2], zDx;
  GLint color[4], colorStep[4][2], colorDx[4];
  GLint colorOffset;  // the rounding offset in the 16.16 values, which the stores add themselves
  bool fixedTex;      // s and t as 32.32 (q and rho^2 q as floats all the same)
  int64_t st[2], stStep[2][2], stDx[2];
  GLfloat tex[4], texStep[4][2];
  GLfloat fog, fogStep[2];
  bool fixedFog;  // the eye distance of per-pixel fog as 16.16
  GLint eyeZ, eyeZStep[2], eyeZDx;
};

// A 16.16 value as the float the span stages take, less the offset the stores add back: exact
// for the values of a colour or texture coordinate below 256.
static inline GLfloat fromFixed(GLuint v, GLint offset) {
  return (GLfloat)(GLint)(v - (GLuint)offset) * (1.0f / 65536.0f);
}

// A 32.32 value as a float; the sums wrap as unsigned words.
static inline GLfloat fromWide(uint64_t v) { return (GLfloat)((GLdouble)(int64_t)v * (1.0 / 4294967296.0)); }

// Walks rows j0 <= j < j1. A span's start values are the long edge's, moved n pixels along the
// row to the span's first pixel: n = 0 when the long edge is the left edge, else 1 - length.
static void walkRows(GlContext *gc, LongEdge *e, GLint j0, GLint j1) {
  GlSpanState &s = gc->span;
  GLuint mode = s.rasterMode;
  if (mode & MODE_STENCIL) s.stencilAddress = rowAddress(gc, gc->buffers.stencilBuffer, j0, s.leftX);
  if (mode & MODE_DEPTH) s.depthAddress = rowAddress(gc, gc->buffers.depthBuffer, j0, s.leftX);
  s.spanBuffer = gc->drawBuffer;
  GLint clipY0 = gc->transform.clipBox[1], clipY1 = gc->transform.clipBox[3];
  GLint leftX = s.leftX, leftFrac = s.leftFrac, rightX = s.rightX, rightFrac = s.rightFrac;
  const bool smooth = (mode & MODE_SMOOTH_COLOR) != 0, texture = (mode & MODE_TEXTURE) != 0,
             depth = (mode & MODE_ZBUFFER) != 0, fog = (mode & MODE_FOG) != 0;
  const GLint colors = (mode & MODE_RGBA) ? 4 : 1;
  for (GLint j = j0; j < j1; j++) {
    GLint len = rightX - leftX;
    if (len > 0 && j >= clipY0 && j < clipY1) {
      const GLint n = e->dir > 0 ? 0 : 1 - len;
      s.spanX = leftX;
      s.spanY = j;
      s.spanLength = len;
      if (depth) s.spanZ = e->z + (GLuint)n * (GLuint)e->zDx;
      if (smooth)
        for (GLint k = 0; k < colors; k++)
          s.spanColor[k] = fromFixed((GLuint)e->color[k] + (GLuint)n * (GLuint)e->colorDx[k], e->colorOffset);
      if (texture) {
        for (GLint k = 0; k < 4; k++) s.spanTex[k] = e->tex[k] + (GLfloat)n * s.texDx[k];
        if (e->fixedTex)
          for (GLint k = 0; k < 2; k++)
            s.spanTex[k] = fromWide((uint64_t)e->st[k] + (uint64_t)(int64_t)n * (uint64_t)e->stDx[k]);
      }
      if (fog)
        s.spanFog = e->fixedFog ? fromFixed((GLuint)e->eyeZ + (GLuint)n * (GLuint)e->eyeZDx, 0)
                                : e->fog + (GLfloat)n * s.fogDx;
      runSpan(gc);
    }
    // The carry lands in bit 31: add as unsigned words, which wrap by definition.
    rightFrac = (GLint)((GLuint)rightFrac + (GLuint)s.rightFracStep);
    const bool rightCarry = rightFrac < 0;
    if (rightCarry) {
      rightFrac &= 0x7FFFFFFF;
      rightX += s.rightStepBig;
    } else {
      rightX += s.rightStepSmall;
    }
    leftFrac = (GLint)((GLuint)leftFrac + (GLuint)s.leftFracStep);
    const bool carry = leftFrac < 0;
    if (carry) {
      leftFrac &= 0x7FFFFFFF;
      leftX += s.leftStepBig;
    } else {
      leftX += s.leftStepSmall;
    }
    if (mode & MODE_STENCIL)
      s.stencilAddress += carry ? s.stencilAddressStepBig : s.stencilAddressStepSmall;
    if (mode & MODE_DEPTH) s.depthAddress += carry ? s.depthAddressStepBig : s.depthAddressStepSmall;
    const int k = (e->dir > 0 ? carry : rightCarry) ? 1 : 0;
    if (depth) e->z += (GLuint)e->zStep[k];
    if (smooth)
      for (GLint c = 0; c < colors; c++) e->color[c] = (GLint)((GLuint)e->color[c] + (GLuint)e->colorStep[c][k]);
    if (texture) {
      for (GLint c = 0; c < 4; c++) e->tex[c] += e->texStep[c][k];
      if (e->fixedTex)
        for (GLint c = 0; c < 2; c++) e->st[c] = (int64_t)((uint64_t)e->st[c] + (uint64_t)e->stStep[c][k]);
    }
    if (fog) {
      e->fog += e->fogStep[k];
      e->eyeZ = (GLint)((GLuint)e->eyeZ + (GLuint)e->eyeZStep[k]);
    }
  }
  s.leftX = leftX;
  s.leftFrac = leftFrac;
  s.rightX = rightX;
  s.rightFrac = rightFrac;
}

void __glTextureInterpolants(GLuint mode, const GlVertex *v, GLfloat f[3]) {
  const GLfloat w = (mode & MODE_TEX_PERSPECTIVE) ? v->invW : 1.0f;
  f[0] = v->texture[0][0] * w;
  f[1] = v->texture[0][1] * w;
  f[2] = v->texture[0][3] * w;
}

static GLfloat fogAttribute(GlContext *gc, const GlVertex *v) {
  return gc->hintState.fog == GL_NICEST ? v->eye[2] : v->fog;
}

bool __glSetupTriangleGradients(GlContext *gc, GlVertex *top, GlVertex *mid, GlVertex *bot, GlVertex *pv,
                                GLfloat rhoQ[3], GLfloat fog[3]) {
  GlSpanState &s = gc->span;
  GLuint mode = s.rasterMode;
  GLfloat dxA = top->window[0] - bot->window[0], dxB = mid->window[0] - bot->window[0];
  GLfloat dyA = top->window[1] - bot->window[1], dyB = mid->window[1] - bot->window[1];
  GLfloat area = dyB * dxA - dyA * dxB;
  // Vertices on the 1/8-pixel grid of the advertised subpixel precision make an area of 0 or at
  // least 1/128; anything below 1/256 is a rounding sliver. Its gradients would run to infinity
  // (NaN colours and depths at the first pixel), so it is drawn as the empty triangle it is.
  if (!(fabsf(area) >= 1.0f / 256.0f)) return false;
  GLfloat r = 1.0f / area;
  auto dfdx = [&](GLfloat fA, GLfloat fB) { return (fA * dyB - fB * dyA) * r; };
  auto dfdy = [&](GLfloat fA, GLfloat fB) { return (fB * dxA - fA * dxB) * r; };

  // 4. Colour.
  GLint colors = (mode & MODE_RGBA) ? 4 : 1;
  if (mode & MODE_SMOOTH_COLOR) {
    for (GLint k = 0; k < colors; k++) {
      GLfloat fA = top->color[k] - bot->color[k], fB = mid->color[k] - bot->color[k];
      s.colorDx[k] = dfdx(fA, fB);
      s.colorDy[k] = dfdy(fA, fB);
    }
  } else {
    for (GLint k = 0; k < colors; k++) s.spanColor[k] = pv->color[k];
  }

  // 5. Texture: s, t, q (times 1/w for perspective) and rho^2 * q.
  rhoQ[0] = rhoQ[1] = rhoQ[2] = 0.0f;
  if (mode & MODE_TEXTURE) {
    GlVertex *v3[3] = {top, mid, bot};
    GLfloat f[3][3];
    for (int i = 0; i < 3; i++) __glTextureInterpolants(mode, v3[i], f[i]);
    for (int k = 0; k < 3; k++) {
      s.texDx[k] = dfdx(f[0][k] - f[2][k], f[1][k] - f[2][k]);
      s.texDy[k] = dfdy(f[0][k] - f[2][k], f[1][k] - f[2][k]);
    }
    GlPolygonRhoProc rho = gc->procs.textureProcs.polygonRho;
    for (int i = 0; i < 3; i++)
      rhoQ[i] = rho ? rho(gc, &s, f[i][0], f[i][1], f[i][2]) * f[i][2] : 0.0f;
    s.texDx[3] = dfdx(rhoQ[0] - rhoQ[2], rhoQ[1] - rhoQ[2]);
    s.texDy[3] = dfdy(rhoQ[0] - rhoQ[2], rhoQ[1] - rhoQ[2]);
  }

  // 6. Depth.
  if (mode & MODE_ZBUFFER) {
    GLfloat fA = top->window[2] - bot->window[2], fB = mid->window[2] - bot->window[2];
    s.zDx = dfdx(fA, fB);
    s.zDy = dfdy(fA, fB);
    s.zDxInt = trunc32(s.zDx);
    s.zDx32 = (GLint)((GLuint)s.zDxInt << 5);
  }

  // 7. Fog.
  fog[0] = fog[1] = fog[2] = 0.0f;
  if (mode & MODE_FOG) {
    fog[0] = fogAttribute(gc, top);
    fog[1] = fogAttribute(gc, mid);
    fog[2] = fogAttribute(gc, bot);
    s.fogDx = dfdx(fog[0] - fog[2], fog[1] - fog[2]);
    s.fogDy = dfdy(fog[0] - fog[2], fog[1] - fog[2]);
  }
  return true;
}

void __glFillTriangleSpan(GlContext *gc, GLint x, GLint y, GLint length) {
  GlSpanState &s = gc->span;
  const GLuint mode = s.rasterMode;
  if (length <= 0 || y < gc->transform.clipBox[1] || y >= gc->transform.clipBox[3]) return;
  if (mode & MODE_STENCIL) s.stencilAddress = rowAddress(gc, gc->buffers.stencilBuffer, y, x);
  if (mode & MODE_DEPTH) s.depthAddress = rowAddress(gc, gc->buffers.depthBuffer, y, x);
  s.spanBuffer = gc->drawBuffer;
  s.spanX = x;
  s.spanY = y;
  s.spanLength = length;
  runSpan(gc);
}

void __glFillTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GlSpanState &s = gc->span;
  const GLuint mode = s.rasterMode;
  s.trianglesBy[TRIANGLES_BY_GENERAL]++;

  // 1. The corners on the 1/16 grid and their order by row, as the fixed rasterizer takes them
  // (the vertices themselves are left as they came).
  GlVertex *vs[3] = {a, b, c};
  int64_t gx[3], gy[3];
  for (int i = 0; i < 3; i++) __glSnapToGrid(gc, vs[i], &gx[i], &gy[i]);
  int t, m, bo;
  __glSortGridRows(gy, &t, &m, &bo);
  const GlVertex *top = vs[t], *mid = vs[m], *bot = vs[bo];
  const int64_t dyLong = gy[bo] - gy[t], dxMid = gx[m] - gx[t];
  const int64_t dxLong = gx[bo] - gx[t], dyMid = gy[m] - gy[t];
  const int64_t area16 = dyLong * dxMid - dxLong * dyMid;  // 256 x area
  if (area16 == 0) return;
  // The walker counts in biased coordinates.
  int64_t bx[3], by[3];
  for (int i = 0; i < 3; i++) {
    bx[i] = gx[i] + (int64_t)gc->limits.windowBiasX * 16;
    by[i] = gy[i] + (int64_t)gc->limits.windowBiasY * 16;
  }
  const GLint yT = (GLint)__glFloorDiv(by[t], 16), yM = (GLint)__glFloorDiv(by[m], 16),
              yB = (GLint)__glFloorDiv(by[bo], 16);

  GlFrameAccess &ac = gc->access;
  if (ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc)) return;
  ac.accessCount++;
  if (yT != yB) {
    const GridEdge eLong = __glSetupGridEdge(bx[t], by[t], bx[bo], by[bo], yT);
    const GridEdge eUpper = __glSetupGridEdge(bx[t], by[t], bx[m], by[m], yT);
    const GridEdge eLower = __glSetupGridEdge(bx[m], by[m], bx[bo], by[bo], yM);
    LongEdge e = {};
    e.dir = area16 > 0 ? 1 : -1;  // the long edge is the left edge, or the right one
    // 2. The planes start at the long edge's pixel of the first row: its first pixel right of
    // the edge, or its last pixel left of it.
    const GridPlane p = __glGridPlane(area16, dyLong, dxMid, dxLong, dyMid, e.dir > 0 ? eLong.x : eLong.x - 1, yT,
                                      bx[t], by[t], eLong.step[0]);

    // 3. Colour in buffer units, in 16.16 with the rounding offset of the stores.
    const GLdouble L = (mode & MODE_DITHER) ? 1.0 / 32.0 : 0.5;
    e.colorOffset = __glGridFixed16(L);
    const GLint colors = (mode & MODE_RGBA) ? 4 : 1;
    const GLfloat ratio[4] = {gc->limits.redRatio, gc->limits.greenRatio, gc->limits.blueRatio,
                              gc->limits.alphaRatio};
    if (mode & MODE_SMOOTH_COLOR) {
      for (GLint k = 0; k < colors; k++) {
        const GLfloat ct = top->color[k] * ratio[k], cm = mid->color[k] * ratio[k], cb = bot->color[k] * ratio[k];
        __glGridFixedField(p, ct, cm, cb, L, &e.color[k], &e.colorDx[k], e.colorStep[k]);
        s.colorDx[k] = (GLfloat)e.colorDx[k] * (1.0f / 65536.0f);
      }
    } else {
      const GlVertex *pv = gc->vertices.provokingVertex;
      const GLfloat *pc = pv ? pv->color : a->color;
      for (GLint k = 0; k < colors; k++)
        s.spanColor[k] = fromFixed((GLuint)__glGridFixed16((GLdouble)(pc[k] * ratio[k]) + L), e.colorOffset);
    }

    // 4. Texture: s, t, q (times 1/w for perspective) and rho^2 * q; s and t of an affine texture
    // with one filter in 32.32.
    if (mode & MODE_TEXTURE) {
      const GlVertex *v3[3] = {top, mid, bot};
      GLfloat f[3][4];
      for (int i = 0; i < 3; i++) __glTextureInterpolants(mode, v3[i], f[i]);
      for (int k = 0; k < 3; k++)
        __glGridFloatField(p, f[0][k], f[1][k], f[2][k], &e.tex[k], &s.texDx[k], e.texStep[k], &s.texDy[k]);
      // The level of detail reads the gradients just set.
      GlPolygonRhoProc rho = gc->procs.textureProcs.polygonRho;
      for (int i = 0; i < 3; i++) f[i][3] = rho ? rho(gc, &s, f[i][0], f[i][1], f[i][2]) * f[i][2] : 0.0f;
      __glGridFloatField(p, f[0][3], f[1][3], f[2][3], &e.tex[3], &s.texDx[3], e.texStep[3], &s.texDy[3]);
      const TextureObject *tex = gc->textureUnits.textureInUse;
      e.fixedTex = tex && tex->minFilter == tex->magFilter && !(mode & MODE_TEX_PERSPECTIVE);
      if (e.fixedTex)
        for (int k = 0; k < 2; k++) {
          __glGridWideField(p, top->texture[0][k], mid->texture[0][k], bot->texture[0][k], &e.st[k], &e.stDx[k],
                            e.stStep[k]);
          s.texDx[k] = fromWide((uint64_t)e.stDx[k]);
        }
    }

    // 5. Depth in whole units, with polygon offset as the fixed rasterizer moves it.
    if (mode & MODE_ZBUFFER) {
      const bool offsetFill = (mode & MODE_OFFSET_FILL) != 0;
      GLfloat offset = 0.0f;
      if (offsetFill) {
        const GLfloat z3[3] = {a->window[2], b->window[2], c->window[2]};
        offset = __glGridPolygonOffset(gc, gx, gy, z3);
      }
      const GridDepth d = __glGridDepth(gc, p, top->window[2], mid->window[2], bot->window[2], offsetFill, offset);
      e.z = d.zRow;
      e.zDx = d.zDx;
      e.zStep[0] = d.zRowStep[0];
      e.zStep[1] = d.zRowStep[1];
      s.zDxInt = d.zDx;
      s.zDx32 = (GLint)((GLuint)d.zDx << 5);
      s.zDx = (GLfloat)d.zDx;
      s.zOffset = d.zOffset;
    }

    // 6. Fog: per-pixel fog's eye distance in 16.16 as the fixed rasterizer takes it.
    if (mode & MODE_FOG) {
      __glGridFloatField(p, fogAttribute(gc, top), fogAttribute(gc, mid), fogAttribute(gc, bot), &e.fog, &s.fogDx,
                         e.fogStep, &s.fogDy);
      e.fixedFog = gc->hintState.fog == GL_NICEST;
      if (e.fixedFog) {
        __glGridFixedField(p, top->eye[2], mid->eye[2], bot->eye[2], 0.0, &e.eyeZ, &e.eyeZDx, e.eyeZStep);
        s.fogDx = (GLfloat)e.eyeZDx * (1.0f / 65536.0f);
      }
    }

    // 7. Rows: the long edge walks on across the middle row, the short edge is set up again there.
    auto shortEdge = [&](const GridEdge &edge) { e.dir > 0 ? gridRightEdge(s, edge) : gridLeftEdge(gc, edge); };
    e.dir > 0 ? gridLeftEdge(gc, eLong) : gridRightEdge(s, eLong);
    if (yM != yT) {
      shortEdge(eUpper);
      walkRows(gc, &e, yT, yM);
    }
    if (yB != yM) {
      shortEdge(eLower);
      walkRows(gc, &e, yM, yB);
    }
  }
  // 8. End of the access bracket.
  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
}
