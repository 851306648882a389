// The software stencil buffer and its tables.
#include "raster/stencil.h"

#include <string.h>

#include "frame/context.h"
#include "frame/validate.h"

namespace {

// The per-pixel reads and writes in this file go through this address. The window bias comes off
// both coordinates, and since an element is one byte, stridePixels serves directly as the byte
// distance between rows: with zero biases and a stride of 640, (3, 2) is base + 1283. Nothing is
// range-checked here, so callers must pass a pixel inside the buffer, with base and owner set.
GLubyte *stencilAddress(BufferObject *buf, GLint x, GLint y) {
  const GlContext *gc = buf->owner;
  return buf->base + (y - gc->limits.windowBiasY) * buf->stridePixels + (x - gc->limits.windowBiasX);
}

// The values a stored byte can hold under the visual's stencil bits.
GLuint stencilMax(const GlContext *gc) {
  GLint n = gc->visual.stencilBits;
  // A count outside 1 to 8 is taken as 8, which keeps the maximum within the stored byte: 4 bits
  // give 15, 0 bits give 255.
  if (n <= 0 || n > 8) n = 8;
  return (1u << n) - 1;
}

// Increment and decrement saturate instead of wrapping: with max 15, 15 stays 15 and 0 stays 0.
// GL_INVERT also sets the bits above the byte, which the cast in buildOperation cuts off again.
GLuint operationResult(GLenum op, GLuint i, GLuint ref, GLuint max) {
  switch (op) {
    case GL_ZERO: return 0;
    case GL_REPLACE: return ref;
    case GL_INCR: return i < max ? i + 1 : i;
    case GL_DECR: return i > 0 ? i - 1 : 0;
    case GL_INVERT: return ~i;
    default: return i;  // GL_KEEP
  }
}

void buildOperation(GLubyte *table, GLenum op, GLuint ref, GLuint writeMask, GLuint max) {
  for (GLuint i = 0; i < STENCIL_TABLE_SIZE; i++) {
    GLuint v = operationResult(op, i, ref, max);
    // The write mask is baked into the entry, so applying an operation later is a single look-up.
    // Replacing 0x35 by reference 0x0F under mask 0x0F gives 0x30 | 0x0F = 0x3F.
    table[i] = (GLubyte)((i & ~writeMask) | (v & writeMask));
  }
}

}  // namespace

GLboolean __glBuildStencilTables(GlContext *gc) {
  BufferObject *buf = &gc->buffers.stencilBuffer;
  // Only the first build allocates; later ones refill the same block in place, so they cannot
  // fail.
  if (!buf->stencilTestTable) {
    // One block for the four tables: they live and die together.
    GLubyte *block = (GLubyte *)gc->imports.alloc(gc, 4 * STENCIL_TABLE_SIZE);
    // Leaving before a pointer is set keeps the four tables all present or all null, which is why
    // testing stencilTestTable alone is enough elsewhere.
    if (!block) {
      __glSetError(GL_OUT_OF_MEMORY);
      return GL_FALSE;
    }
    buf->stencilTestTable = block;
    buf->stencilFailTable = block + STENCIL_TABLE_SIZE;
    buf->stencilDepthFailTable = block + 2 * STENCIL_TABLE_SIZE;
    buf->stencilDepthPassTable = block + 3 * STENCIL_TABLE_SIZE;
  }

  const GlStencilState &st = gc->stencilState;
  // Reference and stored value are both masked before they are compared, so bits outside valueMask
  // have no influence.
  const GLuint m = st.valueMask, b = st.valueMask & st.reference;
  for (GLuint i = 0; i < STENCIL_TABLE_SIZE; i++) {
    const GLuint a = m & i;
    bool pass;
    // The reference is the left operand. With mask 0x0F, reference 0x12 and stored 0x35, b is 2
    // and a is 5, so GL_LESS passes and GL_GREATER fails.
    switch (st.func) {
      case GL_NEVER: pass = false; break;
      case GL_LESS: pass = b < a; break;
      case GL_EQUAL: pass = a == b; break;
      case GL_LEQUAL: pass = b <= a; break;
      case GL_GREATER: pass = b > a; break;
      case GL_NOTEQUAL: pass = a != b; break;
      case GL_GEQUAL: pass = b >= a; break;
      default: pass = true; break;  // GL_ALWAYS
    }
    buf->stencilTestTable[i] = pass ? 1 : 0;
  }
  const GLuint max = stencilMax(gc), w = st.writeMask;
  buildOperation(buf->stencilFailTable, st.fail, st.reference, w, max);
  buildOperation(buf->stencilDepthFailTable, st.depthFail, st.reference, w, max);
  buildOperation(buf->stencilDepthPassTable, st.depthPass, st.reference, w, max);
  return GL_TRUE;
}

