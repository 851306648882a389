// Per-vertex lighting. The fast procedures serve scenes whose lights are all infinite, non-spot,
// under an infinite viewer: they read only the normal and the precomputed unit vectors. The
// general procedures handle local lights, spots, attenuation and a local viewer per light, and
// fall back to the fast per-light step for the lights that allow it.
#include <math.h>

#include "frame/context.h"
#include "frame/state.h"
#include "frame/state_util.h"
#include "vertex/light_calc.h"
#include "vertex/shine_table.h"
#include "vertex/vertex.h"
#include "vertex/vertex_util.h"

namespace {

inline bool IsZero(GLfloat f) { return (__glFloatBits(f) & ~FLOAT_SIGN_BIT) == 0; }

inline GLfloat Dot3(const GLfloat *a, const GLfloat *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// x^n through the face's or the light's table; a table that could not be allocated is replaced by
// the power itself rather than by a missing term.
inline bool Power(const GLfloat *table, GLfloat threshold, GLfloat scale, GLfloat exponent,
                  GLfloat x, GLfloat *power) {
  if (table) return __glSpecLookup(table, threshold, scale, x, power);
  if (x < 0.0f || (x == 0.0f && exponent != 0.0f)) return false;
  *power = x >= 1.0f ? 1.0f : powf(x, exponent);
  return true;
}

inline bool SpecPower(const MaterialDerived *md, const Material *m, GLfloat x, GLfloat *p) {
  return Power(md->specTable, md->specThreshold, md->specScale, m->shininess, x, p);
}

struct Face {
  const Material *m;
  const MaterialDerived *md;
  GLint amb, dif, specular;  // rows of the products
  GLfloat n[3];
  GLfloat *out;
};

inline void SetupFace(GlContext *gc, GLint face, GlVertex *v, Face *f) {
  if (face == 0) {
    f->m = &gc->lightingState.frontMaterial;
    f->md = &gc->lights.frontDerived;
    f->amb = LIGHT_FRONT_AMBIENT;
    f->out = v->frontColor;
    for (int k = 0; k < 3; k++) f->n[k] = v->normal[k];
  } else {
    f->m = &gc->lightingState.backMaterial;
    f->md = &gc->lights.backDerived;
    f->amb = LIGHT_BACK_AMBIENT;
    f->out = v->backColor;
    for (int k = 0; k < 3; k++) f->n[k] = -v->normal[k];
  }
  f->dif = f->amb + 1;
  f->specular = f->amb + 2;
}

// The infinite light under the infinite viewer: precomputed direction and half vector.
inline void InfiniteRGB(const Face &f, const LightDerived *d, GLfloat c[3]) {
  for (int k = 0; k < 3; k++) c[k] += d->products[f.amb][k];
  GLfloat nL = Dot3(f.n, d->lightDirection);
  if (nL <= 0.0f) return;
  GLfloat p;
  if (SpecPower(f.md, f.m, Dot3(f.n, d->halfVector), &p))
    for (int k = 0; k < 3; k++) c[k] += d->products[f.specular][k] * p;
  for (int k = 0; k < 3; k++) c[k] += d->products[f.dif][k] * nL;
}

inline void StoreRGB(GlContext *gc, const Face &f, const GLfloat c[3]) {
  f.out[0] = __glClampToScaleBits(c[0], gc->limits.redScale);
  f.out[1] = __glClampToScaleBits(c[1], gc->limits.greenScale);
  f.out[2] = __glClampToScaleBits(c[2], gc->limits.blueScale);
  f.out[3] = f.md->litAlpha;
}

// The general per-light geometry: unit direction to the light, half vector and the attenuated spot
// factor. Returns false when the light contributes nothing at this vertex.
struct LocalTerms {
  GLfloat L[3];
  GLfloat H[3];
  GLfloat factor;
};

bool LocalGeometry(GlContext *gc, const LightDerived *d, const GlVertex *v, LocalTerms *t) {
  GLfloat vp[3];
  __glHomogeneousDiff(vp, v->eye, d->eyePosition);
  GLfloat d2 = Dot3(vp, vp);
  gc->procs.normalize(t->L, vp);

  GLfloat h[3];
  if (gc->lightingState.lightModel.localViewer) {
    GLfloat e[3] = {-v->eye[0], -v->eye[1], -v->eye[2]}, view[3];
    gc->procs.normalize(view, e);
    for (int k = 0; k < 3; k++) h[k] = t->L[k] + view[k];
  } else {
    h[0] = t->L[0];
    h[1] = t->L[1];
    h[2] = t->L[2] + 1.0f;
  }
  gc->procs.normalize(t->H, h);

  GLfloat a = 1.0f;
  if (!IsZero(d->eyePosition[3])) {
    if (IsZero(d->linearAttenuation) && IsZero(d->quadraticAttenuation)) {
      a = d->invConstantAttenuation;
    } else {
      GLfloat dist = sqrtf(d2);
      a = 1.0f / (d->constantAttenuation +
                  dist * (d->linearAttenuation + dist * d->quadraticAttenuation));
    }
  }

  GLfloat factor = a;
  if (d->isSpot) {
    GLfloat cs = -Dot3(t->L, d->spotDirection);
    GLfloat p;
    if (d->cosCutoff > cs ||
        !Power(d->spotTable, d->spotThreshold, d->spotScale, d->source->spotExponent, cs, &p))
      factor = 0.0f;
    else
      factor = a * p;
  }
  t->factor = factor;
  return !IsZero(factor);
}

// Spot and local-viewer terms read the vertex's eye position even when no light is local.
inline void NeedEye(GlContext *gc, GlVertex *v) {
  if (!(v->flags & VTX_EYE))
    gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, VTX_EYE);
}

// Colour-index lighting ends with the indexes of the face material: full specular gives the
// specular index, otherwise a blend capped at it from above.
inline GLfloat CIIndex(const Material *m, const MaterialDerived *md, GLfloat d, GLfloat s) {
  if (s >= 1.0f) return m->specularIndex;
  GLfloat index =
      m->ambientIndex + (1.0f - s) * d * md->diffuseIndexDelta + s * md->specularIndexDelta;
  return index > m->specularIndex ? m->specularIndex : index;
}

}  // namespace

