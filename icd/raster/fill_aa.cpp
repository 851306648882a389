// Antialiased triangles: the rows of the fill walker, where every pixel near an edge is weighed by
// the share of its subsamples inside all three edges. Coverage is counted against edges through
// the vertices snapped to the sub-pixel grid, each edge set up from its endpoints in a fixed
// order, so two triangles that share an edge count every subsample near it exactly once.
#include <string.h>

#include <utility>

#include "frame/context.h"
#include "frame/pick_procs.h"
#include "raster/depth.h"
#include "raster/fill_aa.h"
#include "raster/fragment.h"
#include "raster/grid_edge.h"
#include "raster/grid_plane.h"
#include "raster/line.h"
#include "raster/triangle.h"
#include "vertex/vertex.h"

namespace {

typedef void (*FogFragmentProc)(GlContext *gc, Fragment *frag, GLfloat distance);

const GLfloat kSubPixel = 8.0f;  // the context's three sub-pixel bits

inline GLint trunc32(GLfloat v) { return (GLint)(GLuint)(unsigned long long)(long long)v; }
inline GLfloat snap(GLfloat v) { return (GLfloat)trunc32(v * kSubPixel) / kSubPixel; }
inline GLint floorInt(GLfloat v) {
  const GLint i = trunc32(v);
  return (GLfloat)i > v ? i - 1 : i;
}

enum { PLANE_COLOR = 0, PLANE_S = 4, PLANE_T, PLANE_Q, PLANE_RHO, PLANE_Z, PLANE_FOG, PLANE_COUNT };

struct AATriangle {
  CoverageEdge edges[3];
  CoverageGrid grid;
  AttributePlane planes[PLANE_COUNT];
  GLint colors;  // colour planes in use: 4 (RGBA) or 1 (index)
  const GLfloat *flatColor;
  // Polygon offset fill: depth from the plane through the corners on the 1/16 grid, moved and
  // held to the range as the fill walker has it (offsetGrid), so that a pixel stores the same
  // depth whichever path draws it. A triangle with no area on that grid has no fully covered run;
  // its fragments take `offset` (depth units) on the depth plane above.
  bool offsetFill, offsetGrid;
  GLfloat offset;
  int64_t area16, dyLong, dxMid, dxLong, dyMid;  // the grid terms of __glGridPlane
  int64_t topX, topY;                            // the top corner, biased, in 1/16 pixels
  GLfloat windowZ[3], windowOffset;              // top, middle, bottom corner and the offset, window depth
  // The fully covered runs go through the span procedures with the fill walker's interpolants
  // (perspective-correct texture, offset depth), started from the top vertex; false when the
  // triangle is too thin for gradients and every pixel is a fragment.
  bool spans;
  GlVertex *top;
  GLfloat topRhoQ, topFog;
};

struct Pt {
  GLfloat x, y;
};

// x where the edge from p to q crosses the row centre y.
GLfloat edgeX(Pt p, Pt q, GLfloat y) {
  return p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y);
}

bool stippled(GlContext *gc, GLint i, GLint j) {
  const GlSpanState &s = gc->span;
  const GLint y = j - gc->limits.windowBiasY;
  const GLint row = gc->drawable.yInverted ? gc->drawable.height - y - 1 : y;
  return ((s.stipple[row & 31] >> (31 - (i & 31))) & 1) == 0;
}

