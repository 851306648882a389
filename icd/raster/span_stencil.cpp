// The stencil stages of the fast span path on an 8-bit stencil buffer: the test before the depth
// stage, the update after it, and the six operations they apply to the failing, depth-failing and
// passing pixels. The operations keep the bits outside the write mask.
#include "raster/depth_compare.h"
#include "raster/spanrec.h"

namespace {

// Calls visit(byte address) for every pixel of the mask, from bit 31 down; the byte of the next
// pixel lies dir bytes further on.
template <typename Visit>
inline void forEachPixel(GLuint mask, SpanRecord *r, Visit visit) {
  GLubyte *p = r->stencilAddr;
  const GLint step = r->dir;
  for (; mask; mask <<= 1, p += step)
    if (mask & 0x80000000u) visit(p);
}

inline GLuint writeMask(const SpanRecord *r) { return r->ctx->stencilState.writeMask & 0xFF; }

template <typename Value>
inline void applyOp(GLuint mask, SpanRecord *r, Value value) {
  const GLuint wm = writeMask(r);
  forEachPixel(mask, r, [wm, value](GLubyte *p) {
    const GLuint old = *p;
    *p = (GLubyte)((old & ~wm) | (value(old) & wm));
  });
}

// The stencil function compares the reference with the masked byte as the depth functions
// compare the incoming value with the stored one (reference < value for GL_LESS).
template <GLenum FUNC>
GLuint testGroup(GLuint mask, SpanRecord *r, GLuint m, GLuint ref) {
  GLuint pass = 0, bit = 0x80000000u;
  GLubyte *p = r->stencilAddr;
  for (; mask; mask <<= 1, bit >>= 1, p += r->dir)
    if ((mask & 0x80000000u) && __glDepthPasses<FUNC>(ref, *p & m)) pass |= bit;
  return pass;
}

typedef GLuint (*StencilTestLoop)(GLuint, SpanRecord *, GLuint, GLuint);
const StencilTestLoop kTestLoops[8] = {testGroup<GL_NEVER>,   testGroup<GL_LESS>,
                                       testGroup<GL_EQUAL>,   testGroup<GL_LEQUAL>,
                                       testGroup<GL_GREATER>, testGroup<GL_NOTEQUAL>,
                                       testGroup<GL_GEQUAL>,  testGroup<GL_ALWAYS>};

}  // namespace

void FASTCALL __glStencilOpKeep(GLuint mask, SpanRecord *r) {
  (void)mask;
  (void)r;
}

void FASTCALL __glStencilOpZero(GLuint mask, SpanRecord *r) {
  applyOp(mask, r, [](GLuint) { return 0u; });
}

void FASTCALL __glStencilOpReplace(GLuint mask, SpanRecord *r) {
  const GLuint ref = r->ctx->stencilState.reference;
  applyOp(mask, r, [ref](GLuint) { return ref; });
}

// A byte already at the end of the range is left alone, whatever the write mask keeps.
void FASTCALL __glStencilOpIncr(GLuint mask, SpanRecord *r) {
  const GLuint wm = writeMask(r);
  forEachPixel(mask, r, [wm](GLubyte *p) {
    const GLuint old = *p;
    if (old != 255) *p = (GLubyte)((old & ~wm) | ((old + 1) & wm));
  });
}

void FASTCALL __glStencilOpDecr(GLuint mask, SpanRecord *r) {
  const GLuint wm = writeMask(r);
  forEachPixel(mask, r, [wm](GLubyte *p) {
    const GLuint old = *p;
    if (old != 0) *p = (GLubyte)((old & ~wm) | ((old - 1) & wm));
  });
}

void FASTCALL __glStencilOpInvert(GLuint mask, SpanRecord *r) {
  applyOp(mask, r, [](GLuint old) { return ~old; });
}

SpanStage __glPickStencilOpStage(GlContext *gc, GLenum op) {
  (void)gc;
  switch (op) {
    case GL_ZERO: return __glStencilOpZero;
    case GL_KEEP: return __glStencilOpKeep;
    case GL_REPLACE: return __glStencilOpReplace;
    case GL_INCR: return __glStencilOpIncr;
    case GL_DECR: return __glStencilOpDecr;
    case GL_INVERT: return __glStencilOpInvert;
    default: return nullptr;
  }
}

void FASTCALL __glSpanStencilTest(GLuint mask, SpanRecord *r) {
  const GlStencilState &st = r->ctx->stencilState;
  const GLuint m = st.valueMask & 0xFF, ref = (GLuint)(st.reference & st.valueMask) & 0xFF;
  const GLuint pass = kTestLoops[(st.func - GL_NEVER) & 7](mask, r, m, ref);
  r->stencilPassMask = pass;
  if (mask != pass) __glSpanNext(r, SPAN_STENCIL_FAIL, mask & ~pass);
  if (pass) __glSpanNext(r, SPAN_AFTER_STENCIL, pass);
}

void FASTCALL __glSpanStencilUpdate(GLuint mask, SpanRecord *r) {
  if (mask != r->stencilPassMask) __glSpanNext(r, SPAN_DEPTH_FAIL, r->stencilPassMask & ~mask);
  if (mask) {
    __glSpanNext(r, SPAN_DEPTH_PASS, mask);
    __glSpanNext(r, SPAN_AFTER_STENCIL_UPDATE, mask);
  }
}