void __glCalcRGBLitColorFast(GlContext *gc, GLint face, GlVertex *v) {
  Face f;
  SetupFace(gc, face, v, &f);
  GLfloat c[3] = {f.md->sceneColor[0], f.md->sceneColor[1], f.md->sceneColor[2]};
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) InfiniteRGB(f, d, c);
  StoreRGB(gc, f, c);
}

void __glCalcRGBLitColor(GlContext *gc, GLint face, GlVertex *v) {
  NeedEye(gc, v);
  Face f;
  SetupFace(gc, face, v, &f);
  const bool atInfinity = IsZero(v->eye[3]);
  GLfloat c[3] = {f.md->sceneColor[0], f.md->sceneColor[1], f.md->sceneColor[2]};
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) {
    if (!d->needsGeneral && !atInfinity) {
      InfiniteRGB(f, d, c);
      continue;
    }
    LocalTerms t;
    if (!LocalGeometry(gc, d, v, &t)) continue;
    GLfloat s[3] = {d->products[f.amb][0], d->products[f.amb][1], d->products[f.amb][2]};
    GLfloat nL = Dot3(f.n, t.L);
    if (nL > 0.0f) {
      GLfloat p;
      if (SpecPower(f.md, f.m, Dot3(f.n, t.H), &p))
        for (int k = 0; k < 3; k++) s[k] += d->products[f.specular][k] * p;
      for (int k = 0; k < 3; k++) s[k] += d->products[f.dif][k] * nL;
    }
    for (int k = 0; k < 3; k++) c[k] += s[k] * t.factor;
  }
  StoreRGB(gc, f, c);
}

void __glCalcCILitColorFast(GlContext *gc, GLint face, GlVertex *v) {
  Face f;
  SetupFace(gc, face, v, &f);
  GLfloat dsum = 0.0f, ssum = 0.0f;
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) {
    GLfloat nL = Dot3(f.n, d->lightDirection);
    if (nL <= 0.0f) continue;
    dsum += d->ciDiffuse * nL;
    GLfloat p;
    if (SpecPower(f.md, f.m, Dot3(f.n, d->halfVector), &p)) ssum += d->ciSpecular * p;
  }
  f.out[0] = CIIndex(f.m, f.md, dsum, ssum);
}

GLfloat __glShiftColorIndex(GLfloat index, GLfloat shift, GLfloat offset) {
  GLint fixed = __glTruncToIntSat(index * 256.0f + 0.5f);
  GLint sh = __glTruncToIntSat(shift);
  if (sh > CI_SHIFT_LIMIT) sh = CI_SHIFT_LIMIT;
  if (sh < -CI_SHIFT_LIMIT) sh = -CI_SHIFT_LIMIT;
  if (sh > 0)
    fixed = (GLint)((GLuint)fixed << sh);
  else
    fixed >>= -sh;
  GLfloat off = truncf(offset);
  return (off * 256.0f + (GLfloat)fixed) / 256.0f;
}

void __glCalcCILitColorShift(GlContext *gc, GLint face, GlVertex *v) {
  __glCalcCILitColorFast(gc, face, v);
  const Material *m = face == 0 ? &gc->lightingState.frontMaterial : &gc->lightingState.backMaterial;
  GLfloat *out = face == 0 ? v->frontColor : v->backColor;
  out[0] = __glShiftColorIndex(out[0], m->indexShift, m->indexOffset);
}

void __glCalcCILitColor(GlContext *gc, GLint face, GlVertex *v) {
  NeedEye(gc, v);
  Face f;
  SetupFace(gc, face, v, &f);
  const bool atInfinity = IsZero(v->eye[3]);
  GLfloat dsum = 0.0f, ssum = 0.0f;
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) {
    if (!d->needsGeneral && !atInfinity) {
      GLfloat nL = Dot3(f.n, d->lightDirection);
      if (nL <= 0.0f) continue;
      dsum += d->ciDiffuse * nL;
      GLfloat p;
      if (SpecPower(f.md, f.m, Dot3(f.n, d->halfVector), &p)) ssum += d->ciSpecular * p;
      continue;
    }
    LocalTerms t;
    if (!LocalGeometry(gc, d, v, &t)) continue;
    GLfloat nL = Dot3(f.n, t.L);
    if (nL <= 0.0f) continue;
    dsum += d->ciDiffuse * nL * t.factor;
    GLfloat p;
    if (SpecPower(f.md, f.m, Dot3(f.n, t.H), &p)) ssum += d->ciSpecular * p * t.factor;
  }
  f.out[0] = CIIndex(f.m, f.md, dsum, ssum);
  if (!IsZero(f.m->indexShift) || !IsZero(f.m->indexOffset))
    f.out[0] = __glShiftColorIndex(f.out[0], f.m->indexShift, f.m->indexOffset);
}