// The fragment of pixel (i, j) with coverage c, its attributes taken at the plane point (x, y)
// that the coverage count left.
void emit(GlContext *gc, const AATriangle &t, GLint i, GLint j, GLfloat x, GLfloat y, GLfloat c) {
  const GLuint mode = gc->span.rasterMode;
  if ((mode & MODE_STIPPLE) && stippled(gc, i, j)) return;
  Fragment f;
  for (GLint k = 0; k < 4; k++) f.color[k] = t.flatColor[k];
  if (mode & MODE_SMOOTH_COLOR)
    for (GLint k = 0; k < t.colors; k++)
      f.color[k] = __glEvalAttributePlane(&t.planes[PLANE_COLOR + k], x, y);
  if (mode & MODE_TEXTURE) {
    GlTextureProc texture = gc->procs.textureProcs.texture;
    const GLfloat q = __glEvalAttributePlane(&t.planes[PLANE_Q], x, y);
    if (texture)
      texture(gc, f.color, __glEvalAttributePlane(&t.planes[PLANE_S], x, y) / q,
              __glEvalAttributePlane(&t.planes[PLANE_T], x, y) / q,
              __glEvalAttributePlane(&t.planes[PLANE_RHO], x, y) / q);
  }
  if (mode & MODE_FOG) {
    FogFragmentProc fog =
        reinterpret_cast<FogFragmentProc>(reinterpret_cast<void (*)(void)>(gc->procs.fogFragment));
    if (fog) fog(gc, &f, __glEvalAttributePlane(&t.planes[PLANE_FOG], x, y));
  }
  if (mode & MODE_RGBA)
    f.color[3] *= c;
  else
    f.color[0] = __glCoverageToBits(f.color[0], c);
  f.x = i;
  f.y = j;
  f.z = 0;
  if (t.offsetGrid) {
    // The plane taken at (x + 0.5, y + 0.5), the window position, as the attribute planes take it;
    // the stored value goes back to depth units for the fragment procedure's shift.
    GridPlane p = __glGridPlane(t.area16, t.dyLong, t.dxMid, t.dxLong, t.dyMid, 0, 0, t.topX, t.topY, 0);
    p.nx = (GLdouble)x + 0.5 - (GLdouble)t.topX / 16.0;
    p.cy = (GLdouble)y + 0.5 - (GLdouble)t.topY / 16.0;
    const GridDepth d = __glGridDepth(gc, p, t.windowZ[0], t.windowZ[1], t.windowZ[2], true, t.windowOffset);
    const BufferObject *db = &gc->buffers.depthBuffer;
    f.z = __glOffsetDepthWord(d.zRow, d.zOffset, __glOffsetWordShift(db), __glDepthUnit(db)) << (db->depthShift & 31);
  } else if (mode & MODE_ZBUFFER) {
    GLfloat z = __glEvalAttributePlane(&t.planes[PLANE_Z], x, y);
    if (t.offsetFill) {
      const GLfloat limit = (GLfloat)gc->buffers.depthBuffer.depthScale;
      z += t.offset;
      z = z < 0.0f ? 0.0f : z > limit ? limit : z;
    }
    f.z = (GLuint)(unsigned long long)(long long)z;
  }
  gc->procs.fragmentProc(gc->drawBuffer, &f);
}

// Coverage of pixel i on row j; draws it when partly covered. Returns the coverage.
GLfloat visit(GlContext *gc, const AATriangle &t, GLint i, GLint j, bool drawFull) {
  GLfloat x = (GLfloat)i + 0.5f, y = (GLfloat)j + 0.5f;
  const GLfloat c = __glPixelCoverage(t.edges, &x, &y, &t.grid);
  if (c > 0.0f && (drawFull || c < 1.0f)) emit(gc, t, i, j, x, y, c);
  return c;
}

