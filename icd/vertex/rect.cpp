// glRect: a rectangle is a quad issued through the live dispatch table, so whatever stands in the
// table (feedback, selection, a hardware path) treats it exactly like the quad it stands for.
#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/rasterpos.h"

void __glRectAsQuad(GlContext *, GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  // The vertex order is fixed whatever the signs, so the facing follows from them as for a quad.
  __glDispatchBegin(GL_QUADS);
  __glDispatchVertex2f(x1, y1);
  __glDispatchVertex2f(x2, y1);
  __glDispatchVertex2f(x2, y2);
  __glDispatchVertex2f(x1, y2);
  __glDispatchEnd();
}

static inline void Rect(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  GlContext *gc = __glRasterCommandContext();
  if (!gc) return;
  gc->procs.renderRect(gc, x1, y1, x2, y2);
}

#define RECT_FORMS(T, s)                                                           \
  extern "C" void APIENTRY glRect##s(T x1, T y1, T x2, T y2) {                    \
    const GlNtModes ntModes{};                                                     \
    Rect((GLfloat)x1, (GLfloat)y1, (GLfloat)x2, (GLfloat)y2);                      \
  }                                                                                \
  extern "C" void APIENTRY glRect##s##v(const T *v1, const T *v2) {               \
    const GlNtModes ntModes{};                                                     \
    Rect((GLfloat)v1[0], (GLfloat)v1[1], (GLfloat)v2[0], (GLfloat)v2[1]);          \
  }

RECT_FORMS(GLdouble, d)
RECT_FORMS(GLfloat, f)
RECT_FORMS(GLint, i)
RECT_FORMS(GLshort, s)
