// Colour procedure pickers of the vertex pipeline.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

void __glNopColor(GlContext *gc, GLint face, GlVertex *v);
void __glScaleCurrentColor(GlContext *gc);
void __glPickLightingProcs(GlContext *gc);
void __glValidateLighting(GlContext *gc);
void __glPickColorMaterialProcs(GlContext *gc);