// One row: the pixels from xL leftwards and from xR rightwards while they are covered, the
// partly covered pixels inwards from both sides, and the fully covered run between them.
void scanRow(GlContext *gc, const AATriangle &t, GLint j, GLint xL, GLint xR) {
  for (GLint i = xL;; i--)
    if (visit(gc, t, i, j, true) == 0.0f) break;
  GLint s = xL + 1;
  for (;; s++) {
    const GLfloat c = visit(gc, t, s, j, false);
    if (c == 0.0f) return;
    if (c == 1.0f) break;
  }
  if (xR < s) return;
  for (GLint i = xR;; i++)
    if (visit(gc, t, i, j, true) == 0.0f) break;
  GLint e = xR - 1;
  for (;; e--) {
    const GLfloat c = visit(gc, t, e, j, false);
    if (c == 1.0f) break;
    if (c == 0.0f || e < s) return;
  }
  if (t.spans) {
    GlVertex *top = t.top;
    __glSetupLeftEdgeAttributes(gc, top, top->color, t.topFog, t.topRhoQ, (GLfloat)(s + 1) - top->window[0],
                                (GLfloat)(j + 1) - top->window[1]);
    if (t.offsetGrid) {
      // The run's depth words as the fill walker's, from its first pixel.
      const GridPlane p = __glGridPlane(t.area16, t.dyLong, t.dxMid, t.dxLong, t.dyMid, s, j, t.topX, t.topY, 0);
      const GridDepth d = __glGridDepth(gc, p, t.windowZ[0], t.windowZ[1], t.windowZ[2], true, t.windowOffset);
      GlSpanState &span = gc->span;
      span.spanZ = d.zRow;
      span.zDxInt = d.zDx;
      span.zDx32 = (GLint)((GLuint)d.zDx << 5);
      span.zOffset = d.zOffset;
    }
    __glFillTriangleSpan(gc, s, j, e - s + 1);
    return;
  }
  for (GLint i = s; i <= e; i++) {
    GLfloat x = (GLfloat)i + 0.5f, y = (GLfloat)j + 0.5f;
    emit(gc, t, i, j, x, y, 1.0f);
  }
}

// The offset depth of t on the 1/16 grid, from the corners a, b, c and their window depths z
// (before scaling), as the fill walker takes it.
void setupOffsetPlane(GlContext *gc, AATriangle *t, GlVertex *const abc[3], const GLfloat z[3]) {
  int64_t gx[3], gy[3];
  for (int i = 0; i < 3; i++) __glSnapToGrid(gc, abc[i], &gx[i], &gy[i]);
  const GLfloat offset = __glGridPolygonOffset(gc, gx, gy, z);
  t->offset = offset * __glDepthFactor(gc);
  int top, mid, bot;
  __glSortGridRows(gy, &top, &mid, &bot);
  t->dyLong = gy[bot] - gy[top];
  t->dxMid = gx[mid] - gx[top];
  t->dxLong = gx[bot] - gx[top];
  t->dyMid = gy[mid] - gy[top];
  t->area16 = t->dyLong * t->dxMid - t->dxLong * t->dyMid;
  t->offsetGrid = t->area16 != 0;
  if (!t->offsetGrid) return;
  t->topX = gx[top] + (int64_t)gc->limits.windowBiasX * 16;
  t->topY = gy[top] + (int64_t)gc->limits.windowBiasY * 16;
  t->windowZ[0] = z[top];
  t->windowZ[1] = z[mid];
  t->windowZ[2] = z[bot];
  t->windowOffset = offset;
}

}  // namespace

void __glSetupCoverageEdge(CoverageEdge *edge, const GLfloat p[2], const GLfloat q[2],
                           const GLfloat r[2]) {
  if (q[1] < p[1] || (q[1] == p[1] && q[0] < p[0])) {
    const GLfloat *swap = p;
    p = q;
    q = swap;
  }
  edge->a = -(q[1] - p[1]);
  edge->b = q[0] - p[0];
  edge->c = (q[1] - p[1]) * p[0] - (q[0] - p[0]) * p[1];
  edge->side = edge->a * r[0] + edge->b * r[1] + edge->c > 0.0f;
}

void __glSetupAttributePlane(AttributePlane *plane, const GLfloat p0[2], const GLfloat p1[2],
                             const GLfloat p2[2], GLfloat f0, GLfloat f1, GLfloat f2) {
  const GLfloat x1 = p1[0] - p0[0], y1 = p1[1] - p0[1];
  const GLfloat x2 = p2[0] - p0[0], y2 = p2[1] - p0[1];
  const GLfloat d1 = f1 - f0, d2 = f2 - f0;
  const GLfloat r = x1 * y2 - x2 * y1;
  plane->a = (d2 * y1 - y2 * d1) / r;
  plane->b = (x2 * d1 - d2 * x1) / r;
  plane->c = 1.0f;
  plane->d = -(f0 + plane->a * (p0[0] - 0.5f) + plane->b * (p0[1] - 0.5f));
}

