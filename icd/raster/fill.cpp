// The general triangle fill walker. A pixel belongs to the triangle when its centre (biased index
// + 1) lies inside: rows j with top.y < j + 1 <= bottom.y, pixels i with left < i + 1 <= right.
// Edges walk in fixed point with a 31-bit fraction; every interpolant steps once per row by one
// of two precomputed increments chosen by the left edge's carry.
#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "raster/grid_edge.h"
#include "raster/depth.h"
#include "raster/triangle.h"

static const GLfloat kTwoTo31 = 2147483648.0f;
static const GLdouble kNoSlope = 99999.99999999999;  // stands in for a division by a zero gradient

// Conversions truncate towards zero to 64 bits and keep the low 32, so that large values and
// negative steps both work modulo 2^32.
static inline GLint trunc32(GLdouble v) { return (GLint)(GLuint)(unsigned long long)(long long)v; }

static inline GLint floatBitsSigned(GLfloat f) {
  GLint i;
  memcpy(&i, &f, sizeof i);
  return i;
}

static inline bool signBit(GLfloat f) { return floatBitsSigned(f) < 0; }
static inline bool isZero(GLfloat f) { return (floatBitsSigned(f) & 0x7FFFFFFF) == 0; }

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

GLfloat __glPolygonOffset(GlContext *gc) {
  const GlSpanState &s = gc->span;
  const BufferObject &d = gc->buffers.depthBuffer;
  GLfloat depthScale = (GLfloat)d.depthScale;
  GLfloat u = gc->polygonState.offsetUnits * d.offsetUnit * depthScale;
  GLfloat m = fabsf(s.zDx) > fabsf(s.zDy) ? fabsf(s.zDx) : fabsf(s.zDy);
  return (GLfloat)__glLimitDepthOffset((GLdouble)gc->polygonState.offsetFactor * m + u, depthScale);
}

