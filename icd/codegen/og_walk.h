// What the generated span walk and the triangle routine that jumps into it share.
#pragma once

#include "codegen/og_emit.h"
#include "frame/gltypes.h"

// The walk's code starts this far into its cache entry's area (data in front of it).
enum : GLint { OG_WALK_CODE_OFFSET = 2000 };

// Which record groups the walk keeps up to date, from the context's raster mode.
struct OgWalkShape {
  bool rgba, smooth, depth, stencil, fog, dither;
};
OgWalkShape __glOgWalkShape(GlContext *gc);

// Closes a triangle's frame-buffer access: count down, and the last-use hook (when the context
// has one at run time) once the count is back to 0. Changes EAX, ECX and EDX.
void __glOgEmitAccessEnd(OgEmitter *e);
