// Choosing the colour procedures of the vertex pipeline: what glColor does to the current colour
// (applyColor) and how a vertex's face colours are produced at completion (calcColor).
#include <string.h>

#include "frame/context.h"
#include "vertex/light_pick.h"

void __glNopColor(GlContext *gc, GLint face, GlVertex *v) {}

// Unlit RGBA vertices take the current colour in buffer scale. Compare on the bit pattern so that
// -0.0 and NaN-free negatives clamp to 0 without a floating-point compare.
void __glScaleCurrentColor(GlContext *gc) {
  const GLfloat *c = gc->current.currentColor;
  GLfloat *out = gc->current.scaledColor;
  const GLfloat scale[4] = {gc->limits.redScale, gc->limits.greenScale, gc->limits.blueScale,
                            gc->limits.alphaScale};
  for (int i = 0; i < 4; i++) {
    GLint bits;
    memcpy(&bits, &c[i], sizeof(bits));
    if (bits <= 0)
      out[i] = 0.0f;
    else if (c[i] >= 1.0f)
      out[i] = scale[i];
    else
      out[i] = c[i] * scale[i];
  }
}

void __glPickLightingProcs(GlContext *gc) {
  // Lit colours are computed by the lighting procedures; until those exist a lit vertex keeps the
  // colour the tail gave it.
  gc->procs.calcColor = __glNopColor;
  gc->procs.calcRasterColor = __glNopColor;
}

void __glValidateLighting(GlContext *gc) { __glPickLightingProcs(gc); }

void __glPickColorMaterialProcs(GlContext *gc) {
  if (!gc->visual.rgbaMode) {
    gc->procs.applyColor = __glNopContext;
    return;
  }
  if (gc->enables.enableFlags & ENABLE_LIGHTING)
    gc->procs.applyColor = __glNopContext;
  else
    gc->procs.applyColor = __glScaleCurrentColor;
  // The current colour may have changed while another procedure was installed.
  gc->procs.applyColor(gc);
}
