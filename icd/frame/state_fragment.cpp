// Fragment-state setters: alpha test, blending, logic op, clear values, write masks, depth, stencil
// and the draw buffer. Every check runs before anything is stored, so a failing call changes nothing.
#include "frame/state.h"
#include "frame/state_util.h"

// Stores the per-fragment state that drawing and clearing use. Each entry point gets the current
// context, returns early between glBegin and glEnd, checks or clamps its arguments and writes them
// into a state group. All but the clear colour and clear index then mark the context dirty, and
// the alpha and stencil test setters also flag derived data for rebuilding. The comparison check,
// shared by the alpha, depth and stencil functions, relies on the eight GL names from GL_NEVER to
// GL_ALWAYS being consecutive.
static bool isCompareFunc(GLenum func) { return func >= GL_NEVER && func <= GL_ALWAYS; }

extern "C" void APIENTRY glAlphaFunc(GLenum func, GLclampf ref) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->colorBufferState.alphaFunc = func;
  gc->colorBufferState.alphaRef = __glClampUnitBits(ref);
  __glMarkDirty(gc, DIRTY_GENERAL);
  gc->derivedDirtyMask |= DERIVED_ALPHA;
}

extern "C" void APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  // The two ranges overlap but differ. A source factor may use the destination colour or
  // GL_SRC_ALPHA_SATURATE but not the source colour; a destination factor may use the source
  // colour but neither of the others.
  bool srcOk = sfactor == GL_ZERO || sfactor == GL_ONE ||
               (sfactor >= GL_SRC_ALPHA && sfactor <= GL_SRC_ALPHA_SATURATE);
  bool dstOk = dfactor == GL_ZERO || dfactor == GL_ONE ||
               (dfactor >= GL_SRC_COLOR && dfactor <= GL_ONE_MINUS_DST_ALPHA);
  if (!srcOk || !dstOk) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->colorBufferState.blendSrc = sfactor;
  gc->colorBufferState.blendDst = dfactor;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glLogicOp(GLenum opcode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  // The sixteen logic operations have consecutive values, so a range test covers them.
  if (opcode < GL_CLEAR || opcode > GL_SET) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->colorBufferState.logicOp = opcode;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

// Clear values are read only by glClear, which reads them directly: no validation is needed.
extern "C" void APIENTRY glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GLfloat *c = gc->colorBufferState.clearColor;
  c[0] = __glClampUnitBits(red);
  c[1] = __glClampUnitBits(green);
  c[2] = __glClampUnitBits(blue);
  c[3] = __glClampUnitBits(alpha);
}

// The index keeps four fraction bits: truncate to sixteenths and mask the integer part.
extern "C" void APIENTRY glClearIndex(GLfloat c) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // For an 8-bit index the mask is 255 * 16 + 15 = 4095. An index of 300.3 becomes 4804
  // sixteenths, masks to 708 and is stored as 44.25.
  GLuint mask = __glFullIndexMask(gc) * 16u + 15u;
  GLint sixteenths = __glTruncToInt(c * 16.0f);
  gc->colorBufferState.clearIndex = (GLfloat)((GLuint)sixteenths & mask) * 0.0625f;
}

extern "C" void APIENTRY glClearDepth(GLclampd depth) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (depth < 0.0) {
    depth = 0.0;
  } else if (!(depth <= 1.0)) {  // above 1 or NaN
    depth = 1.0;
  }
  gc->depthState.clear = depth;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glClearStencil(GLint s) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  // The clear value is masked, not clamped as the reference in glStencilFunc is: with 8 stencil
  // bits, 256 becomes 0 and -1 becomes 255.
  gc->stencilState.clear = (GLushort)((GLuint)s & __glStencilValueMask(gc));
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GLfloat *c = gc->accumState.clear;
  // Accumulation values are signed, so the clamp is to [-1, 1]: -3 is stored as -1, not 0.
  c[0] = __glClampSignedUnitBits(red);
  c[1] = __glClampSignedUnitBits(green);
  c[2] = __glClampSignedUnitBits(blue);
  c[3] = __glClampSignedUnitBits(alpha);
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GLboolean *m = gc->colorBufferState.colorWriteMask;
  // The flags are not normalised: a caller's 2 stays 2, so code reading them can't assume that a
  // set channel equals GL_TRUE.
  m[0] = red;
  m[1] = green;
  m[2] = blue;
  m[3] = alpha;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glIndexMask(GLuint mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  // Bits beyond the visual's index are dropped, so passing all ones stores the same value as the
  // default.
  gc->colorBufferState.indexWriteMask = mask & __glFullIndexMask(gc);
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glDepthFunc(GLenum func) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->depthState.func = func;
  // The depth function and write flag have a dirty bit of their own; the clear depth uses the
  // general one.
  __glMarkDirty(gc, DIRTY_DEPTH);
}

