// Immediate-mode vertices. glVertex2fv, glVertex3fv and glVertex4fv do the work: fill the next
// record, transform it by the combined matrix, clip-check it and hand it to the vertex tail. Every
// other form converts to floats and calls those through the executing table, so that an entry
// installed there (the vertex cache) takes the call.
#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/matrix.h"
#include "vertex/vertex_util.h"

typedef void(APIENTRY *GlVertexfvProc)(const GLfloat *v);

// The three transforms, the clip check and the tail are indirect calls chosen at validation.
template <int Size>
static inline void EnterVertex(const GLfloat *v) {
  const GlNtX87Mode ntModes{};
  __GL_SETUP();
  GlVertex *vx = gc->vertices.vertexNext;
  vx->obj[0] = v[0];
  vx->obj[1] = v[1];
  vx->obj[2] = Size >= 3 ? v[2] : 0.0f;
  vx->obj[3] = Size == 4 ? v[3] : 1.0f;
  GlMatrix *c = &gc->transform.modelviewStack.top->combined;
  GLuint size;
  GLuint codes;
  if (Size == 2) {
    c->xform2(vx->clip, vx->obj, c);
    size = VTX_SIZE_2;
    // Clears the completion bits of the record's earlier vertex before the clip check reads the
    // size to complete eye coordinates for user planes.
    vx->flags = size;
    codes = gc->procs.clipCheck2(gc, vx);
  } else if (Size == 3) {
    c->xform3(vx->clip, vx->obj, c);
    size = VTX_SIZE_3;
    vx->flags = size;
    codes = gc->procs.clipCheck3(gc, vx);
  } else {
    c->xform4(vx->clip, vx->obj, c);
    size = VTX_SIZE_4;
    vx->flags = size;
    codes = gc->procs.clipCheck4(gc, vx);
  }
  // What the clip check completed on the way (projection, eye coordinates) is not kept: a later
  // need recomputes it.
  vx->flags = codes | size;
  gc->procs.vertexTail(gc, vx);
}

extern "C" void APIENTRY glVertex2fv(const GLfloat *v) { EnterVertex<2>(v); }
extern "C" void APIENTRY glVertex3fv(const GLfloat *v) { EnterVertex<3>(v); }
extern "C" void APIENTRY glVertex4fv(const GLfloat *v) { EnterVertex<4>(v); }

static inline void CallVertex(unsigned slot, const GLfloat *v) {
  __GL_SETUP();
  ((GlVertexfvProc)gc->executingTable->slots[slot])(v);
}

#define VERTEX_FORMS(T, s)                                                        \
  extern "C" void APIENTRY glVertex2##s(T x, T y) {                              \
    const GlNtModes ntModes{};                                                    \
    GLfloat v[2] = {(GLfloat)x, (GLfloat)y};                                      \
    CallVertex(GL_SLOT_Vertex2fv, v);                                             \
  }                                                                               \
  extern "C" void APIENTRY glVertex3##s(T x, T y, T z) {                         \
    const GlNtModes ntModes{};                                                    \
    GLfloat v[3] = {(GLfloat)x, (GLfloat)y, (GLfloat)z};                          \
    CallVertex(GL_SLOT_Vertex3fv, v);                                             \
  }                                                                               \
  extern "C" void APIENTRY glVertex4##s(T x, T y, T z, T w) {                    \
    const GlNtModes ntModes{};                                                    \
    GLfloat v[4] = {(GLfloat)x, (GLfloat)y, (GLfloat)z, (GLfloat)w};              \
    CallVertex(GL_SLOT_Vertex4fv, v);                                             \
  }

#define VERTEX_VECTOR_FORMS(T, s)                                                 \
  extern "C" void APIENTRY glVertex2##s##v(const T *p) {                         \
    const GlNtModes ntModes{};                                                    \
    GLfloat v[2] = {(GLfloat)p[0], (GLfloat)p[1]};                                \
    CallVertex(GL_SLOT_Vertex2fv, v);                                             \
  }                                                                               \
  extern "C" void APIENTRY glVertex3##s##v(const T *p) {                         \
    const GlNtModes ntModes{};                                                    \
    GLfloat v[3] = {(GLfloat)p[0], (GLfloat)p[1], (GLfloat)p[2]};                 \
    CallVertex(GL_SLOT_Vertex3fv, v);                                             \
  }                                                                               \
  extern "C" void APIENTRY glVertex4##s##v(const T *p) {                         \
    const GlNtModes ntModes{};                                                    \
    GLfloat v[4] = {(GLfloat)p[0], (GLfloat)p[1], (GLfloat)p[2], (GLfloat)p[3]};  \
    CallVertex(GL_SLOT_Vertex4fv, v);                                             \
  }

VERTEX_FORMS(GLfloat, f)
VERTEX_FORMS(GLdouble, d)
VERTEX_FORMS(GLint, i)
VERTEX_FORMS(GLshort, s)
VERTEX_VECTOR_FORMS(GLdouble, d)
VERTEX_VECTOR_FORMS(GLint, i)
VERTEX_VECTOR_FORMS(GLshort, s)