GLfloat __glEvalAttributePlane(const AttributePlane *plane, GLfloat x, GLfloat y) {
  return -(plane->a * x + plane->b * y + plane->d);
}

void __glSetupCoverageGrid(CoverageGrid *grid, GLint n) {
  grid->n = n;
  grid->step = 1.0f / (GLfloat)n;
  grid->first = grid->step * 0.5f - 0.5f;
  grid->last = 0.5f - grid->step * 0.5f;
  grid->samples = n * n;
  grid->invSamples = 1.0f / (GLfloat)(n * n);
}

GLfloat __glPixelCoverage(const CoverageEdge edges[3], GLfloat *x, GLfloat *y,
                          const CoverageGrid *grid) {
  GLint count = 0;
  GLfloat minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (GLint l = 0; l < grid->n; l++) {
    const GLfloat sy = *y + 0.5f + grid->first + (GLfloat)l * grid->step;
    for (GLint k = 0; k < grid->n; k++) {
      const GLfloat sx = *x + 0.5f + grid->first + (GLfloat)k * grid->step;
      bool inside = true;
      for (GLint e = 0; e < 3 && inside; e++)
        inside = (edges[e].a * sx + edges[e].b * sy + edges[e].c > 0.0f) == edges[e].side;
      if (!inside) continue;
      if (count == 0 || sx < minX) minX = sx;
      if (count == 0 || sx > maxX) maxX = sx;
      if (count == 0 || sy < minY) minY = sy;
      if (count == 0 || sy > maxY) maxY = sy;
      count++;
    }
  }
  if (count == 0) return 0.0f;
  *x = (minX + maxX) * 0.5f - 0.5f;
  *y = (minY + maxY) * 0.5f - 0.5f;
  return count == grid->samples ? 1.0f : (GLfloat)count * grid->invSamples;
}

