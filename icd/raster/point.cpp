// The render-point procedures: every pixel of a point becomes one fragment for the context's
// single-fragment procedure, which clips it to the window and runs the per-fragment tests.
#include "frame/context.h"
#include "frame/pick_procs.h"
#include "raster/fragment.h"
#include "raster/line.h"
#include "raster/line_setup.h"
#include "raster/point.h"
#include "vertex/vertex.h"

namespace {

typedef void (*FogFragmentProc)(GlContext *gc, Fragment *frag, GLfloat distance);
typedef void (*FogColorProc)(GlContext *gc, GLfloat out[4], const GLfloat in[4], GLfloat factor);

// A procedure slot read as the shape its procedure has.
template <class T>
T slotAs(GlProc proc) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(proc));
}

inline GLint trunc32(GLfloat v) { return (GLint)(GLuint)(unsigned long long)(long long)v; }

// The vertex in buffer units for the length of one point: window z times the depth-value factor,
// the colour times the colour-to-buffer factors; put back on every exit.
struct ScaledPoint {
  GlVertex *v;
  LineSaved saved;
};

ScaledPoint scalePoint(GlContext *gc, GlVertex *v) {
  ScaledPoint p;
  p.v = v;
  __glScaleLineVertices(gc, v, v, &p.saved);
  return p;
}

void restorePoint(const ScaledPoint &p) { __glRestoreLineVertices(p.v, p.v, &p.saved); }

bool beginAccess(GlContext *gc) {
  GlFrameAccess &ac = gc->access;
  if (ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc)) return false;
  ac.accessCount++;
  return true;
}

void endAccess(GlContext *gc) {
  GlFrameAccess &ac = gc->access;
  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
}

// The fragment of the point's centre pixel with the scaled vertex colour and depth.
Fragment centreFragment(const GlVertex *v) {
  Fragment f;
  f.x = trunc32(v->window[0] - 0.5f);
  f.y = trunc32(v->window[1] - 0.5f);
  f.z = (GLuint)(unsigned long long)(long long)v->window[2];
  for (int k = 0; k < 4; k++) f.color[k] = v->color[k];
  return f;
}

// Points are textured once, at the vertex, with no level-of-detail term beyond 1.
void texturePoint(GlContext *gc, const GlVertex *v, Fragment *f) {
  GlTextureProc texture = gc->procs.textureProcs.texture;
  if (!texture) return;
  const GLfloat q = v->texture[0][3];
  texture(gc, f->color, v->texture[0][0] / q, v->texture[0][1] / q, 1.0f);
}

void fogPoint(GlContext *gc, const GlVertex *v, Fragment *f) {
  FogFragmentProc fog = slotAs<FogFragmentProc>(gc->procs.fogFragment);
  if (fog) fog(gc, f, v->eye[2]);
}

void drawFragment(GlContext *gc, Fragment *f) {
  if (beginAccess(gc)) {
    gc->procs.fragmentProc(gc->drawBuffer, f);
    endAccess(gc);
  }
}

GLfloat pointSize(GlContext *gc, GlVertex *v, GLfloat fixed) {
  GlPointSizeProc size = slotAs<GlPointSizeProc>(gc->procs.pointSizeProc);
  return size ? size(gc, v) : fixed;
}

// Every pixel of the square [x0, x1] x [y0, y1] whose coverage is above 0, bottom row first.
// alpha (RGBA) or the index's low bits (colour index) carry the coverage.
void drawDisc(GlContext *gc, GlVertex *v, bool rgba) {
  const GLfloat s = pointSize(gc, v, gc->pointState.snappedSize);
  const GLfloat r = s * 0.5f, r2 = r * r;
  const GLfloat cx = v->window[0] - 0.5f, cy = v->window[1] - 0.5f;
  const GLint x0 = trunc32(cx - r), x1 = trunc32(cx + r);
  const GLint y0 = trunc32(cy - r), y1 = trunc32(cy + r);
  Fragment f = centreFragment(v);
  if (rgba && (gc->span.rasterMode & MODE_TEXTURE)) texturePoint(gc, v, &f);
  if (gc->span.rasterMode & MODE_FOG) fogPoint(gc, v, &f);
  const GLfloat base = rgba ? f.color[3] : f.color[0];
  if (!beginAccess(gc)) return;
  for (GLint j = y0; j <= y1; j++) {
    for (GLint i = x0; i <= x1; i++) {
      const GLfloat c = __glDiscCoverage((GLfloat)i + 0.5f - cx, (GLfloat)j + 0.5f - cy, r2);
      if (c <= 0.0f) continue;
      if (rgba)
        f.color[3] = base * c;
      else
        f.color[0] = __glCoverageToBits(base, c);
      f.x = i;
      f.y = j;
      gc->procs.fragmentProc(gc->drawBuffer, &f);
    }
  }
  endAccess(gc);
}

}  // namespace

void __glRenderAliasedPoint(GlContext *gc, GlVertex *v) {
  const ScaledPoint p = scalePoint(gc, v);
  Fragment f = centreFragment(v);
  drawFragment(gc, &f);
  restorePoint(p);
}

void __glRenderAliasedTexturedPoint(GlContext *gc, GlVertex *v) {
  const ScaledPoint p = scalePoint(gc, v);
  Fragment f = centreFragment(v);
  texturePoint(gc, v, &f);
  drawFragment(gc, &f);
  restorePoint(p);
}

void __glRenderWidePoint(GlContext *gc, GlVertex *v) {
  const ScaledPoint p = scalePoint(gc, v);
  const GlProc sizeProc = gc->procs.pointSizeProc;
  const GLint n = sizeProc ? trunc32(pointSize(gc, v, 0.0f) + 0.5f) : gc->pointState.integerSize;
  const GLint h = n >> 1;
  // An odd square centres on the pixel that holds the point, an even one on the nearest corner.
  const GLfloat bias = (n & 1) ? 0.5f : 0.0f;
  const GLint cx = trunc32(v->window[0] - bias), cy = trunc32(v->window[1] - bias);
  Fragment f = centreFragment(v);
  if (gc->span.rasterMode & MODE_TEXTURE) texturePoint(gc, v, &f);
  if (beginAccess(gc)) {
    for (GLint j = cy - h; j < cy - h + n; j++) {
      for (GLint i = cx - h; i < cx - h + n; i++) {
        f.x = i;
        f.y = j;
        gc->procs.fragmentProc(gc->drawBuffer, &f);
      }
    }
    endAccess(gc);
  }
  restorePoint(p);
}

void __glRenderAntiAliasedPoint(GlContext *gc, GlVertex *v) {
  const ScaledPoint p = scalePoint(gc, v);
  drawDisc(gc, v, true);
  restorePoint(p);
}

void __glRenderAntiAliasedCIPoint(GlContext *gc, GlVertex *v) {
  const ScaledPoint p = scalePoint(gc, v);
  drawDisc(gc, v, false);
  restorePoint(p);
}

void __glRenderPointFogged(GlContext *gc, GlVertex *v) {
  FogColorProc fogColor = slotAs<FogColorProc>(gc->procs.fogColor);
  GLfloat *color = v->color;
  GLfloat fogged[4] = {color[0], color[1], color[2], color[3]};
  if (fogColor) fogColor(gc, fogged, color, v->fog);
  v->color = fogged;
  gc->procs.renderPointAux(gc, v);
  v->color = color;
}