// Runs after the raster mode is computed and before the pickers read it: without tables the
// stencil stages are left out, so that nothing reads a table that does not exist.
void __glValidateStencilBuffer(GlContext *gc, BufferObject *buf) {
  // The null test makes a failed allocation be tried again on the next call, even when no stencil
  // state has changed. The result is not needed, since the pointer tells the outcome.
  if ((gc->derivedDirtyMask & (DERIVED_STENCIL_FUNC | DERIVED_STENCIL_OP)) || !buf->stencilTestTable)
    __glBuildStencilTables(gc);
  if (!buf->stencilTestTable) gc->span.rasterMode &= ~MODE_STENCIL;
}

void __glFreeStencilTables(BufferObject *buf, GlContext *gc) {
  // The test table's pointer is the start of the shared block, so this one call releases all four.
  // Clearing the pointers afterwards makes a second call harmless and lets a later build allocate
  // afresh.
  if (buf->stencilTestTable) gc->imports.free(gc, buf->stencilTestTable);
  buf->stencilTestTable = nullptr;
  buf->stencilFailTable = nullptr;
  buf->stencilDepthFailTable = nullptr;
  buf->stencilDepthPassTable = nullptr;
}

void __glStencilStore(BufferObject *buf, GLint x, GLint y, GLuint value) {
  GLubyte *p = stencilAddress(buf, x, y);
  // The value comes straight from the caller, not from a table, so the write mask has to be
  // applied here.
  const GLuint w = buf->owner->stencilState.writeMask;
  *p = (GLubyte)((value & w) | (*p & ~w));
}

GLuint __glStencilFetch(BufferObject *buf, GLint x, GLint y) { return *stencilAddress(buf, x, y); }

// Without tables (their allocation failed) the stencil stage is off: every pixel passes, nothing
// is changed.
GLboolean __glStencilTest(BufferObject *buf, GLint x, GLint y) {
  if (!buf->stencilTestTable) return GL_TRUE;
  // The table was built with the same mask, so masking the index again does not change the answer.
  return buf->stencilTestTable[*stencilAddress(buf, x, y) & buf->owner->stencilState.valueMask];
}

// The entry already combines the new value with the write-protected bits of the old one, so it
// replaces the whole byte.
static void applyOperation(BufferObject *buf, const GLubyte *table, GLint x, GLint y) {
  if (!table) return;
  GLubyte *p = stencilAddress(buf, x, y);
  *p = table[*p];
}

void __glStencilFailOp(BufferObject *buf, GLint x, GLint y) {
  applyOperation(buf, buf->stencilFailTable, x, y);
}

void __glStencilDepthFailOp(BufferObject *buf, GLint x, GLint y) {
  applyOperation(buf, buf->stencilDepthFailTable, x, y);
}

void __glStencilDepthPassOp(BufferObject *buf, GLint x, GLint y) {
  applyOperation(buf, buf->stencilDepthPassTable, x, y);
}

void __glClearStencilBuffer(BufferObject *buf) {
  GlContext *gc = buf->owner;
  if (!gc) return;
  // The box is half open: columns box[0] up to but not including box[2], rows box[1] up to box[3].
  // An empty or inverted box returns before the lock is taken.
  const GLint *box = gc->transform.clipBox;
  const GLint width = box[2] - box[0], height = box[3] - box[1];
  if (width <= 0 || height <= 0) return;
  if (!gc->access.lockBuffers(gc, BUFFER_STENCIL)) return;
  // A missing base skips the fill but still reaches the unlock below, keeping lock and unlock
  // paired.
  if (buf->base) {
    const GLuint w = gc->stencilState.writeMask;
    const GLubyte clear = (GLubyte)gc->stencilState.clear;
    for (GLint y = box[1]; y < box[3]; y++) {
      GLubyte *p = stencilAddress(buf, box[0], y);
      // Whole rows can be set only when the mask equals the visual's maximum; any other mask must
      // merge with each old byte.
      if (w == stencilMax(gc)) {
        memset(p, clear, (size_t)width);
      } else {
        for (GLint i = 0; i < width; i++) p[i] = (GLubyte)((clear & w) | (p[i] & ~w));
      }
    }
  }
  gc->access.unlockBuffers(gc, BUFFER_STENCIL);
}

void __glInitStencilBuffer(BufferObject *buf, GlContext *gc) {
  // The general set-up runs first so that the fields and procedures assigned below have the last
  // word.
  __glInitBuffer(buf, gc);
  buf->bytesPerPixel = 1;
  buf->bits = gc->visual.stencilBits;
  buf->free = __glFreeStencilTables;
  buf->pick = __glValidateStencilBuffer;
  buf->stencilStore = __glStencilStore;
  buf->stencilFetch = __glStencilFetch;
  buf->stencilTest = __glStencilTest;
  buf->stencilFailOp = __glStencilFailOp;
  buf->stencilDepthFailOp = __glStencilDepthFailOp;
  buf->stencilDepthPassOp = __glStencilDepthPassOp;
  buf->clear = __glClearStencilBuffer;
}
