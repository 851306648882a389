// Texture sampling of the general path: the texture procedures that decide between magnification
// and minification, the level samplers, the filters within a level, the texture environment
// functions and the level-of-detail (rho squared) procedures of polygons and lines.
#pragma once

#include "raster/texel_format.h"

struct GlSpanState;

// Level sampler: lambda, and s and t in units of the texture (0 .. 1 across it).
typedef void (*TexLevelSampler)(TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]);
// Filter within one level: s and t in texels of that level.
typedef void (*TexFilterProc)(TextureObject *tex, TextureLevel *level, GLfloat s, GLfloat t, GLubyte texel[4]);
// Texture environment: the texel applied to a colour in colour-buffer units, in place.
typedef void (*TexEnvProc)(GlContext *gc, GLfloat color[4], const GLubyte texel[4]);

void __glTexMagOnly(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat rho2);
void __glTexMinMagByLambda(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat rho2);
void __glTexMinMagByRho(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat rho2);
// The lambda that __glTexMinMagByRho derives from rho squared (minification side).
GLfloat __glTexLambda(GLfloat rho2);

#define __GL_TEX_SAMPLER(name) \
  void name(TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]);
__GL_TEX_SAMPLER(__glTexSampleScaledA)
__GL_TEX_SAMPLER(__glTexSampleScaledB)
__GL_TEX_SAMPLER(__glTexMipNearestA)
__GL_TEX_SAMPLER(__glTexMipNearestB)
__GL_TEX_SAMPLER(__glTexMipLinearA)
__GL_TEX_SAMPLER(__glTexMipLinearB)
#undef __GL_TEX_SAMPLER

#define __GL_TEX_FILTER(name) \
  void name(TextureObject *tex, TextureLevel *level, GLfloat s, GLfloat t, GLubyte texel[4]);
__GL_TEX_FILTER(__glTexNearest1D)
__GL_TEX_FILTER(__glTexNearest2D)
__GL_TEX_FILTER(__glTexLinear1D)
__GL_TEX_FILTER(__glTexLinear2D)
#undef __GL_TEX_FILTER

#define __GL_TEX_ENV(name) void name(GlContext *gc, GLfloat color[4], const GLubyte texel[4]);
__GL_TEX_ENV(__glTexEnvModulateA)
__GL_TEX_ENV(__glTexEnvModulateL)
__GL_TEX_ENV(__glTexEnvModulateLA)
__GL_TEX_ENV(__glTexEnvModulateI)
__GL_TEX_ENV(__glTexEnvModulateRGB)
__GL_TEX_ENV(__glTexEnvModulateRGBA)
__GL_TEX_ENV(__glTexEnvModulateOne)
__GL_TEX_ENV(__glTexEnvDecalRGB)
__GL_TEX_ENV(__glTexEnvDecalRGBA)
__GL_TEX_ENV(__glTexEnvBlendA)
__GL_TEX_ENV(__glTexEnvBlendL)
__GL_TEX_ENV(__glTexEnvBlendLA)
__GL_TEX_ENV(__glTexEnvBlendI)
__GL_TEX_ENV(__glTexEnvBlendRGB)
__GL_TEX_ENV(__glTexEnvBlendRGBA)
__GL_TEX_ENV(__glTexEnvReplaceA)
__GL_TEX_ENV(__glTexEnvReplaceL)
__GL_TEX_ENV(__glTexEnvReplaceLA)
__GL_TEX_ENV(__glTexEnvReplaceI)
__GL_TEX_ENV(__glTexEnvReplaceRGB)
__GL_TEX_ENV(__glTexEnvReplaceRGBA)
__GL_TEX_ENV(__glTexEnvReplaceRaw)
__GL_TEX_ENV(__glTexEnvAddOne)
__GL_TEX_ENV(__glTexEnvAddA)
__GL_TEX_ENV(__glTexEnvAddL)
__GL_TEX_ENV(__glTexEnvAddLA)
__GL_TEX_ENV(__glTexEnvAddI)
__GL_TEX_ENV(__glTexEnvAddRGB)
__GL_TEX_ENV(__glTexEnvAddRGBA)
__GL_TEX_ENV(__glTexEnvNone)
#undef __GL_TEX_ENV

GLfloat __glTexPolygonRho(GlContext *gc, GlSpanState *span, GLfloat s, GLfloat t, GLfloat q);
GLfloat __glTexLineRho(GlContext *gc, GLfloat a, GLfloat b, GLfloat q);
GLfloat __glTexZeroRho(GlContext *gc, GLfloat a, GLfloat b, GLfloat q);
GLfloat __glTexZeroLambda(GlContext *gc, GlSpanState *span, GLfloat s, GLfloat t, GLfloat q);
