// Software fog: the factor from an eye distance by the fog mode, applied to vertex colours, to
// single fragments and to the pixels of a span, either interpolated from per-vertex factors or
// evaluated per pixel from the interpolated distance (fog hint GL_NICEST).
#include <math.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "raster/fog.h"
#include "raster/fragment.h"
#include "raster/span.h"

namespace {

// Negative factors (but -0) become 0, factors above 1 (and NaN) become 1: a fog factor out of
// range never leaves the colour outside the segment between itself and the fog colour.
GLfloat clampFactor(GLfloat f) {
  const GLuint bits = __glFloatBits(f);
  if ((bits & 0x80000000u) && bits != 0x80000000u) return 0.0f;
  if (!(f <= 1.0f)) return 1.0f;
  return f;
}

GLfloat factor(const GlFogState &fog, GLfloat z) {
  if (z < 0.0f) z = -z;
  switch (fog.mode) {
    case GL_EXP: return clampFactor(expf(-fog.density * z));
    case GL_EXP2: return clampFactor(expf(-(fog.density * fog.density) * (z * z)));
    default: return clampFactor((fog.end - z) * fog.linearScale);
  }
}

// Red, green and blue towards the fog colour; alpha unchanged. Colour index: the fog index added
// by the part of the fog that shows.
void apply(GlContext *gc, GLfloat c[4], GLfloat f, const GLfloat *fogColor) {
  const GLfloat g = 1.0f - f;
  if (gc->visual.rgbaMode) {
    for (int k = 0; k < 3; k++) c[k] = f * c[k] + g * fogColor[k];
  } else {
    c[0] = c[0] + g * gc->fogState.index;
  }
}

bool alive(const GlSpanState &s, GLint i) { return (s.spanMask[i >> 5] >> (31 - (i & 31))) & 1u; }

GLboolean fogSpan(GlContext *gc, bool masked, bool perPixel) {
  GlSpanState &s = gc->span;
  const GlFogState &fog = gc->fogState;
  GLfloat value = s.spanFog;
  for (GLint i = 0; i < s.spanLength; i++) {
    if (!masked || alive(s, i)) {
      const GLfloat f = perPixel ? factor(fog, value) : clampFactor(value);
      apply(gc, s.spanColors[i], f, fog.fbColor);
    }
    value += s.fogDx;
  }
  return GL_FALSE;
}

}  // namespace

GLboolean __glFogSpan(GlContext *gc) { return fogSpan(gc, false, false); }
GLboolean __glFogSpanMasked(GlContext *gc) { return fogSpan(gc, true, false); }
GLboolean __glFogSpanPerPixel(GlContext *gc) { return fogSpan(gc, false, true); }
GLboolean __glFogSpanPerPixelMasked(GlContext *gc) { return fogSpan(gc, true, true); }

GLfloat __glFogVertexFactor(GlContext *gc, GlVertex *v) { return factor(gc->fogState, v->eye[2]); }

GLfloat __glFogVertexLinearFactor(GlContext *gc, GlVertex *v) {
  const GlFogState &fog = gc->fogState;
  const GLfloat z = v->eye[2] < 0.0f ? -v->eye[2] : v->eye[2];
  return clampFactor(fog.linearScale * (fog.end - z));
}

void __glFogFragment(GlContext *gc, Fragment *frag, GLfloat distance) {
  apply(gc, frag->color, factor(gc->fogState, distance), gc->fogState.fbColor);
}

void __glFogColor(GlContext *gc, GLfloat out[4], const GLfloat in[4], GLfloat f) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = in[3];
  apply(gc, out, f, gc->fogState.color);
}
