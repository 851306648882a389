// GL entry points of the transform state: matrix mode and matrix commands, viewport, depth range,
// scissor and user clip planes.
#include "frame/context.h"
#include "vertex/matrix.h"
#include "vertex/vertex_util.h"

// Checks arguments, narrows doubles to float and passes the work to the shared matrix, viewport
// and clip routines. An entry point returns before touching state when __glInsideBegin is true.
// Matrix commands build a local GlMatrix or pass scalars to helpers that act on the matrix
// selected by matrixMode, while identity, push and pop go through procedure slots that must first
// match the mode. Viewport, scissor and clip-plane values are stored in gc->transform, and dirty
// bits carry the changes to the next validation.
extern "C" void APIENTRY glMatrixMode(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->transform.matrixMode = mode;
  // The push, pop and identity procedures follow the mode at the next validation.
  __glMarkDirty(gc, DIRTY_GENERAL);
}

// glLoadIdentity, glPushMatrix and glPopMatrix call procedures that validation picks by matrix
// mode, so pending state is validated first.
static bool ValidateForStackCommand(GlContext *gc) {
  // Tested first, so a rejected call does not trigger validation.
  if (__glInsideBegin(gc)) return false;
  __glValidateIfNeeded(gc);
  return true;
}

extern "C" void APIENTRY glLoadIdentity(void) {
  __GL_SETUP_NT();
  if (ValidateForStackCommand(gc)) gc->procs.loadIdentity(gc);
}

extern "C" void APIENTRY glPushMatrix(void) {
  __GL_SETUP();
  if (ValidateForStackCommand(gc)) gc->procs.pushMatrix(gc);
}

extern "C" void APIENTRY glPopMatrix(void) {
  __GL_SETUP_NT();
  if (ValidateForStackCommand(gc)) gc->procs.popMatrix(gc);
}

// The input is already in column order, so elements copy index for index. Only the values and type
// of the local matrix are set; its transform pointers are uninitialised and must not be called.
template <typename T>
static void LoadMatrix(const T *v) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GlMatrix m;
  for (int i = 0; i < 16; i++) m.m[i] = (GLfloat)v[i];
  // Nothing inspects the values, so only the type that promises nothing is true for arbitrary
  // input.
  m.type = MATRIX_GENERAL;
  __glLoadCurrentMatrix(gc, &m);
}

template <typename T>
static void MultMatrix(const T *v) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GlMatrix m;
  for (int i = 0; i < 16; i++) m.m[i] = (GLfloat)v[i];
  m.type = MATRIX_GENERAL;
  __glModifyCurrentMatrix(gc, &m, __glMultMatrixTyped);
}

extern "C" void APIENTRY glLoadMatrixf(const GLfloat *m) { LoadMatrix(m); }
extern "C" void APIENTRY glLoadMatrixd(const GLdouble *m) { LoadMatrix(m); }
extern "C" void APIENTRY glMultMatrixf(const GLfloat *m) { MultMatrix(m); }
extern "C" void APIENTRY glMultMatrixd(const GLdouble *m) { MultMatrix(m); }

extern "C" void APIENTRY glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  __glRotateCurrent(gc, angle, x, y, z);
}

extern "C" void APIENTRY glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  __glRotateCurrent(gc, (GLfloat)angle, (GLfloat)x, (GLfloat)y, (GLfloat)z);
}

extern "C" void APIENTRY glScalef(GLfloat x, GLfloat y, GLfloat z) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  __glScaleCurrent(gc, x, y, z);
}

extern "C" void APIENTRY glScaled(GLdouble x, GLdouble y, GLdouble z) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  __glScaleCurrent(gc, (GLfloat)x, (GLfloat)y, (GLfloat)z);
}

extern "C" void APIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  __glTranslateCurrent(gc, x, y, z);
}

extern "C" void APIENTRY glTranslated(GLdouble x, GLdouble y, GLdouble z) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  __glTranslateCurrent(gc, (GLfloat)x, (GLfloat)y, (GLfloat)z);
}

