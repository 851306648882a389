// The code generator's routines that the fast span picker installs.
#pragma once

#include "frame/gltypes.h"
#include "frame/procs.h"

// form 0: the fused walk that draws the pixels by itself (null for states it does not cover and
// outside the i386 build); form 1: the walk that calls spanFirst per group of up to 32 pixels.
GlProc __glOgGenSpanWalk(GlContext *gc, GLint form);
// The triangle routine for the current state; a nonzero low byte of `word` says that the walk in
// force is the generic form. Answers the fixed rasterizer where no routine is generated
// (offset fill, two colour buffers, the host build, or "__GL_DISABLE_OG_TRIANGLE" set
// to a nonzero number), and null for the fused form then: it has no chain for that rasterizer.
GlTriangleProc __glOgGenTriangle(GlContext *gc, GLuint word);
// The generation behind __glOgGenTriangle, in both builds: the routine's code from cache 2, or
// null when it did not fit.
GLubyte *__glOgBuildTriangle(GlContext *gc, GLboolean fused = GL_FALSE);
// True while "__GL_DISABLE_OG_TRIANGLE" holds a nonzero number: triangles take the fixed path.
GLboolean __glOgTriangleDisabled(void);
// The depth span stage for the current depth state, for the 16- and 32-bit depth formats:
// generated in the i386 build, the C stage of the same semantics elsewhere (and when generation
// fails); null for other formats, which declines the depth-tested chain.
SpanStage __glOgGenDepthSpan(GlContext *gc);
// The generated texture stage for nearest sampling of level 0 with repeat wrapping and one byte per
// texel component, for the flags of the state (0x10 perspective, 0x20 RGBA mode, 0x40 four
// components per texel, 0x80 colour-index texture, 0x100 / 0x200 / 0x300 three, two, four stored
// components); null where it has no form (and outside the i386 build): the C stages serve then.
SpanStage __glOgGenTexSpan(GlContext *gc, GLint flags, GLint log2Width, GLint log2Height);
