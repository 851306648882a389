// Choosing the colour procedures of the vertex pipeline: what glColor does to the current colour
// (applyColor, colour material) and how a vertex's face colours are produced at completion
// (calcColor).

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/state.h"
#include "vertex/light_calc.h"
#include "vertex/light_pick.h"
#include "vertex/vertex_util.h"

void __glNopColor(GlContext *gc, GLint face, GlVertex *v) {}

// Unlit RGBA vertices take the current colour in buffer scale. Compare on the bit pattern so that
// -0.0, negatives and negative NaNs clamp to 0 without a floating-point compare; positive NaNs
// clamp to the full scale, as in every other colour clamp. The product of two floats is exact in
// x87's registers and rounded once where it is stored, as SSE's single multiply under NT's MXCSR
// would round it: so the scaling needs NT's x87 control word alone, as glColor loads it.
static inline GLfloat ScaleChannel(GLfloat c, GLfloat scale) {
  const GLuint bits = __glFloatBits(c);
  // One unsigned compare passes the channels strictly between 0 and 1, nearly every one.
  if (bits - 1u < FLOAT_ONE_BITS - 1u) return c * scale;
  return (GLint)bits <= 0 ? 0.0f : scale;
}

void __glScaleCurrentColor(GlContext *gc) {
  const GLfloat *c = gc->current.currentColor;
  GLfloat *out = gc->current.scaledColor;
  out[0] = ScaleChannel(c[0], gc->limits.redScale);
  out[1] = ScaleChannel(c[1], gc->limits.greenScale);
  out[2] = ScaleChannel(c[2], gc->limits.blueScale);
  out[3] = ScaleChannel(c[3], gc->limits.alphaScale);
}

static bool NonZero(GLfloat f) { return (__glFloatBits(f) & ~FLOAT_SIGN_BIT) != 0; }

void __glPickLightingProcs(GlContext *gc) {
  if (!(gc->enables.enableFlags & ENABLE_LIGHTING)) {
    gc->procs.calcColor = __glNopColor;
    gc->procs.calcRasterColor = __glNopColor;
    return;
  }
  bool anyGeneral = false;
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) anyGeneral |= d->needsGeneral;

  GlColorProc proc;
  if (gc->visual.rgbaMode) {
    proc = anyGeneral ? __glCalcRGBLitColor : __glCalcRGBLitColorFast;
  } else if (anyGeneral) {
    proc = __glCalcCILitColor;
  } else {
    const Material &f = gc->lightingState.frontMaterial, &b = gc->lightingState.backMaterial;
    bool shift = NonZero(f.indexOffset) || NonZero(f.indexShift) || NonZero(b.indexOffset) ||
                 NonZero(b.indexShift);
    proc = shift ? __glCalcCILitColorShift : __glCalcCILitColorFast;
  }
  gc->procs.calcColor = proc;
  gc->procs.calcRasterColor = proc;
}

void __glPickColorMaterialProcs(GlContext *gc) {
  GlProcs &p = gc->procs;
  if (!gc->visual.rgbaMode) {
    p.applyColor = __glNopContext;
    return;
  }
  const GlLightingState &ls = gc->lightingState;
  if (gc->enables.enableFlags & ENABLE_COLOR_MATERIAL) {
    ColorMaterialTarget &target = gc->lights.colorMaterialTarget;
    if (ls.colorMaterialFace == GL_FRONT) {
      target = {&gc->lightingState.frontMaterial, &gc->lights.frontDerived};
      p.applyColor = __glApplyColorMaterial;
    } else if (ls.colorMaterialFace == GL_BACK) {
      target = {&gc->lightingState.backMaterial, &gc->lights.backDerived};
      p.applyColor = __glApplyColorMaterial;
    } else {
      target = {nullptr, nullptr};
      p.applyColor = __glApplyColorMaterialBoth;
    }
    switch (ls.colorMaterialParameter) {
      case GL_EMISSION: p.applyMaterial = __glColorMaterialEmission; break;
      case GL_AMBIENT: p.applyMaterial = __glColorMaterialAmbient; break;
      case GL_DIFFUSE: p.applyMaterial = __glColorMaterialDiffuse; break;
      case GL_SPECULAR: p.applyMaterial = __glColorMaterialSpecular; break;
      default: p.applyMaterial = __glColorMaterialAmbientAndDiffuse; break;
    }
    return;
  }
  if (gc->enables.enableFlags & ENABLE_LIGHTING)
    p.applyColor = __glNopContext;
  else
    p.applyColor = __glScaleCurrentColor;
  // The current colour may have changed while another procedure was installed.
  p.applyColor(gc);
}

