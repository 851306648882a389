// The fused span walk that draws four pixels at a time in MMX registers.
#pragma once

#include "codegen/og_mmx_blend.h"
#include "frame/gltypes.h"

// What the MMX walk does for the context's state: RGBA colour, flat or smooth, dither and
// blending into a 3-3-2, 5-5-5 or 5-6-5 colour buffer, with or without a depth test of a 16-bit
// depth buffer.
struct OgMmxSpanShape {
  GLboolean smooth, dither, blend;
  GLboolean alpha;  // blending reads alpha: the alpha lanes are interpolated
  GLenum srcFactor, dstFactor;
  OgMmxPixelFormat format;
  GLboolean depth;  // an active depth test: writes on, or a function other than GL_ALWAYS
  GLboolean depthWrite;
  GLenum depthFunc;
};

// False where the MMX walk does not serve the state (or MMX, or generated code, is not in use).
GLboolean __glOgMmxSpanShape(GlContext *gc, OgMmxSpanShape *shape);

// Appends the whole MMX walk at out: entered by a jump with ESP at the SpanRecord, it returns
// through the context's return word with EAX = 1 after emms and the end of the buffer access.
// Its constants lie in the data bytes in front of the walk's code, below out; what it computes
// per triangle it keeps on the stack.
GLubyte *__glOgGenMmxSpan(GlContext *gc, GLubyte *out);
