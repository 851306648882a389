// Texture-coordinate generation: the procedures the texgen picker installs in calcTexture and
// calcRasterTexture. Each completes the first texture-coordinate set of a vertex whose eye
// coordinates (eye-linear, sphere map) and eye normal (sphere map) are already complete.
#pragma once

#include "frame/context.h"

// S and T both generated with the same mode, R and Q passed through.
void __glCalcTexGenEyeLinear(GlContext *gc, GlVertex *v);
void __glCalcTexGenObjectLinear(GlContext *gc, GlVertex *v);
void __glCalcTexGenSphereMap(GlContext *gc, GlVertex *v);
// Nothing generated: the current coordinates through the texture matrix.
void __glCopyTexCoords(GlContext *gc, GlVertex *v);
// Any other combination of enables and modes.
void __glCalcTexGen(GlContext *gc, GlVertex *v);

// The sphere-map s and t of a vertex.
void __glSphereMapCoords(GlContext *gc, GlVertex *v, GLfloat *s, GLfloat *t);
