// The derived lighting records: the list of enabled lights with their pre-classified geometry, the
// material-times-light products, the scene and base colours and the power tables. All of it is
// kept current when lights or materials change, so that the per-vertex procedures read only
// finished values.
#include <math.h>

#include <initializer_list>

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/state.h"
#include "vertex/light_calc.h"
#include "vertex/light_pick.h"
#include "vertex/shine_table.h"
#include "vertex/vertex_util.h"

static inline bool IsZero(GLfloat f) { return (__glFloatBits(f) & ~FLOAT_SIGN_BIT) == 0; }

static void ReleaseSpot(GlContext *gc, LightDerived *d) {
  __glReleaseSpecLUT(gc, d->spotLUT);
  d->spotLUT = nullptr;
  d->spotTable = nullptr;
}

void __glBuildLightList(GlContext *gc) {
  LightDerived **link = &gc->lights.lightList;
  const GLuint enabled = gc->enables.lightEnables;
  const bool localViewer = gc->lightingState.lightModel.localViewer != 0;
  const bool ci = !gc->visual.rgbaMode;
  for (GLint i = 0; i < gc->limits.maxLights; i++) {
    if (!(enabled & (1u << i))) continue;
    LightSource *s = &gc->lightingState.lightSources[i];
    LightDerived *d = &gc->lights.lightDerived[i];
    d->source = s;
    for (int k = 0; k < 4; k++) d->eyePosition[k] = s->eyePosition[k];

    d->isSpot = s->spotCutoff != 180.0f;
    if (d->isSpot) {
      d->cosCutoff = cosf(s->spotCutoff * 0.017453292f);
      if (!d->spotLUT || s->spotExponent != d->spotExponentKey) {
        d->spotExponentKey = s->spotExponent;
        ReleaseSpot(gc, d);
        // Without a table (memory ran out) the procedures compute the power directly and the
        // next rebuild asks again.
        d->spotLUT = __glGetSpecLUT(gc, s->spotExponent);
        if (d->spotLUT) {
          d->spotTable = d->spotLUT->values;
          d->spotThreshold = d->spotLUT->threshold;
          d->spotScale = d->spotLUT->scale;
        }
      }
    }

    d->constantAttenuation = s->constantAttenuation;
    d->linearAttenuation = s->linearAttenuation;
    d->quadraticAttenuation = s->quadraticAttenuation;
    if (s->constantAttenuation != 0.0f) d->invConstantAttenuation = 1.0f / s->constantAttenuation;

    if (ci) {
      d->ciSpecular = 0.59f * s->specular[1] + 0.11f * s->specular[2] + 0.30f * s->specular[0];
      d->ciDiffuse = 0.59f * s->diffuse[1] + 0.11f * s->diffuse[2] + 0.30f * s->diffuse[0];
    }

    d->needsGeneral = localViewer || d->isSpot || !IsZero(d->eyePosition[3]);
    if (!d->needsGeneral) {
      gc->procs.normalize(d->lightDirection, d->eyePosition);
      d->lightDirection[3] = 0.0f;
      GLfloat h[3] = {d->lightDirection[0], d->lightDirection[1], d->lightDirection[2] + 1.0f};
      gc->procs.normalize(d->halfVector, h);
      d->halfVector[3] = 0.0f;
    }
    *link = d;
    link = &d->next;
  }
  *link = nullptr;
}

// Recomputes the face's power table when the shininess moved away from the one it was built for.
static void UpdateShininessTable(GlContext *gc, const Material *m, MaterialDerived *md) {
  if (md->specLUT && m->shininess == md->shininessKey) return;
  __glReleaseSpecLUT(gc, md->specLUT);
  md->specLUT = __glGetSpecLUT(gc, m->shininess);
  if (!md->specLUT) {
    // No table: the procedures fall back to pow and the next change asks again.
    md->shininessKey = -1.0f;
    md->specTable = nullptr;
    return;
  }
  md->shininessKey = m->shininess;
  md->specTable = md->specLUT->values;
  md->specThreshold = md->specLUT->threshold;
  md->specScale = md->specLUT->scale;
}

void __glComputeSceneColor(GlContext *gc, const Material *m, MaterialDerived *md) {
  const GLfloat *lma = gc->lightingState.lightModel.lightModelAmbient;
  for (int k = 0; k < 3; k++) md->sceneColor[k] = lma[k] * m->ambient[k] + m->emission[k];
  md->sceneColor[3] = 0.0f;
}

void __glComputeBaseColor(GlContext *gc) {
  const MaterialDerived *md = &gc->lights.frontDerived;
  GLfloat c[3] = {md->sceneColor[0], md->sceneColor[1], md->sceneColor[2]};
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next)
    for (int k = 0; k < 3; k++) c[k] += d->products[LIGHT_FRONT_AMBIENT][k];
  const GLfloat scale[3] = {gc->limits.redScale, gc->limits.greenScale, gc->limits.blueScale};
  for (int k = 0; k < 3; k++) gc->lights.baseColor[k] = __glClampToScaleBits(c[k], scale[k]);
  gc->lights.baseColor[3] = 0.0f;
}

