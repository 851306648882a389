// Level-of-detail terms: rho squared at a vertex of a polygon, which the set-ups interpolate
// (times q) across the primitive for the mipmap choice, and along a line, where it goes as 1 / q^4.
#include "frame/context.h"
#include "raster/line.h"
#include "raster/span.h"
#include "raster/spanrec.h"
#include "raster/texture_sample.h"

namespace {

inline GLfloat single(GLfloat v) {
  volatile GLfloat r = v;
  return r;
}

void levelSize(GlContext *gc, GLfloat *w, GLfloat *h) {
  const TextureObject *tex = gc->textureUnits.textureInUse;
  *w = *h = 1.0f;
  if (tex && tex->levels) {
    *w = tex->levels[0]->widthF;
    *h = tex->levels[0]->heightF;
  }
}

// Texel steps along one screen axis: the difference of the projected coordinates one pixel to
// either side, scaled to texels.
void axisSteps(GLfloat s, GLfloat t, GLfloat q, GLfloat ds, GLfloat dt, GLfloat dq, GLfloat w, GLfloat h,
               GLfloat *u, GLfloat *v) {
  const GLfloat a = single(1.0f / (q - dq)), b = single(1.0f / (q + dq));
  *u = single((single((s + ds) * b) - single((s - ds) * a)) * w);
  *v = single((single((t + dt) * b) - single((t - dt) * a)) * h);
}

}  // namespace

GLfloat __glTexPolygonRho(GlContext *gc, GlSpanState *span, GLfloat s, GLfloat t, GLfloat q) {
  GLfloat w, h, ux, vx, uy, vy;
  levelSize(gc, &w, &h);
  axisSteps(s, t, q, span->texDx[0], span->texDx[1], span->texDx[2], w, h, &ux, &vx);
  axisSteps(s, t, q, span->texDy[0], span->texDy[1], span->texDy[2], w, h, &uy, &vy);
  const GLfloat x = single(ux * ux + vx * vx), y = single(uy * uy + vy * vy);
  return (y < x ? x : y) * 0.25f;
}

// Rho squared along the line, in level-0 texels per pixel of its length, where the line's
// interpolated q is q. With s, t and q linear along the line, d(s / q) = (s' q - s q') / q^2, and
// s' q - s q' is the same everywhere on it: (s1 q0 - s0 q1) / length, from the ends.
GLfloat __glTexLineRho(GlContext *gc, GLfloat, GLfloat, GLfloat q) {
  const GlVertex *a = gc->line.firstVertex, *b = gc->line.secondVertex;
  if (!a || !b) return 0.0f;
  GLfloat w, h;
  levelSize(gc, &w, &h);
  const GLfloat dx = b->window[0] - a->window[0], dy = b->window[1] - a->window[1];
  const GLfloat length2 = single(dx * dx + dy * dy);
  if (!(length2 > 0.0f) || q == 0.0f) return 0.0f;
  const bool perspective = (gc->span.rasterMode & MODE_TEX_PERSPECTIVE) != 0;
  const GLfloat wa = perspective ? a->invW : 1.0f, wb = perspective ? b->invW : 1.0f;
  const GLfloat qa = a->texture[0][3] * wa, qb = b->texture[0][3] * wb;
  const GLfloat u = single(w * (b->texture[0][0] * wb * qa - a->texture[0][0] * wa * qb));
  const GLfloat v = single(h * (b->texture[0][1] * wb * qa - a->texture[0][1] * wa * qb));
  const GLfloat q2 = single(q * q);
  return single(u * u + v * v) / length2 / single(q2 * q2);
}

GLfloat __glTexZeroRho(GlContext *, GLfloat, GLfloat, GLfloat) { return 0.0f; }

GLfloat __glTexZeroLambda(GlContext *, GlSpanState *, GLfloat, GLfloat, GLfloat) { return 0.0f; }

// Rho squared at a vertex of a fast-path triangle, from the record's s, t and q gradients. Kept
// here, apart from the triangle set-up, because its float expressions must round as x87 code
// with stored floats does in both builds.
GLfloat __glTextureRho(GlContext *gc, SpanRecord *r, GLfloat a, GLfloat b, GLfloat q) {
  TextureObject *tex = gc->textureUnits.textureInUse;
  const TextureLevel *level = tex ? tex->levels[0] : nullptr;
  GLfloat w = level ? level->widthF : 0.0f, h = level ? level->heightF : 0.0f;
  GLfloat l = 1.0f / (q + r->qwDx), hi = 1.0f / (q - r->qwDx);
  GLfloat sx = ((a + r->swDx) * l - (a - r->swDx) * hi) * w;
  GLfloat tx = ((b + r->twDx) * l - (b - r->twDx) * hi) * h;
  GLfloat l2 = 1.0f / (q + r->qwDy), h2 = 1.0f / (q - r->qwDy);
  GLfloat sy = ((a + r->swDy) * l2 - (a - r->swDy) * h2) * w;
  GLfloat ty = ((b + r->twDy) * l2 - (b - r->twDy) * h2) * h;
  GLfloat x2 = sx * sx + tx * tx, y2 = sy * sy + ty * ty;
  return (x2 > y2 ? x2 : y2) * 0.25f;
}

// With q / w the same everywhere, d(s / q) / dx is the s / w gradient over q, and rho squared is the
// larger of the two axes' sums of squares. The products of floats are exact in double and the set-up
// runs at double's precision on both units: one rounding to double per sum and quotient, one to
// float at the end.
GLfloat __glAffineTextureLod(GlContext *gc, const SpanRecord *r, GLfloat qw) {
  TextureObject *tex = gc->textureUnits.textureInUse;
  const TextureLevel *level = tex ? tex->levels[0] : nullptr;
  const GLdouble w = level ? level->widthF : 0.0f, h = level ? level->heightF : 0.0f;
  const GLdouble sx = r->swDx * w, tx = r->twDx * h, sy = r->swDy * w, ty = r->twDy * h;
  const GLdouble x2 = sx * sx + tx * tx, y2 = sy * sy + ty * ty;
  return (GLfloat)((x2 > y2 ? x2 : y2) / qw);
}
