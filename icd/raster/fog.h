// Software fog: the span stages, the per-vertex factors, and the fog of single fragments and of
// vertex colours.
#pragma once

#include "frame/gltypes.h"

struct Fragment;
struct GlVertex;

GLboolean __glFogSpan(GlContext *gc);
GLboolean __glFogSpanMasked(GlContext *gc);
GLboolean __glFogSpanPerPixel(GlContext *gc);
GLboolean __glFogSpanPerPixelMasked(GlContext *gc);
GLfloat __glFogVertexFactor(GlContext *gc, GlVertex *v);
GLfloat __glFogVertexLinearFactor(GlContext *gc, GlVertex *v);
void __glFogFragment(GlContext *gc, Fragment *frag, GLfloat distance);
void __glFogColor(GlContext *gc, GLfloat out[4], const GLfloat in[4], GLfloat factor);
