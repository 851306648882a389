// The software depth buffer: three storage formats behind the depth BufferObject, their per-pixel
// test-and-store procedures, the span compares, the clear, the read of one value and the picker.
//
// A fragment arrives with z = window depth x depthScale (unsigned 32-bit) plus half a stored step;
// the buffer stores (z >> depthShift) + epochBase, so that a depth is stored as its nearest value,
// and every comparison is unsigned. The 24-bit format keeps an
// 8-bit epoch in the top byte of each word: a clear advances the epoch, so that every older word
// compares as cleared, and rewrites only one of 128 row bands. The epochs run 0x7F down to 0x00
// with a comparison of the GL_LESS family, then 0x80 up to 0xFF with one of the GL_GREATER family
// (the depths stored mirrored when the application's function is of the other family), and so on.
#pragma once

#include "frame/gltypes.h"
#include "frame/procs.h"
#include "raster/buffer.h"

// The epoch state kept with the depth buffer's DrawableSurface, so that a context attached to the
// same window again continues the epoch sequence its words were written in.
struct DepthEpochState {
  GLuint depthMaskWord;
  GLuint depthScale;
  GLuint epochBase;
  GLuint depthShift;
  GLuint depthValueMask;
  GLint epochStep;
  GLubyte needsFullClear;
  GLubyte depthInverted;
};

enum : GLint {
  DEPTH_EPOCH_STEP = 0x01000000,  // epochStep of the increasing direction; the decreasing is its negative
  DEPTH_BAND_COUNT = 128,         // row bands of the epoch clear
  DEPTH_PROC_WRITES_OFF = 8,      // index offsets into the depth procedure tables
  DEPTH_PROC_WIDE = 16,           // more than 16 depth bits: 32-bit words
};

// Per-pixel test-and-store procedures, index = (function - GL_NEVER) + DEPTH_PROC_WRITES_OFF when
// depth writes are off + DEPTH_PROC_WIDE for the 24- and 32-bit formats. The GL_ALWAYS entries
// with store are also the formats' depthStorePixel.
extern const BufferDepthTestPixelProc DepthTestPixelTable[32];

// The span compares of the same index are the first 32 entries of FragmentProcTable
// (raster/fragment_proc.h); both tables are built from raster/depth_compare.h.

// The initialisers of the three formats and the one that chooses among them ("GLFORCEZBITS" when
// set, else the visual's depth bits).
void __glInitDepth16(BufferObject *buf, GlContext *gc);
void __glInitDepth24(BufferObject *buf, GlContext *gc);
void __glInitDepth32(BufferObject *buf, GlContext *gc);
void __glInitDepthBuffer(BufferObject *buf, GlContext *gc);

GLubyte __glResizeDepthBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);
GlContext *__glAttachDepthBuffer(BufferObject *buf, DrawableSurface *surface, GlContext *gc);
void __glDetachDepthBuffer(BufferObject *buf, GlContext *gc);

// Validation: keeps the comparison in step with the context's depth function and turns the
// direction of the 24-bit epochs at their ends. Runs before every depth pick.
void __glFlipDepthEpoch(BufferObject *buf);
void __glPickDepthBufferProcs(GlContext *gc, BufferObject *buf, GLint index);

// Window depth into fragment units: the depth buffer's depthScale over the context's window-depth
// range. Every conversion then adds __glDepthHalfStep, half a stored step, so that the stores'
// shift rounds the depth to the nearest stored value (GL keeps depth k as k / (2^m - 1)), the same
// value the chip stores for the same depth.
GLfloat __glDepthFactor(const GlContext *gc);
inline GLuint __glDepthHalfStep(const BufferObject *buf) { return (1u << (buf->depthShift & 31)) >> 1; }

// The clear value in stored units, epoch included.
GLuint __glDepthClearValue(BufferObject *buf);
void __glClearDepthBuffer(BufferObject *buf);

// The depth at (x, y) as the application set it, in units of the largest stored depth
// (depthScale >> depthShift, which reads as 1.0): the readers divide by that unit for every format.
GLuint __glFetchDepth16(BufferObject *buf, GLint x, GLint y);
GLuint __glFetchDepth24(BufferObject *buf, GLint x, GLint y);
GLuint __glFetchDepth32(BufferObject *buf, GLint x, GLint y);
inline GLuint __glDepthUnit(const BufferObject *buf) { return buf->depthScale >> (buf->depthShift & 31); }

// The bits the buffer stores a depth in, which GLFORCEZBITS (or the chip's 16-bit words) may make
// other than the pixel format's: 16, 24 (beside the epoch byte) or 32.
inline GLint __glDepthBufferBits(const BufferObject *buf) {
  return buf->depthValueMask <= 0xFFFFu ? 16 : buf->depthValueMask <= 0xFFFFFFu ? 24 : 32;
}

// A depth in the incoming units of the stores (depthScale for the far end), given as GL has it, in
// the sense the buffer stores: mirrored while depthInverted. For depths that bypass the window
// transform, which mirrors all others already (the pixel rectangles' own depths).
inline GLuint __glDepthAsStored(const BufferObject *buf, GLuint z) {
  if (!buf->depthInverted) return z;
  const GLuint shift = buf->depthShift & 31, unit = __glDepthUnit(buf);
  const GLuint v = z >> shift;
  return (v > unit ? 0u : unit - v) << shift;
}

// Rewrites the words of the clip box into the epoch e (top byte): words of the current epoch keep
// their depth, older ones become the value they compare as.
void __glRebaseDepth24(GlContext *gc, BufferObject *buf, GLuint e);

// A polygon offset larger than four times the depth range (in the caller's units) moves every depth
// to the same end of the range as one of four times the range does, so offsets are limited to that
// before they reach any integer conversion: glPolygonOffset accepts 1e30 and infinities. NaN (an
// infinite factor times a zero slope) is no offset.
inline GLdouble __glLimitDepthOffset(GLdouble offset, GLdouble range) {
  if (offset > 4.0 * range) return 4.0 * range;
  if (offset < -4.0 * range) return -4.0 * range;
  return offset == offset ? offset : 0.0;
}