void __glFillAntiAliasedTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  const GLuint mode = gc->span.rasterMode;
  gc->span.trianglesBy[TRIANGLES_BY_GENERAL]++;
  // Depth and colours into buffer units, put back on every exit.
  GlVertex *v[3] = {a, b, c};
  GLfloat z[3];
  const GLfloat depthFactor = __glDepthFactor(gc), half = (GLfloat)__glDepthHalfStep(&gc->buffers.depthBuffer);
  for (int i = 0; i < 3; i++) {
    z[i] = v[i]->window[2];
    v[i]->window[2] = v[i]->window[2] * depthFactor + half;
  }
  GlVertex *pv = gc->vertices.provokingVertex;
  GLfloat *colorPtr[4] = {pv->color, a->color, b->color, c->color};
  GLfloat savedColor[4][4];
  const GLfloat ratio[4] = {gc->limits.redRatio, gc->limits.greenRatio, gc->limits.blueRatio,
                            gc->limits.alphaRatio};
  for (int i = 0; i < 4; i++) {
    bool seen = false;
    for (int k = 0; k < i; k++) seen = seen || colorPtr[k] == colorPtr[i];
    memcpy(savedColor[i], colorPtr[i], sizeof savedColor[i]);
    if (!seen)
      for (int k = 0; k < 4; k++) colorPtr[i][k] *= ratio[k];
  }

  // Top (smallest y), middle, bottom.
  if (v[1]->window[1] < v[0]->window[1]) std::swap(v[0], v[1]);
  if (v[2]->window[1] < v[1]->window[1]) std::swap(v[1], v[2]);
  if (v[1]->window[1] < v[0]->window[1]) std::swap(v[0], v[1]);
  GLfloat sp[3][2], up[3][2];
  for (int i = 0; i < 3; i++) {
    up[i][0] = v[i]->window[0];
    up[i][1] = v[i]->window[1];
    sp[i][0] = snap(up[i][0]);
    sp[i][1] = snap(up[i][1]);
  }
  const GLfloat area = (sp[0][0] - sp[2][0]) * (sp[1][1] - sp[2][1]) -
                       (sp[1][0] - sp[2][0]) * (sp[0][1] - sp[2][1]);
  GlFrameAccess &ac = gc->access;
  if (area != 0.0f && !(ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc))) {
    ac.accessCount++;
    AATriangle t;
    __glSetupCoverageEdge(&t.edges[0], sp[0], sp[1], sp[2]);
    __glSetupCoverageEdge(&t.edges[1], sp[1], sp[2], sp[0]);
    __glSetupCoverageEdge(&t.edges[2], sp[2], sp[0], sp[1]);
    __glSetupCoverageGrid(&t.grid, gc->hintState.polygonSmooth == GL_NICEST ? 8 : 4);
    t.colors = (mode & MODE_RGBA) ? 4 : 1;
    t.flatColor = pv->color;
    auto plane = [&](GLint k, GLfloat f0, GLfloat f1, GLfloat f2) {
      __glSetupAttributePlane(&t.planes[k], up[0], up[1], up[2], f0, f1, f2);
    };
    if (mode & MODE_SMOOTH_COLOR)
      for (GLint k = 0; k < t.colors; k++)
        plane(PLANE_COLOR + k, v[0]->color[k], v[1]->color[k], v[2]->color[k]);
    if (mode & MODE_TEXTURE) {
      // s, t and q times 1/w under perspective correction, as the fill walker interpolates them,
      // so that the edge fragments are corrected like the runs between them.
      GLfloat f[3][3];
      for (int i = 0; i < 3; i++) __glTextureInterpolants(mode, v[i], f[i]);
      for (GLint k = 0; k < 3; k++) plane(PLANE_S + k, f[0][k], f[1][k], f[2][k]);
      GlPolygonRhoProc rho = gc->procs.textureProcs.polygonRho;
      GLfloat r[3];
      for (int i = 0; i < 3; i++) r[i] = rho ? rho(gc, &gc->span, f[i][0], f[i][1], f[i][2]) * f[i][2] : 0.0f;
      plane(PLANE_RHO, r[0], r[1], r[2]);
    }
    if (mode & MODE_ZBUFFER) plane(PLANE_Z, v[0]->window[2], v[1]->window[2], v[2]->window[2]);
    if (mode & MODE_FOG) plane(PLANE_FOG, v[0]->eye[2], v[1]->eye[2], v[2]->eye[2]);
    GLfloat rhoQ[3], fog[3];
    t.spans = __glSetupTriangleGradients(gc, v[0], v[1], v[2], pv, rhoQ, fog);
    t.top = v[0];
    t.topRhoQ = rhoQ[0];
    t.topFog = fog[0];
    t.offsetFill = (mode & MODE_ZBUFFER) && (mode & MODE_OFFSET_FILL);
    t.offsetGrid = false;
    t.offset = 0.0f;
    if (t.offsetFill) {
      GlVertex *const abc[3] = {a, b, c};
      setupOffsetPlane(gc, &t, abc, z);
      t.spans = t.spans && t.offsetGrid;
    }

    // Rows whose centre (j + 1) lies below the top vertex and at or above the bottom one; each
    // row's first pixel at or after the left edge and first pixel after the right edge.
    const Pt top = {up[0][0], up[0][1]}, mid = {up[1][0], up[1][1]}, bot = {up[2][0], up[2][1]};
    const GLint j0 = floorInt(top.y), j1 = floorInt(bot.y);
    for (GLint j = j0; j < j1; j++) {
      const GLfloat yc = (GLfloat)(j + 1);
      if (yc <= top.y || yc > bot.y) continue;
      const GLfloat xLong = edgeX(top, bot, yc);
      const GLfloat xShort = yc <= mid.y ? edgeX(top, mid, yc) : edgeX(mid, bot, yc);
      const GLfloat left = xLong < xShort ? xLong : xShort, right = xLong < xShort ? xShort : xLong;
      scanRow(gc, t, j, floorInt(left), floorInt(right));
    }
    if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
  }

  for (int i = 3; i >= 0; i--) memcpy(colorPtr[i], savedColor[i], sizeof savedColor[i]);
  a->window[2] = z[0];
  b->window[2] = z[1];
  c->window[2] = z[2];
}