GLuint __glSetupOffsetDepth(GlContext *gc, GlVertex *v, GLfloat dx, GLfloat dy) {
  GlSpanState &s = gc->span;
  const BufferObject &d = gc->buffers.depthBuffer;
  GLfloat depthScale = (GLfloat)d.depthScale;
  GLfloat offset = __glPolygonOffset(gc);
  GLfloat z = s.zDy * dy + s.zDx * dx + v->window[2] + offset;
  s.offsetZ = z;
  if (s.zDxInt < 0) {
    s.offsetLimitBack = d.depthScale;
    s.offsetLimitAhead = 0;
  } else {
    s.offsetLimitBack = 0;
    s.offsetLimitAhead = d.depthScale;
  }
  if (s.zDx > 0.0f) {
    s.offsetRun = (depthScale - z) / s.zDx;
    s.offsetRunFull = depthScale / s.zDx;
  } else if (s.zDx < 0.0f) {
    s.offsetRun = -z / s.zDx;
    s.offsetRunFull = -depthScale / s.zDx;
  } else {
    s.offsetRun = (GLfloat)((depthScale - z) * kNoSlope);
    s.offsetRunFull = (GLfloat)(depthScale * kNoSlope);
  }
  return (GLuint)trunc32(z);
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
    if (mode & MODE_OFFSET_FILL) {
      s.spanZ = __glSetupOffsetDepth(gc, v, dx, dy);
      if (isZero(s.zDx)) {
        s.offsetRunStepBig = (GLfloat)(-(GLdouble)s.zStepBig * kNoSlope);
        s.offsetRunStepSmall = (GLfloat)(-(GLdouble)s.zStepSmall * kNoSlope);
      } else {
        s.offsetRunStepBig = -(GLfloat)s.zStepBig / s.zDx;
        s.offsetRunStepSmall = -(GLfloat)s.zStepSmall / s.zDx;
      }
    } else {
      s.spanZ = (GLuint)trunc32(v->window[2] + s.zDx * dx + s.zDy * dy);
    }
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
  GLfloat color[4], tex[4], fog = s.spanFog, offsetZ = s.offsetZ, offsetRun = s.offsetRun;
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
  s.offsetZ += (GLfloat)k * s.zDx;
  s.offsetRun -= (GLfloat)k;
  if (depth) s.depthAddress += k * gc->buffers.depthBuffer.bytesPerPixel;
  if (stencil) s.stencilAddress += k * gc->buffers.stencilBuffer.bytesPerPixel;
  s.spanX = x0;
  s.spanLength = x1 - x0;
  gc->procs.spanProcs.run(gc);
  memcpy(s.spanColor, color, sizeof color);
  memcpy(s.spanTex, tex, sizeof tex);
  s.spanFog = fog;
  s.spanZ = z;
  s.offsetZ = offsetZ;
  s.offsetRun = offsetRun;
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

void __glFillTriangleRows(GlContext *gc, GLint j0, GLint j1) {
  GlSpanState &s = gc->span;
  GLuint mode = s.rasterMode;
  if (mode & MODE_STENCIL) s.stencilAddress = rowAddress(gc, gc->buffers.stencilBuffer, j0, s.leftX);
  if (mode & MODE_DEPTH) s.depthAddress = rowAddress(gc, gc->buffers.depthBuffer, j0, s.leftX);
  s.spanBuffer = gc->drawBuffer;
  GLint clipY0 = gc->transform.clipBox[1], clipY1 = gc->transform.clipBox[3];
  GLint leftX = s.leftX, leftFrac = s.leftFrac, rightX = s.rightX, rightFrac = s.rightFrac;
  bool smooth = (mode & MODE_SMOOTH_COLOR) != 0;
  GLint colors = (mode & MODE_RGBA) ? 4 : 1;
  for (GLint j = j0; j < j1; j++) {
    GLint len = rightX - leftX;
    if (len > 0 && j >= clipY0 && j < clipY1) {
      s.spanX = leftX;
      s.spanY = j;
      s.spanLength = len;
      runSpan(gc);
    }
    // The carry lands in bit 31: add as unsigned words, which wrap by definition.
    rightFrac = (GLint)((GLuint)rightFrac + (GLuint)s.rightFracStep);
    if (rightFrac < 0) {
      rightFrac &= 0x7FFFFFFF;
      rightX += s.rightStepBig;
    } else {
      rightX += s.rightStepSmall;
    }
    leftFrac = (GLint)((GLuint)leftFrac + (GLuint)s.leftFracStep);
    bool carry = leftFrac < 0;
    if (carry) {
      leftFrac &= 0x7FFFFFFF;
      leftX += s.leftStepBig;
    } else {
      leftX += s.leftStepSmall;
    }
    if (smooth)
      for (GLint k = 0; k < colors; k++) s.spanColor[k] += carry ? s.colorStepBig[k] : s.colorStepSmall[k];
    if (mode & MODE_TEXTURE)
      for (GLint k = 0; k < 4; k++) s.spanTex[k] += carry ? s.texStepBig[k] : s.texStepSmall[k];
    if (mode & MODE_STENCIL)
      s.stencilAddress += carry ? s.stencilAddressStepBig : s.stencilAddressStepSmall;
    if (mode & MODE_DEPTH) {
      GLint dz = carry ? s.zStepBig : s.zStepSmall;
      s.spanZ += (GLuint)dz;
      if (mode & MODE_OFFSET_FILL) {
        s.offsetZ += (GLfloat)dz;
        s.offsetRun += carry ? s.offsetRunStepBig : s.offsetRunStepSmall;
      }
      s.depthAddress += carry ? s.depthAddressStepBig : s.depthAddressStepSmall;
    }
    if (mode & MODE_FOG) s.spanFog += carry ? s.fogStepBig : s.fogStepSmall;
  }
  s.leftX = leftX;
  s.leftFrac = leftFrac;
  s.rightX = rightX;
  s.rightFrac = rightFrac;
}

// Colours scaled for this triangle, each once, with the values to put back.
struct ScaledColors {
  GLfloat *ptr[4];
  GLfloat saved[4][4];
  GLint count;
};

static void scaleColor(GlContext *gc, ScaledColors *sc, GLfloat *c) {
  for (GLint i = 0; i < sc->count; i++)
    if (sc->ptr[i] == c) return;
  memcpy(sc->saved[sc->count], c, 4 * sizeof(GLfloat));
  sc->ptr[sc->count++] = c;
  c[0] *= gc->limits.redRatio;
  c[1] *= gc->limits.greenRatio;
  c[2] *= gc->limits.blueRatio;
  c[3] *= gc->limits.alphaRatio;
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
    for (int i = 0; i < 3; i++) {
      GLfloat w = (mode & MODE_TEX_PERSPECTIVE) ? v3[i]->invW : 1.0f;
      f[i][0] = v3[i]->texture[0][0] * w;
      f[i][1] = v3[i]->texture[0][1] * w;
      f[i][2] = v3[i]->texture[0][3] * w;
    }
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
  s.trianglesBy[TRIANGLES_BY_GENERAL]++;

  // 1. Depth and colour into buffer units, remembering what to put back.
  GLfloat za = a->window[2], zb = b->window[2], zc = c->window[2];
  const GLfloat depthFactor = __glDepthFactor(gc), half = (GLfloat)__glDepthHalfStep(&gc->buffers.depthBuffer);
  a->window[2] = a->window[2] * depthFactor + half;
  b->window[2] = b->window[2] * depthFactor + half;
  c->window[2] = c->window[2] * depthFactor + half;
  GlVertex *pv = gc->vertices.provokingVertex;
  ScaledColors sc = {};
  scaleColor(gc, &sc, pv->color);
  scaleColor(gc, &sc, a->color);
  scaleColor(gc, &sc, b->color);
  scaleColor(gc, &sc, c->color);

  // 2. Sort by y (bit patterns as integers: window coordinates are positive).
  GLint ay = floatBitsSigned(a->window[1]), by = floatBitsSigned(b->window[1]),
        cy = floatBitsSigned(c->window[1]);
  GlVertex *top, *mid, *bot;
  if (by > ay) {
    if (cy > by) { top = a; mid = b; bot = c; }
    else if (cy > ay) { top = a; mid = c; bot = b; }
    else { top = c; mid = a; bot = b; }
  } else {
    if (cy > by) {
      if (cy <= ay) { top = b; mid = c; bot = a; }
      else { top = b; mid = a; bot = c; }
    } else { top = c; mid = b; bot = a; }
  }

  // 3. to 7. Gradients with the bottom vertex as origin.
  GLfloat rhoQ[3], fog[3];  // top, middle, bottom
  if (__glSetupTriangleGradients(gc, top, mid, bot, pv, rhoQ, fog)) {
    const GLfloat fogT = fog[0], fogM = fog[1];
    // 8. Rows, inside the access bracket. Rows and edges come from the vertices snapped to the
    // 1/16 grid, exactly as in the fixed rasterizer; the attributes keep the float positions.
    // Snapping never reorders the sorted vertices. The walker counts in biased coordinates.
    int64_t gx[3], gy[3];  // top, middle, bottom
    const GlVertex *sorted[3] = {top, mid, bot};
    for (int i = 0; i < 3; i++) {
      __glSnapToGrid(gc, sorted[i], &gx[i], &gy[i]);
      gx[i] += (int64_t)gc->limits.windowBiasX * 16;
      gy[i] += (int64_t)gc->limits.windowBiasY * 16;
    }
    const GLint yT = (GLint)__glFloorDiv(gy[0], 16), yM = (GLint)__glFloorDiv(gy[1], 16),
                yB = (GLint)__glFloorDiv(gy[2], 16);
    const int64_t gridArea = (gy[2] - gy[0]) * (gx[1] - gx[0]) - (gx[2] - gx[0]) * (gy[1] - gy[0]);
    GlFrameAccess &ac = gc->access;
    if (!(ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc))) {
      ac.accessCount++;
      if (yT != yB && gridArea != 0) {
        GLfloat dy0 = (GLfloat)(yT + 1) - top->window[1];
        const GridEdge eLong = __glSetupGridEdge(gx[0], gy[0], gx[2], gy[2], yT);
        const GridEdge eUpper = __glSetupGridEdge(gx[0], gy[0], gx[1], gy[1], yT);
        const GridEdge eLower = __glSetupGridEdge(gx[1], gy[1], gx[2], gy[2], yM);
        if (gridArea > 0) {
          // 9. The long edge is the left edge.
          gridLeftEdge(gc, eLong);
          __glSetupLeftEdgeAttributes(gc, top, top->color, fogT, rhoQ[0],
                                      (GLfloat)(s.leftX + 1) - top->window[0], dy0);
          if (yM != yT) {
            gridRightEdge(s, eUpper);
            __glFillTriangleRows(gc, yT, yM);
          }
          if (yB != yM) {
            gridRightEdge(s, eLower);
            __glFillTriangleRows(gc, yM, yB);
          }
        } else {
          // 10. The long edge is the right edge.
          gridRightEdge(s, eLong);
          if (yM != yT) {
            gridLeftEdge(gc, eUpper);
            __glSetupLeftEdgeAttributes(gc, top, top->color, fogT, rhoQ[0],
                                        (GLfloat)(s.leftX + 1) - top->window[0], dy0);
            __glFillTriangleRows(gc, yT, yM);
          }
          if (yB != yM) {
            GLfloat dy1 = (GLfloat)(yM + 1) - mid->window[1];
            gridLeftEdge(gc, eLower);
            __glSetupLeftEdgeAttributes(gc, mid, mid->color, fogM, rhoQ[1],
                                        (GLfloat)(s.leftX + 1) - mid->window[0], dy1);
            __glFillTriangleRows(gc, yM, yB);
          }
        }
      }
      // 11. End of the access bracket.
      if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
    }
  }

  // 12. Put back what step 1 scaled.
  a->window[2] = za;
  b->window[2] = zb;
  c->window[2] = zc;
  for (GLint i = sc.count - 1; i >= 0; i--) memcpy(sc.ptr[i], sc.saved[i], 4 * sizeof(GLfloat));
}
