// Selection: in GL_SELECT render mode every primitive that survives clipping (and culling) is a
// hit for the names on the name stack. The first hit after a name-stack change opens a hit record
// in the application's buffer; later hits only widen that record's depth range in place.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "vertex/feedback.h"
#include "vertex/matrix.h"
#include "vertex/vertex.h"

namespace {

// Window z in [0, 1] scaled to the full unsigned range; uintScale stays a little below 2^32 so the
// far plane does not wrap.
GLuint depthWord(GlContext *gc, GLfloat windowZ) {
  GLfloat d = __glToSingle(__glToSingle(__glWindowToDepth(gc, windowZ)) * gc->constants.uintScale);
  // Out-of-range values cannot be converted meaningfully; the ends of the range stand in.
  if (!(d > 0.0f)) return 0;
  if (d >= 4294967296.0f) return 0xFFFFFFFFu;
  return (GLuint)(GLdouble)d;
}

// Appends one word; false (and the overflow set, the record left incomplete) when it does not fit.
bool selectPut(GlNameStack &s, GLuint word) {
  if (s.selectCurrent - s.selectBuffer >= s.selectSize) {
    s.selectOverflow = 1;
    s.selectCurrent = s.selectBuffer + s.selectSize;
    return false;
  }
  *s.selectCurrent++ = word;
  return true;
}

// The common gate of the name-stack commands: an error inside glBegin/glEnd, silence outside
// GL_SELECT. Null when the command has nothing to do.
GlNameStack *nameStackFor(GlContext *gc) {
  if (__glInsideBegin(gc)) return nullptr;
  if (gc->renderMode != GL_SELECT) return nullptr;
  return &gc->nameStack;
}

}  // namespace

void __glSelectHit(GlContext *gc, GLfloat windowZ) {
  GlNameStack &s = gc->nameStack;
  if (s.selectOverflow) return;
  const GLuint d = depthWord(gc, windowZ);
  if (s.hitPending) {
    if (d < s.hitDepths[0]) s.hitDepths[0] = d;
    if (d > s.hitDepths[1]) s.hitDepths[1] = d;
    return;
  }
  s.hitPending = 1;
  if (!selectPut(s, (GLuint)(s.nameStackTop - s.nameStackBase))) return;
  s.hitCount++;
  s.hitDepths = s.selectCurrent;
  if (!selectPut(s, d) || !selectPut(s, d)) return;
  for (const GLuint *n = s.nameStackBase; n < s.nameStackTop; n++) {
    if (!selectPut(s, *n)) return;
  }
}

void __glSelectPoint(GlContext *gc, GlVertex *v) { __glSelectHit(gc, v->window[2]); }

void __glSelectLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  __glSelectHit(gc, a->window[2]);
  __glSelectHit(gc, b->window[2]);
}

void __glSelectTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  if (gc->enables.enableFlags & ENABLE_CULL_FACE) {
    GLfloat dxAC = __glToSingle(a->window[0] - c->window[0]);
    GLfloat dyBC = __glToSingle(b->window[1] - c->window[1]);
    GLfloat dyAC = __glToSingle(a->window[1] - c->window[1]);
    GLfloat dxBC = __glToSingle(b->window[0] - c->window[0]);
    GLfloat area = __glToSingle(__glToSingle(dxAC * dyBC) - __glToSingle(dyAC * dxBC));
    // A positive area is counter-clockwise while window y grows upward.
    const bool ccwFront = (gc->polygonState.frontFace == GL_CCW) != (gc->drawable.yInverted != 0);
    const bool front = ccwFront ? area >= 0.0f : area < 0.0f;
    const GLenum cull = gc->polygonState.cull;
    if (cull == GL_FRONT_AND_BACK || (cull == GL_FRONT) == front) return;
  }
  __glSelectHit(gc, a->window[2]);
  __glSelectHit(gc, b->window[2]);
  __glSelectHit(gc, c->window[2]);
}

extern "C" void APIENTRY glSelectBuffer(GLsizei size, GLuint *buffer) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (size < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (gc->renderMode == GL_SELECT) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GlNameStack &s = gc->nameStack;
  s.selectOverflow = 0;
  s.selectBuffer = s.selectCurrent = buffer;
  s.selectSize = size;
}

extern "C" void APIENTRY glInitNames(void) {
  __GL_SETUP();
  GlNameStack *s = nameStackFor(gc);
  if (!s) return;
  s->nameStackTop = s->nameStackBase;
  s->hitPending = 0;
}

extern "C" void APIENTRY glLoadName(GLuint name) {
  __GL_SETUP();
  GlNameStack *s = nameStackFor(gc);
  if (!s) return;
  if (s->nameStackTop == s->nameStackBase) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  s->nameStackTop[-1] = name;
  s->hitPending = 0;
}

extern "C" void APIENTRY glPopName(void) {
  __GL_SETUP();
  GlNameStack *s = nameStackFor(gc);
  if (!s) return;
  if (s->nameStackTop == s->nameStackBase) {
    __glSetError(GL_STACK_UNDERFLOW);
    return;
  }
  s->nameStackTop--;
  s->hitPending = 0;
}

extern "C" void APIENTRY glPushName(GLuint name) {
  __GL_SETUP();
  GlNameStack *s = nameStackFor(gc);
  if (!s) return;
  if (s->nameStackTop - s->nameStackBase >= gc->limits.maxNameStackDepth) {
    __glSetError(GL_STACK_OVERFLOW);
    return;
  }
  *s->nameStackTop++ = name;
  s->hitPending = 0;
}