// --- Colour material ----------------------------------------------------------------------------

static void FinishBeforeChange(GlContext *gc) {
  // Vertices already given in this primitive keep the material they were given under.
  if (gc->beginMode == BEGIN_MODE_INSIDE && gc->vertices.finishNeeds != 0 && gc->procs.finishVertices)
    gc->procs.finishVertices(gc);
}

void __glApplyColorMaterial(GlContext *gc) {
  FinishBeforeChange(gc);
  ColorMaterialTarget &t = gc->lights.colorMaterialTarget;
  gc->procs.applyMaterial(gc, t.material, t.derived);
  if (!(gc->enables.enableFlags & ENABLE_LIGHTING)) __glScaleCurrentColor(gc);
}

void __glApplyColorMaterialBoth(GlContext *gc) {
  FinishBeforeChange(gc);
  gc->procs.applyMaterial(gc, &gc->lightingState.frontMaterial, &gc->lights.frontDerived);
  gc->procs.applyMaterial(gc, &gc->lightingState.backMaterial, &gc->lights.backDerived);
  if (!(gc->enables.enableFlags & ENABLE_LIGHTING)) __glScaleCurrentColor(gc);
}

static GLint ProductRow(GlContext *gc, const MaterialDerived *md, GLint frontRow) {
  return md == &gc->lights.frontDerived ? frontRow : frontRow + 3;
}

// The light colour of a product row is the light's colour of the same kind.
static void SetProducts(GlContext *gc, const MaterialDerived *md, GLint frontRow, const GLfloat *c) {
  GLint row = ProductRow(gc, md, frontRow);
  for (LightDerived *d = gc->lights.lightList; d; d = d->next) {
    const GLfloat *lc = frontRow == LIGHT_FRONT_AMBIENT   ? d->source->ambient
                        : frontRow == LIGHT_FRONT_DIFFUSE ? d->source->diffuse
                                                          : d->source->specular;
    for (int k = 0; k < 3; k++) d->products[row][k] = lc[k] * c[k];
  }
}

static void SetDiffuseAlpha(GlContext *gc, MaterialDerived *md, GLfloat a) {
  GLfloat alpha = !(a > 0.0f) ? 0.0f : (a >= 1.0f ? 1.0f : a);
  md->litAlpha = alpha * gc->limits.alphaScale;
}

void __glColorMaterialEmission(GlContext *gc, Material *m, MaterialDerived *md) {
  __glScaleColor(gc, m->emission, gc->current.currentColor);
  __glComputeSceneColor(gc, m, md);
  if (md == &gc->lights.frontDerived) __glComputeBaseColor(gc);
}

void __glColorMaterialAmbient(GlContext *gc, Material *m, MaterialDerived *md) {
  const GLfloat *c = gc->current.currentColor;
  for (int k = 0; k < 4; k++) m->ambient[k] = c[k];
  __glComputeSceneColor(gc, m, md);
  SetProducts(gc, md, LIGHT_FRONT_AMBIENT, c);
  if (md == &gc->lights.frontDerived) __glComputeBaseColor(gc);
}

void __glColorMaterialDiffuse(GlContext *gc, Material *m, MaterialDerived *md) {
  const GLfloat *c = gc->current.currentColor;
  for (int k = 0; k < 4; k++) m->diffuse[k] = c[k];
  SetDiffuseAlpha(gc, md, c[3]);
  SetProducts(gc, md, LIGHT_FRONT_DIFFUSE, c);
}

void __glColorMaterialSpecular(GlContext *gc, Material *m, MaterialDerived *md) {
  const GLfloat *c = gc->current.currentColor;
  for (int k = 0; k < 4; k++) m->specular[k] = c[k];
  SetProducts(gc, md, LIGHT_FRONT_SPECULAR, c);
}

void __glColorMaterialAmbientAndDiffuse(GlContext *gc, Material *m, MaterialDerived *md) {
  const GLfloat *c = gc->current.currentColor;
  for (int k = 0; k < 4; k++) m->ambient[k] = m->diffuse[k] = c[k];
  __glComputeSceneColor(gc, m, md);
  SetDiffuseAlpha(gc, md, c[3]);
  SetProducts(gc, md, LIGHT_FRONT_AMBIENT, c);
  SetProducts(gc, md, LIGHT_FRONT_DIFFUSE, c);
  if (md == &gc->lights.frontDerived) __glComputeBaseColor(gc);
}
