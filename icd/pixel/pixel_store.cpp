// glPixelStore, glPixelZoom, glPixelTransfer and glReadBuffer.
#include <math.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/pixel_round.h"

// Checks and stores the pixel-store, zoom, transfer and read-buffer settings. A setter that
// accepts its arguments marks DIRTY_PIXEL, and a refused one returns before changing its state or
// marking anything. Two calls are thin fronts for their siblings: glPixelStoref converts to an
// integer for glPixelStorei, and glPixelTransferi converts to a float for glPixelTransferf. The
// begin-mode check and the error reporting for those two therefore happen in the sibling.
extern "C" void APIENTRY glPixelStorei(GLenum pname, GLint param) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  PixelStoreModes &pack = gc->pixel.packModes, &unpack = gc->pixel.unpackModes;
  // The switch only picks the field for counts and alignments, leaving the range checks to the
  // shared code below. At most one of the two pointers is set; the flag cases write directly and
  // leave both null.
  GLint *count = nullptr;
  GLint *alignment = nullptr;
  switch (pname) {
    case GL_UNPACK_SWAP_BYTES: unpack.swapBytes = param != 0; break;
    case GL_UNPACK_LSB_FIRST: unpack.lsbFirst = param != 0; break;
    case GL_PACK_SWAP_BYTES: pack.swapBytes = param != 0; break;
    case GL_PACK_LSB_FIRST: pack.lsbFirst = param != 0; break;
    case GL_UNPACK_ROW_LENGTH: count = &unpack.rowLength; break;
    case GL_UNPACK_SKIP_ROWS: count = &unpack.skipRows; break;
    case GL_UNPACK_SKIP_PIXELS: count = &unpack.skipPixels; break;
    case GL_PACK_ROW_LENGTH: count = &pack.rowLength; break;
    case GL_PACK_SKIP_ROWS: count = &pack.skipRows; break;
    case GL_PACK_SKIP_PIXELS: count = &pack.skipPixels; break;
    case GL_UNPACK_ALIGNMENT: alignment = &unpack.alignment; break;
    case GL_PACK_ALIGNMENT: alignment = &pack.alignment; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  if (count) {
    if (param < 0) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    *count = param;
  }
  if (alignment) {
    // OpenGL allows just these four alignments, and a refused value leaves the old one in place.
    if (param != 1 && param != 2 && param != 4 && param != 8) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
    *alignment = param;
  }
  __glMarkDirty(gc, DIRTY_PIXEL);
}

extern "C" void APIENTRY glPixelStoref(GLenum pname, GLfloat param) {
  switch (pname) {
    case GL_UNPACK_SWAP_BYTES:
    case GL_UNPACK_LSB_FIRST:
    case GL_PACK_SWAP_BYTES:
    case GL_PACK_LSB_FIRST:
      // Compared rather than rounded, because 0.25 must switch the flag on while rounding would
      // turn it into 0.
      glPixelStorei(pname, param != 0.0f);  // -0.0 compares equal to 0
      return;
    case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS:
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ROW_LENGTH:
    case GL_PACK_SKIP_ROWS:
    case GL_PACK_SKIP_PIXELS:
    case GL_PACK_ALIGNMENT:
      // 3.5 becomes 4, and -0.5 becomes -1, which glPixelStorei refuses as GL_INVALID_VALUE. A NaN
      // becomes INT_MIN and is refused as well.
      glPixelStorei(pname, __glPxRoundHalfAway(param, param > 0.0f || param == 0.0f));
      return;
    default:
      glPixelStorei(pname, __glPxTruncDouble(param));  // reports the name
      return;
  }
}

