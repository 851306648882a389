// Stand-ins for procedures of the vertex pipeline that later work supplies: each is weak, and the
// real definition replaces it at link time (the core is always linked whole).
#include <string.h>

#include "frame/context.h"
#include "vertex/clip.h"
#include "vertex/vertex_util.h"

// Until the polygon clipper exists, quads that straddle a plane are not drawn.
__attribute__((weak)) void __glClipPolygon(GlContext *, GlVertex **, GLint, GLuint) {}

// Without lighting there are no light vectors to follow the modelview.
__attribute__((weak)) void __glTransformLightVectors(GlContext *) {}

// Without the vertex cache its picker is never reached (the cache is never enabled).
__attribute__((weak)) void __glPickVertexCacheProcs(GlContext *) {}

// Until lighting exists, a vertex keeps the colour that its tail copied from the current colour:
// both colour procedures do nothing, whether GL_LIGHTING is enabled or not.
static void keepCopiedColor(GlContext *, GLint, GlVertex *) {}
__attribute__((weak)) void __glValidateLighting(GlContext *gc) {
  gc->procs.calcColor = keepCopiedColor;
  gc->procs.calcRasterColor = keepCopiedColor;
}

// scaledColor from currentColor: a value whose bits read as a signed integer are not above 0 gives
// 0, a value of 1.0 or more the colour scale, anything else value x scale.
__attribute__((weak)) void __glScaleCurrentColor(GlContext *gc) {
  const GLfloat scale[4] = {gc->limits.redScale, gc->limits.greenScale, gc->limits.blueScale,
                            gc->limits.alphaScale};
  for (int i = 0; i < 4; i++) {
    GLfloat c = gc->current.currentColor[i];
    GLint bits;
    memcpy(&bits, &c, sizeof bits);
    gc->current.scaledColor[i] = bits <= 0 ? 0.0f : (c >= 1.0f ? scale[i] : c * scale[i]);
  }
}

// Until colour material exists: an RGBA context without lighting scales each glColor into
// scaledColor; colour-index contexts and lit ones leave it alone.
__attribute__((weak)) void __glPickColorMaterialProcs(GlContext *gc) {
  bool scales = gc->visual.rgbaMode && !(gc->enables.enableFlags & ENABLE_LIGHTING);
  gc->procs.applyColor = scales ? __glScaleCurrentColor : __glNopContext;
}