extern "C" void APIENTRY glDepthMask(GLboolean flag) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  gc->depthState.writeEnable = flag;
  __glMarkDirty(gc, DIRTY_DEPTH);
}

extern "C" void APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (!isCompareFunc(func)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLuint valueMask = __glStencilValueMask(gc);
  // Clamps to the stencil range: with 8 bits, -5 becomes 0 and 300 becomes 255. The sign is tested
  // first because a negative value cast to unsigned would be huge and end up at the maximum.
  GLuint reference = ref < 0 ? 0u : ((GLuint)ref > valueMask ? valueMask : (GLuint)ref);
  gc->stencilState.func = func;
  gc->stencilState.reference = (GLushort)reference;
  gc->stencilState.valueMask = (GLushort)(mask & valueMask);
  __glMarkDirty(gc, DIRTY_GENERAL);
  // The same derived bit is set by glStencilMask; the stencil operations have a separate one.
  gc->derivedDirtyMask |= DERIVED_STENCIL_FUNC;
}

extern "C" void APIENTRY glStencilMask(GLuint mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  gc->stencilState.writeMask = (GLushort)(mask & __glStencilValueMask(gc));
  __glMarkDirty(gc, DIRTY_GENERAL);
  gc->derivedDirtyMask |= DERIVED_STENCIL_FUNC;
}

// These names are not consecutive in GL, so they are listed instead of tested as a range.
static bool isStencilOp(GLenum op) {
  switch (op) {
    case GL_ZERO:
    case GL_INVERT:
    case GL_KEEP:
    case GL_REPLACE:
    case GL_INCR:
    case GL_DECR:
      return true;
    default:
      return false;
  }
}

extern "C" void APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (!isStencilOp(fail) || !isStencilOp(zfail) || !isStencilOp(zpass)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->stencilState.fail = fail;
  // Used when the stencil test passes but the depth test fails; zpass applies when both pass or
  // there is no depth test.
  gc->stencilState.depthFail = zfail;
  gc->stencilState.depthPass = zpass;
  __glMarkDirty(gc, DIRTY_GENERAL);
  gc->derivedDirtyMask |= DERIVED_STENCIL_OP;
}

// Maps a requested draw buffer onto the buffers the visual has; 0 reports the error to record.
static GLenum resolveDrawBuffer(GlContext *gc, GLenum mode, GLenum *error) {
  bool doubleBuffered = gc->visual.doubleBuffered != 0;
  *error = GL_NO_ERROR;
  switch (mode) {
    case GL_NONE:
      return GL_NONE;
    // There are no stereo buffers here, so the left names mean the plain ones. The right names
    // below are valid GL names for absent buffers, hence GL_INVALID_OPERATION and not
    // GL_INVALID_ENUM.
    case GL_FRONT_LEFT:
    case GL_FRONT:
      return GL_FRONT;
    case GL_BACK_LEFT:
    case GL_BACK:
      if (doubleBuffered) return GL_BACK;
      *error = GL_INVALID_OPERATION;
      return GL_NONE;
    case GL_LEFT:
    case GL_FRONT_AND_BACK:
      // Without a back buffer these fall back to the front one without an error, unlike a request
      // for GL_BACK alone.
      return doubleBuffered ? GL_FRONT_AND_BACK : GL_FRONT;
    case GL_FRONT_RIGHT:
    case GL_BACK_RIGHT:
    case GL_RIGHT:
      *error = GL_INVALID_OPERATION;
      return GL_NONE;
    default:
      if (mode >= GL_AUX0 && mode <= GL_AUX3) {
        // With two auxiliary buffers, GL_AUX1 gives 1 < 2 and is accepted, while GL_AUX2 is an
        // invalid operation.
        if ((GLint)(mode - GL_AUX0) < gc->visual.auxBuffers) return mode;
        *error = GL_INVALID_OPERATION;
        return GL_NONE;
      }
      *error = GL_INVALID_ENUM;
      return GL_NONE;
  }
}

extern "C" void APIENTRY glDrawBuffer(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GLenum error;
  GLenum resolved = resolveDrawBuffer(gc, mode, &error);
  // The error has to be tested, not the result, because GL_NONE is also a valid choice.
  if (error != GL_NO_ERROR) {
    __glSetError(error);
    return;
  }
  // Both forms are kept because they can differ: GL_LEFT on a double-buffered visual resolves to
  // GL_FRONT_AND_BACK, but a query must still answer GL_LEFT.
  gc->colorBufferState.drawBuffer = resolved;
  gc->colorBufferState.drawBufferRequested = mode;
  __glMarkDirty(gc, DIRTY_GENERAL);
}
