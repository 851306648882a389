// Lighting procedures and the derived-record maintenance they rely on.
#pragma once

#include "frame/gltypes.h"
#include "vertex/light.h"

struct GlVertex;

// Rows of LightDerived::products.
enum : GLint {
  LIGHT_FRONT_AMBIENT = 0,
  LIGHT_FRONT_DIFFUSE = 1,
  LIGHT_FRONT_SPECULAR = 2,
  LIGHT_BACK_AMBIENT = 3,
  LIGHT_BACK_DIFFUSE = 4,
  LIGHT_BACK_SPECULAR = 5,
};

// Shifts of a colour-index material are applied within this range: a shift of the word's width or
// more has no meaning.
enum : GLint { CI_SHIFT_LIMIT = 31 };

void __glBuildLightList(GlContext *gc);
void __glValidateFaceMaterial(GlContext *gc, Material *m, MaterialDerived *md, GLuint mask);
void __glValidateLightProducts(GlContext *gc, GLuint front, GLuint back);
void __glComputeSceneColor(GlContext *gc, const Material *m, MaterialDerived *md);
void __glComputeBaseColor(GlContext *gc);
void __glTransformLightVectors(GlContext *gc);
void __glTransformByTranspose(GLfloat out[4], const GLfloat in[4], const GLfloat m[16]);
void __glHomogeneousDiff(GLfloat out[3], const GLfloat from[4], const GLfloat to[4]);
void __glReleaseLightingTables(GlContext *gc);

// Per-vertex colour procedures (face 0 writes frontColor, 1 backColor).
void __glCalcRGBLitColor(GlContext *gc, GLint face, GlVertex *v);
void __glCalcRGBLitColorFast(GlContext *gc, GLint face, GlVertex *v);
void __glCalcCILitColor(GlContext *gc, GLint face, GlVertex *v);
void __glCalcCILitColorFast(GlContext *gc, GLint face, GlVertex *v);
void __glCalcCILitColorShift(GlContext *gc, GLint face, GlVertex *v);
GLfloat __glShiftColorIndex(GLfloat index, GLfloat shift, GLfloat offset);

// Colour material: applyColor procedures and the applyMaterial procedures they call.
void __glApplyColorMaterial(GlContext *gc);
void __glApplyColorMaterialBoth(GlContext *gc);
void __glColorMaterialEmission(GlContext *gc, Material *m, MaterialDerived *md);
void __glColorMaterialAmbient(GlContext *gc, Material *m, MaterialDerived *md);
void __glColorMaterialDiffuse(GlContext *gc, Material *m, MaterialDerived *md);
void __glColorMaterialSpecular(GlContext *gc, Material *m, MaterialDerived *md);
void __glColorMaterialAmbientAndDiffuse(GlContext *gc, Material *m, MaterialDerived *md);