void __glValidateFaceMaterial(GlContext *gc, Material *m, MaterialDerived *md, GLuint mask) {
  if (!(mask & (MATERIAL_AMBIENT | MATERIAL_DIFFUSE | MATERIAL_EMISSION | MATERIAL_SHININESS |
                MATERIAL_INDEXES)))
    return;
  UpdateShininessTable(gc, m, md);
  if (mask & (MATERIAL_AMBIENT | MATERIAL_EMISSION)) __glComputeSceneColor(gc, m, md);
  if (mask & MATERIAL_DIFFUSE) {
    GLfloat a = m->diffuse[3] * gc->limits.alphaScale;
    if (a < 0.0f) a = 0.0f;
    if (a > gc->limits.alphaScale) a = gc->limits.alphaScale;
    md->litAlpha = a;
  }
  if (mask & MATERIAL_INDEXES) {
    md->diffuseIndexDelta = m->diffuseIndex - m->ambientIndex;
    md->specularIndexDelta = m->specularIndex - m->ambientIndex;
  }
}

static void Product(GLfloat out[3], const GLfloat *light, const GLfloat *material) {
  for (int k = 0; k < 3; k++) out[k] = light[k] * material[k];
}

void __glValidateLightProducts(GlContext *gc, GLuint front, GLuint back) {
  if (!((front | back) & (MATERIAL_AMBIENT | MATERIAL_DIFFUSE | MATERIAL_SPECULAR |
                          MATERIAL_EMISSION)))
    return;
  const Material *fm = &gc->lightingState.frontMaterial;
  const Material *bm = &gc->lightingState.backMaterial;
  for (LightDerived *d = gc->lights.lightList; d; d = d->next) {
    const LightSource *s = d->source;
    if (front & MATERIAL_AMBIENT) Product(d->products[LIGHT_FRONT_AMBIENT], s->ambient, fm->ambient);
    if (front & MATERIAL_DIFFUSE) Product(d->products[LIGHT_FRONT_DIFFUSE], s->diffuse, fm->diffuse);
    if (front & MATERIAL_SPECULAR)
      Product(d->products[LIGHT_FRONT_SPECULAR], s->specular, fm->specular);
    if (back & MATERIAL_AMBIENT) Product(d->products[LIGHT_BACK_AMBIENT], s->ambient, bm->ambient);
    if (back & MATERIAL_DIFFUSE) Product(d->products[LIGHT_BACK_DIFFUSE], s->diffuse, bm->diffuse);
    if (back & MATERIAL_SPECULAR)
      Product(d->products[LIGHT_BACK_SPECULAR], s->specular, bm->specular);
  }
  if (front & (MATERIAL_AMBIENT | MATERIAL_EMISSION)) __glComputeBaseColor(gc);
}

void __glValidateMaterials(GlContext *gc, GLuint frontChanges, GLuint backChanges) {
  __glValidateFaceMaterial(gc, &gc->lightingState.frontMaterial, &gc->lights.frontDerived,
                           frontChanges);
  __glValidateFaceMaterial(gc, &gc->lightingState.backMaterial, &gc->lights.backDerived,
                           backChanges);
  __glValidateLightProducts(gc, frontChanges, backChanges);
}

void __glTransformByTranspose(GLfloat out[4], const GLfloat in[4], const GLfloat m[16]) {
  GLfloat r[4];
  for (int i = 0; i < 4; i++)
    r[i] = m[4 * i] * in[0] + m[4 * i + 1] * in[1] + m[4 * i + 2] * in[2] + m[4 * i + 3] * in[3];
  for (int i = 0; i < 4; i++) out[i] = r[i];
}

// The object-space copies serve lighting in object space (the generated vertex batches): a dot
// product with an object normal equals the eye-space one when the vector goes through the inverse
// modelview. The stored inverse transpose read by rows is that inverse.
void __glTransformLightVectors(GlContext *gc) {
  GlMatrixStackEntry *top = gc->transform.modelviewStack.top;
  if (!top || !gc->lights.lightList) return;
  if (top->inverseStale) gc->procs.updateInverse(gc, top);
  const GLfloat *m = top->inverseTranspose.m;
  for (LightDerived *d = gc->lights.lightList; d; d = d->next) {
    __glTransformByTranspose(d->objLightDirection, d->lightDirection, m);
    __glTransformByTranspose(d->objHalfVector, d->halfVector, m);
  }
}

void __glHomogeneousDiff(GLfloat out[3], const GLfloat p[4], const GLfloat q[4]) {
  const bool pw = !IsZero(p[3]), qw = !IsZero(q[3]);
  for (int k = 0; k < 3; k++) {
    if (!pw && !qw)
      out[k] = q[k] - p[k];
    else if (pw && qw)
      out[k] = q[k] * p[3] - p[k] * q[3];
    else if (qw)
      out[k] = -p[k];
    else
      out[k] = q[k];
  }
}

void __glValidateLighting(GlContext *gc) {
  if (gc->dirtyMask & DIRTY_LIGHTING) {
    __glBuildLightList(gc);
    // New light directions need their object-space copies, which only matrix changes refresh.
    __glTransformLightVectors(gc);
    __glPickLightingProcs(gc);
    __glValidateMaterials(gc, 0x3F, 0x3F);
    return;
  }
  __glPickLightingProcs(gc);
}

// Drops every table reference the lights and faces hold; the cache drops its own afterwards.
void __glReleaseLightingTables(GlContext *gc) {
  for (GLint i = 0; gc->lights.lightDerived && i < gc->limits.maxLights; i++)
    ReleaseSpot(gc, &gc->lights.lightDerived[i]);
  for (MaterialDerived *md : {&gc->lights.frontDerived, &gc->lights.backDerived}) {
    __glReleaseSpecLUT(gc, md->specLUT);
    md->specLUT = nullptr;
    md->specTable = nullptr;
    md->shininessKey = -1.0f;
  }
}