// The zoom is kept on the grid of the coordinate resolution, so that the rectangle clip and the
// step tables see the same column edges as the rasterizer.
static GLfloat quantiseZoom(GlContext *gc, GLfloat factor) {
  // Rounds to the nearest whole number of steps, halves away from zero. With a step of 1/16, a
  // factor of 1.3 is 20.8 steps, becomes 21 and is stored as 1.3125.
  const double q = gc->limits.subpixelEpsilon;
  const double scaled = (double)factor / q;
  // Read as a signed integer, the float's bits are above zero just when its sign bit is clear and
  // it is not +0. Both zeros take the minus branch, where -0.5 truncates back to zero.
  const double n = trunc((GLint)__glFloatBits(factor) > 0 ? scaled + 0.5 : scaled - 0.5);
  return (GLfloat)(n * q);
}

extern "C" void APIENTRY glPixelZoom(GLfloat xfactor, GLfloat yfactor) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // No range check applies: a negative factor is valid and mirrors the image.
  gc->pixel.transfer.zoomX = quantiseZoom(gc, xfactor);
  gc->pixel.transfer.zoomY = quantiseZoom(gc, yfactor);
  __glMarkDirty(gc, DIRTY_PIXEL);
}

extern "C" void APIENTRY glPixelTransferf(GLenum pname, GLfloat param) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GlPixelTransferState &t = gc->pixel.transfer;
  switch (pname) {
    case GL_MAP_COLOR: t.mapColor = param != 0.0f; break;
    case GL_MAP_STENCIL: t.mapStencil = param != 0.0f; break;
    // 2.5 gives 3 and -2.5 gives -3. Zero takes the negative direction, but -0.5 still truncates
    // to 0.
    case GL_INDEX_SHIFT: t.indexShift = __glPxRoundHalfAway(param, param > 0.0f); break;
    case GL_INDEX_OFFSET: t.indexOffset = __glPxRoundHalfAway(param, param > 0.0f); break;
    // Scales and biases are stored as given, without clamping.
    case GL_RED_SCALE: t.redScale = param; break;
    case GL_RED_BIAS: t.redBias = param; break;
    case GL_GREEN_SCALE: t.greenScale = param; break;
    case GL_GREEN_BIAS: t.greenBias = param; break;
    case GL_BLUE_SCALE: t.blueScale = param; break;
    case GL_BLUE_BIAS: t.blueBias = param; break;
    case GL_ALPHA_SCALE: t.alphaScale = param; break;
    case GL_ALPHA_BIAS: t.alphaBias = param; break;
    case GL_DEPTH_SCALE: t.depthScale = param; break;
    case GL_DEPTH_BIAS: t.depthBias = param; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  __glMarkDirty(gc, DIRTY_PIXEL);
}

extern "C" void APIENTRY glPixelTransferi(GLenum pname, GLint param) { glPixelTransferf(pname, (GLfloat)param); }

extern "C" void APIENTRY glReadBuffer(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GLenum buffer;
  switch (mode) {
    // There is no stereo support, so the left names stand for the plain buffers and the right ones
    // below are errors.
    case GL_FRONT_LEFT:
    case GL_FRONT:
    case GL_LEFT:
      buffer = GL_FRONT;
      break;
    case GL_BACK_LEFT:
    case GL_BACK:
      if (!gc->visual.doubleBuffered) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      buffer = GL_BACK;
      break;
    case GL_FRONT_RIGHT:
    case GL_BACK_RIGHT:
    case GL_RIGHT:
      __glSetError(GL_INVALID_OPERATION);
      return;
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    case GL_AUX3:
      // The GL_AUX names are consecutive, so the difference is the buffer's number: with two
      // auxiliary buffers GL_AUX1 gives 1 and passes, while GL_AUX2 gives 2 and is refused.
      if ((GLint)(mode - GL_AUX0) >= gc->visual.auxBuffers) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      buffer = mode;
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  // Both are written after the switch, so they change together: GL_LEFT stores GL_FRONT as the
  // buffer to read and GL_LEFT as the request.
  gc->pixel.readBuffer = buffer;
  gc->pixel.readBufferRequested = mode;
  __glMarkDirty(gc, DIRTY_PIXEL);
}