extern "C" void APIENTRY glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n,
                                   GLdouble f) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GLfloat dx = (GLfloat)(r - l), dy = (GLfloat)(t - b), dz = (GLfloat)(f - n);
  // The differences were narrowed to float before this test, so a gap of 1e-50 counts as zero
  // here, whereas glOrtho tests doubles.
  if (n <= 0.0 || f <= 0.0 || dx == 0.0f || dy == 0.0f || dz == 0.0f) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GlMatrix m;
  gc->procs.makeIdentity(&m);
  // With l = b = -1, r = t = 1, n = 1, f = 3, m[10] is -2 and m[14] is -3. Eye z = -1 gives z =
  // -1, w = 1, and z = -3 gives z = 3, w = 3, so depth after division runs from -1 to 1.
  m.m[0] = (GLfloat)(2.0 * n / dx);
  m.m[5] = (GLfloat)(2.0 * n / dy);
  m.m[8] = (GLfloat)((r + l) / dx);
  m.m[9] = (GLfloat)((t + b) / dy);
  m.m[10] = (GLfloat)(-(f + n) / dz);
  m.m[11] = -1.0f;
  m.m[14] = (GLfloat)(-2.0 * f * n / dz);
  m.m[15] = 0.0f;
  // The bottom row is now 0 0 -1 0. A narrower type would select transforms that output w = 1 and
  // lose the perspective divide.
  m.type = MATRIX_GENERAL;
  __glModifyCurrentMatrix(gc, &m, __glMultMatrixTyped);
}

extern "C" void APIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n,
                                 GLdouble f) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GLdouble dx = r - l, dy = t - b, dz = f - n;
  if (dx == 0.0 || dy == 0.0 || dz == 0.0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GlMatrix m;
  gc->procs.makeIdentity(&m);
  // For l = 0, r = 640 the scale is 0.003125 and the offset -1, so x = 0 maps to -1 and x = 640 to
  // 1. Reversed bounds are accepted and mirror the axis.
  m.m[0] = (GLfloat)(2.0 / dx);
  m.m[5] = (GLfloat)(2.0 / dy);
  m.m[10] = (GLfloat)(-2.0 / dz);
  m.m[12] = (GLfloat)(-(r + l) / dx);
  m.m[13] = (GLfloat)(-(t + b) / dy);
  m.m[14] = (GLfloat)(-(f + n) / dz);
  // Replaces the identity type set by makeIdentity, whose transforms would ignore the scale and
  // offset.
  m.type = MATRIX_SCALE_TRANSLATE;
  __glModifyCurrentMatrix(gc, &m, __glMultMatrixTyped);
}

extern "C" void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (width < 0 || height < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Oversized dimensions are reduced without an error; only negative ones raise one.
  if (width > gc->limits.maxViewportWidth) width = gc->limits.maxViewportWidth;
  if (height > gc->limits.maxViewportHeight) height = gc->limits.maxViewportHeight;
  GLint *v = gc->transform.viewport;
  v[0] = x, v[1] = y, v[2] = width, v[3] = height;
  // Receives only gc, so the rectangle must be stored beforehand.
  gc->procs.resizeAndViewport(gc);
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glDepthRange(GLclampd zNear, GLclampd zFar) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // zNear may exceed zFar; GL allows a reversed depth mapping.
  __glSetDepthRange(gc, zNear, zFar);
  __glMarkDirty(gc, DIRTY_GENERAL | DIRTY_DEPTH);
}

extern "C" void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (width < 0 || height < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLint *s = gc->transform.scissorBox;
  // An unchanged rectangle skips the clip box and buffer work below.
  if (s[0] == x && s[1] == y && s[2] == width && s[3] == height) return;
  s[0] = x, s[1] = y, s[2] = width, s[3] = height;
  __glMarkDirty(gc, DIRTY_SCISSOR);
  gc->procs.computeClipBox(gc);
  gc->procs.resizeBuffers(gc);
}

extern "C" void APIENTRY glClipPlane(GLenum plane, const GLdouble *equation) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // Also bounds the write into eyeClipPlanes, which holds maxClipPlanes entries.
  if (plane < GL_CLIP_PLANE0 || plane - GL_CLIP_PLANE0 >= (GLuint)gc->limits.maxClipPlanes) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLfloat eq[4];
  for (int i = 0; i < 4; i++) eq[i] = (GLfloat)equation[i];
  GlMatrixStackEntry *mv = gc->transform.modelviewStack.top;
  // The inverse is computed lazily, so it may lag behind the modelview matrix.
  if (mv->inverseStale) gc->procs.updateInverse(gc, mv);
  GLfloat *out = gc->transform.eyeClipPlanes[plane - GL_CLIP_PLANE0];
  // Planes transform by the inverse transpose. Under a translation of -5 in z, plane (0, 0, 1, 0)
  // becomes (0, 0, 1, 5), which contains eye z = -5. The result is fixed now, so later modelview
  // changes do not move the plane.
  mv->inverseTranspose.xform4(out, eq, &mv->inverseTranspose);
  __glMarkDirty(gc, DIRTY_GENERAL);
}
