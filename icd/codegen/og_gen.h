// The code generator's routines that the fast span picker installs. Until the generator emits
// code, the triangle routine is the fixed rasterizer and no walk is generated (null: declined).
#pragma once

#include "frame/gltypes.h"
#include "frame/procs.h"

// form 0: the fused walk that draws by itself; form 1: the walk that calls spanFirst per group.
GlProc __glOgGenSpanWalk(GlContext *gc, GLint form);
// The triangle routine for the current state; the low byte of `word` is 0.
GlTriangleProc __glOgGenTriangle(GlContext *gc, GLuint word);
// The depth span stage for the current depth state, for the 16- and 32-bit depth formats:
// generated in the i386 build, the C stage of the same semantics elsewhere (and when generation
// fails); null for other formats, which declines the depth-tested chain.
SpanStage __glOgGenDepthSpan(GlContext *gc);
