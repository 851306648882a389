// glRasterPos: the raster position is a whole GlVertex that goes through the same transform, clip
// check and lazy completion as any vertex, except that it is never clipped (a position outside the
// view volume only becomes invalid) and that its colour and texture coordinates come from the
// raster variants of the colour and texture procedures.
#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/matrix.h"
#include "vertex/pipeline.h"
#include "vertex/rasterpos.h"
#include "vertex/vertex_util.h"

// Selection records a hit for a valid raster position; absent until selection is linked in.
void __glSelectPoint(GlContext *gc, GlVertex *v) __attribute__((weak));

// What the raster position completes whatever the state needs of ordinary vertices: the colour,
// the texture coordinates, the eye normal and the eye coordinates (the raster distance).
enum : GLuint {
  RASTER_POS_NEEDS = VTX_FRONT_COLOR | VTX_TEXTURE | VTX_EYE_NORMAL | VTX_EYE,
};
static_assert(RASTER_POS_NEEDS == 0x1D);

template <int N>
static void SetRasterPos(GlContext *gc, const GLfloat *in) {
  GlVertex *rp = &gc->current.rasterPos;
  rp->obj[0] = in[0];
  rp->obj[1] = in[1];
  rp->obj[2] = N >= 3 ? in[2] : 0.0f;
  rp->obj[3] = N == 4 ? in[3] : 1.0f;

  GlMatrix *c = &gc->transform.modelviewStack.top->combined;
  GLuint codes;
  if (N == 2) {
    c->xform2(rp->clip, rp->obj, c);
    rp->flags = (rp->flags & CLIP_ALL_CULLED) | VTX_SIZE_2;
    codes = gc->procs.clipCheck2(gc, rp);
  } else if (N == 3) {
    c->xform3(rp->clip, rp->obj, c);
    rp->flags = (rp->flags & CLIP_ALL_CULLED) | VTX_SIZE_3;
    codes = gc->procs.clipCheck3(gc, rp);
  } else {
    c->xform4(rp->clip, rp->obj, c);
    rp->flags = (rp->flags & CLIP_ALL_CULLED) | VTX_SIZE_4;
    codes = gc->procs.clipCheck4(gc, rp);
  }
  // Outside the view volume or an enabled clip plane: the pixel commands draw nothing, and the
  // colour, texture coordinates and window position of the last valid position stay.
  if (codes) {
    gc->current.rasterPosValid = 0;
    return;
  }
  gc->current.rasterPosValid = 1;

  const GlCurrentState *cur = &gc->current;
  rp->normal[0] = cur->currentNormal[0];
  rp->normal[1] = cur->currentNormal[1];
  rp->normal[2] = cur->currentNormal[2];
  if (gc->visual.rgbaMode) {
    for (int i = 0; i < 4; i++) rp->frontColor[i] = cur->scaledColor[i];
  } else {
    rp->frontColor[0] = cur->currentIndex;
  }
  for (int i = 0; i < 4; i++) rp->texture[0][i] = cur->currentTexCoord[0][i];

  // Ordinary vertices need nothing completed when the state needs nothing, and validation then
  // installs the empty completion; the raster position still needs its eye coordinates, texture
  // matrix and lighting, so it falls back to the full completion of its size.
  static const GlCompleteVertexProc full[3] = {__glCompleteVertex2, __glCompleteVertex3,
                                               __glCompleteVertex4};
  GlCompleteVertexProc complete = gc->procs.completeVertex[N - 1];
  if (complete == __glCompleteVertexNop) complete = full[N - 2];

  GlColorProc savedColor = gc->procs.calcColor;
  GlVertexProc savedTexture = gc->procs.calcTexture;
  gc->procs.calcColor = gc->procs.calcRasterColor;
  gc->procs.calcTexture = gc->procs.calcRasterTexture;
  complete(gc, rp, gc->vertices.vertexNeeds | RASTER_POS_NEEDS);
  gc->procs.calcColor = savedColor;
  gc->procs.calcTexture = savedTexture;

  if (gc->renderMode == GL_SELECT && __glSelectPoint) __glSelectPoint(gc, rp);
}

void __glSetRasterPos2(GlContext *gc, const GLfloat *v) { SetRasterPos<2>(gc, v); }
void __glSetRasterPos3(GlContext *gc, const GLfloat *v) { SetRasterPos<3>(gc, v); }
void __glSetRasterPos4(GlContext *gc, const GLfloat *v) { SetRasterPos<4>(gc, v); }

void __glInitRasterPosProcs(GlContext *gc) {
  gc->procs.setRasterPos2 = __glSetRasterPos2;
  gc->procs.setRasterPos3 = __glSetRasterPos3;
  gc->procs.setRasterPos4 = __glSetRasterPos4;
  gc->procs.renderRect = __glRectAsQuad;
}

// The begin-mode gate shared with glRect: null inside glBegin/glEnd (the error is recorded),
// otherwise the context with its derived state valid.
GlContext *__glRasterCommandContext(void) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return nullptr;
  __glValidateIfNeeded(gc);
  return gc;
}

static inline void RasterPos(int n, const GLfloat *v) {
  GlContext *gc = __glRasterCommandContext();
  if (!gc) return;
  if (n == 2)
    gc->procs.setRasterPos2(gc, v);
  else if (n == 3)
    gc->procs.setRasterPos3(gc, v);
  else
    gc->procs.setRasterPos4(gc, v);
}

// Doubles round to single precision; integers and shorts convert exactly (a short sign-extends).
#define RASTER_POS_FORMS(T, s)                                                   \
  extern "C" void APIENTRY glRasterPos2##s(T x, T y) {                          \
    const GlNtModes ntModes{};                                                   \
    GLfloat v[2] = {(GLfloat)x, (GLfloat)y};                                     \
    RasterPos(2, v);                                                             \
  }                                                                              \
  extern "C" void APIENTRY glRasterPos3##s(T x, T y, T z) {                     \
    const GlNtModes ntModes{};                                                   \
    GLfloat v[3] = {(GLfloat)x, (GLfloat)y, (GLfloat)z};                         \
    RasterPos(3, v);                                                             \
  }                                                                              \
  extern "C" void APIENTRY glRasterPos4##s(T x, T y, T z, T w) {                \
    const GlNtModes ntModes{};                                                   \
    GLfloat v[4] = {(GLfloat)x, (GLfloat)y, (GLfloat)z, (GLfloat)w};             \
    RasterPos(4, v);                                                             \
  }                                                                              \
  extern "C" void APIENTRY glRasterPos2##s##v(const T *p) {                     \
    const GlNtModes ntModes{};                                                   \
    GLfloat v[2] = {(GLfloat)p[0], (GLfloat)p[1]};                               \
    RasterPos(2, v);                                                             \
  }                                                                              \
  extern "C" void APIENTRY glRasterPos3##s##v(const T *p) {                     \
    const GlNtModes ntModes{};                                                   \
    GLfloat v[3] = {(GLfloat)p[0], (GLfloat)p[1], (GLfloat)p[2]};                \
    RasterPos(3, v);                                                             \
  }                                                                              \
  extern "C" void APIENTRY glRasterPos4##s##v(const T *p) {                     \
    const GlNtModes ntModes{};                                                   \
    GLfloat v[4] = {(GLfloat)p[0], (GLfloat)p[1], (GLfloat)p[2], (GLfloat)p[3]}; \
    RasterPos(4, v);                                                             \
  }

RASTER_POS_FORMS(GLdouble, d)
RASTER_POS_FORMS(GLfloat, f)
RASTER_POS_FORMS(GLint, i)
RASTER_POS_FORMS(GLshort, s)
