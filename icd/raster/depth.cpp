// The software depth buffer: formats, resize, attach and detach with the kept epoch state, the
// epoch direction, the picker, the clear and the read of one value.
#include "raster/depth.h"

#include <stdlib.h>
#include <string.h>

#include "frame/context.h"
#include "frame/validate.h"
#include "frame/wgl.h"
#include "hw/drawable.h"
#include "raster/colorbuf.h"
#include "vertex/matrix.h"

namespace {

constexpr GLuint kDecreasingStep = (GLuint)-DEPTH_EPOCH_STEP;  // 0xFF000000

GLubyte *depthAddress(BufferObject *buf, GLint x, GLint y) {
  const GlContext *gc = buf->owner;
  return buf->base + ((y - gc->limits.windowBiasY) * buf->stridePixels +
                      (x - gc->limits.windowBiasX)) * buf->bytesPerPixel;
}

GLuint readWord(const GLubyte *p, GLint bytes) {
  if (bytes == 2) {
    GLushort s;
    memcpy(&s, p, sizeof s);
    return s;
  }
  GLuint s;
  memcpy(&s, p, sizeof s);
  return s;
}

// The bytes of one stored value: 16-bit values in halfwords, the others in words.
GLint formatBytes(const BufferObject *buf) { return buf->depthValueMask <= 0xFFFF ? 2 : 4; }

// A function as it compares depths stored mirrored (1 - depth).
GLenum mirrored(GLenum func) {
  switch (func) {
    case GL_LESS: return GL_GREATER;
    case GL_LEQUAL: return GL_GEQUAL;
    case GL_GREATER: return GL_LESS;
    case GL_GEQUAL: return GL_LEQUAL;
    default: return func;
  }
}

// The clear depth as the stored values mean it.
GLdouble storedClearDepth(const BufferObject *buf, const GlContext *gc) {
  GLdouble d = gc->depthState.clear;
  return buf->depthInverted ? 1.0 - d : d;
}

// Whether a clear may just advance the epoch: every older word compares as the end of the range
// that the direction leaves behind (the largest depth while decreasing, 0 while increasing), so
// that must be the clear depth, and the comparison must be of the family that direction serves.
// Judged on what is stored and compared now, so that a change of the function or of the clear
// depth since the last direction flip is honoured at once.
bool epochClearFits(const BufferObject *buf, const GlContext *gc) {
  if (buf->epochStep == 0) return false;
  const GLdouble d = storedClearDepth(buf, gc);
  const GLenum f = buf->effectiveDepthFunc;
  if ((GLuint)buf->epochStep == kDecreasingStep)
    return (f == GL_LESS || f == GL_LEQUAL) && !(d < 1.0);  // unordered counts as equal
  return (f == GL_GREATER || f == GL_GEQUAL) && d == 0.0;
}

// An epoch advance stands for a clear of every pixel: only a clip box over the whole drawable
// may be cleared that way.
bool boxCoversDrawable(const GlContext *gc) {
  const GLint *box = gc->transform.clipBox;
  const GLint bx = gc->limits.windowBiasX, by = gc->limits.windowBiasY;
  return box[0] <= bx && box[1] <= by && box[2] >= bx + gc->drawable.width &&
         box[3] >= by + gc->drawable.height;
}

// The depth surface through the context's lock-by-mask procedures (the buffers picker installs
// them at the first validation, before any clear can run).
GLboolean lockDepth(GlContext *gc) { return gc->access.lockBuffers(gc, BUFFER_DEPTH); }

void unlockDepth(GlContext *gc) { gc->access.unlockBuffers(gc, BUFFER_DEPTH); }

// Fills rows y0 .. y1 - 1, columns x0 .. x1 - 1 (biased window coordinates) with one value.
void fillRows(BufferObject *buf, GLint x0, GLint y0, GLint x1, GLint y1, GLuint value) {
  GlContext *gc = buf->owner;
  if (!buf->base || x1 <= x0 || y1 <= y0) return;
  const GLint width = x1 - x0, height = y1 - y0;
  const GLint skip = (buf->stridePixels - width) * buf->bytesPerPixel;
  GLubyte *first = depthAddress(buf, x0, y0);
  if (buf->bytesPerPixel == 2)
    __glFillRect16(gc, first, width, height, skip, value);
  else
    __glFillRect32(gc, first, width, height, skip, value);
}

void noRebase(GlContext *, BufferObject *, GLuint) {}

// Sets the sense in which the buffer stores depths and carries the context along: its raster
// position keeps GL's window z (turned with the mapping, so that pixel rectangles store and the
// queries read it as it was set), and the window transform maps depths the new way. The copies on
// the attribute stack are kept in GL's sense and need no turn.
void setDepthSense(GlContext *gc, BufferObject *buf, bool invert) {
  if ((buf->depthInverted != 0) != invert) {
    GLfloat &z = gc->current.rasterPos.window[2];
    z = gc->limits.depthScale - z;
  }
  buf->depthInverted = invert ? 1 : 0;
  __glApplyDepthRange(gc);
}

void copyFromState(BufferObject *buf, const DepthEpochState *st) {
  buf->depthMaskWord = st->depthMaskWord;
  buf->depthScale = st->depthScale;
  buf->epochBase = st->epochBase;
  buf->depthShift = st->depthShift;
  buf->depthValueMask = st->depthValueMask;
  buf->epochStep = st->epochStep;
  buf->needsFullClear = st->needsFullClear;
}

void copyToState(DepthEpochState *st, const BufferObject *buf) {
  st->depthMaskWord = buf->depthMaskWord;
  st->depthScale = buf->depthScale;
  st->epochBase = buf->epochBase;
  st->depthShift = buf->depthShift;
  st->depthValueMask = buf->depthValueMask;
  st->epochStep = buf->epochStep;
  st->needsFullClear = buf->needsFullClear;
  st->depthInverted = buf->depthInverted;
}

GLfloat floatFromBits(GLuint bits) {
  GLfloat f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// What every format shares; the initialisers then set their own fields.
void initCommon(BufferObject *buf, GlContext *gc, GLint bits, GLint bytes) {
  __glInitBuffer(buf, gc);
  buf->bits = bits;
  buf->bytesPerPixel = bytes;
  buf->bytesPerPixelShift = bytes == 2 ? 1 : 2;
  buf->depthMaskWord = 0xFFFFFFFFu;
  buf->epochClearAllowed = 0;
  buf->depthInverted = 0;
  buf->effectiveDepthFunc = GL_LESS;
  buf->resize = __glResizeDepthBuffer;
  buf->attach = __glAttachDepthBuffer;
  buf->detach = __glDetachDepthBuffer;
  buf->depthPick = __glPickDepthBufferProcs;
  buf->depthClear = __glClearDepthBuffer;
  buf->depthRebase = noRebase;
  // Until the first pick: GL_LESS with writes, the default state.
  buf->depthTestPixel = DepthTestPixelTable[(GL_LESS - GL_NEVER) + (bytes == 2 ? 0 : DEPTH_PROC_WIDE)];
  buf->depthStorePixel =
      DepthTestPixelTable[(GL_ALWAYS - GL_NEVER) + (bytes == 2 ? 0 : DEPTH_PROC_WIDE)];
}

}  // namespace

void __glInitDepth16(BufferObject *buf, GlContext *gc) {
  initCommon(buf, gc, 16, 2);
  buf->depthScale = 0xFFFF0000u;
  buf->depthShift = 16;
  buf->depthValueMask = 0xFFFF;
  buf->epochBase = 0;
  buf->epochStep = 0;
  buf->needsFullClear = 1;
  buf->offsetUnit = floatFromBits(0x3B800080u);  // 256 / 65535
  buf->depthFetch = __glFetchDepth16;
}

void __glInitDepth24(BufferObject *buf, GlContext *gc) {
  initCommon(buf, gc, 24, 4);
  buf->depthScale = 0x7FC00000u;
  buf->depthShift = 7;
  buf->depthValueMask = 0xFFFFFF;
  buf->epochBase = 0xFF000000u;
  buf->epochStep = -DEPTH_EPOCH_STEP;
  buf->needsFullClear = 0;
  buf->offsetUnit = floatFromBits(0x3C004020u);  // 1 / 127.75
  buf->depthFetch = __glFetchDepth24;
  buf->depthRebase = __glRebaseDepth24;
}

void __glInitDepth32(BufferObject *buf, GlContext *gc) {
  initCommon(buf, gc, 32, 4);
  buf->depthScale = 0x7FC00000u;
  buf->depthShift = 0;
  buf->depthValueMask = 0xFFFFFFFFu;
  buf->epochBase = 0;
  buf->epochStep = 0;
  buf->needsFullClear = 1;
  buf->offsetUnit = floatFromBits(0x3C004020u);
  buf->depthFetch = __glFetchDepth32;
}

void __glInitDepthBuffer(BufferObject *buf, GlContext *gc) {
  const char *forced = getenv("GLFORCEZBITS");
  const GLint n = forced ? atoi(forced) : gc->visual.depthBits;
  if (n <= 16)
    __glInitDepth16(buf, gc);
  else if (n <= 24)
    __glInitDepth24(buf, gc);
  else
    __glInitDepth32(buf, gc);
}

GLubyte __glResizeDepthBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit) {
  const GLint bytes = formatBytes(buf);
  const GLint padded = ((width * bytes + 15) & ~15) / bytes;
  const GLubyte result = __glResizeBuffer(buf, padded, height, bufferBit);
  if (result == 0) return 0;
  buf->needsFullClear = 1;
  return result;
}

GlContext *__glAttachDepthBuffer(BufferObject *buf, DrawableSurface *surface, GlContext *gc) {
  // The surface was sized from the pixel format's depth bits; the format chosen here may store
  // wider or narrower words ("GLFORCEZBITS", or 24 bits kept in 32-bit words). The surface is
  // brought to the format's pixel size before the base attach copies it, so that no store can
  // reach past its memory; when it cannot be, the format follows the surface instead.
  const GLint bytes = formatBytes(buf);
  if (surface && surface->bytesPerPixel != bytes) {
    const GLint oldBits = surface->bitsPerPixel, oldBytes = surface->bytesPerPixel;
    surface->bitsPerPixel = bytes * 8;
    surface->bytesPerPixel = bytes;
    if (surface->base && surface->update &&
        !surface->update(surface, gc->bufferSet, surface->width, surface->height, BUFFER_DEPTH)) {
      surface->bitsPerPixel = oldBits;
      surface->bytesPerPixel = oldBytes;
      if (oldBytes == 2)
        __glInitDepth16(buf, gc);
      else if (oldBytes == 4)
        __glInitDepth32(buf, gc);
      else
        surface = nullptr;  // no format fits: the buffer stays unbound
    }
    buf->needsFullClear = 1;
  }

  __glAttachBuffer(buf, surface, gc);
  if (surface) {
    DepthEpochState *st = (DepthEpochState *)surface->depthEpoch;
    if (st) {
      // A state saved by a buffer of another format (or never saved) does not describe these
      // words: the buffer keeps its own values and clears in full.
      if (st->depthScale == buf->depthScale && st->depthShift == buf->depthShift &&
          st->depthValueMask == buf->depthValueMask) {
        copyFromState(buf, st);
        // Another context (or this one on another window) may have left the words in the other
        // sense than this context last drew in.
        setDepthSense(gc, buf, st->depthInverted != 0);
      } else
        buf->needsFullClear = 1;
    } else {
      surface->depthEpoch = __wglCalloc(1, sizeof(DepthEpochState));
    }
  }

  gc->dirtyMask |= DIRTY_DEPTH | DIRTY_SCISSOR;
  if (gc->beginMode != BEGIN_MODE_INSIDE) gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  return gc;
}

void __glDetachDepthBuffer(BufferObject *buf, GlContext *gc) {
  if (!buf->owner) return;
  __glDetachBuffer(buf, gc);
  DepthEpochState *st = buf->surface ? (DepthEpochState *)buf->surface->depthEpoch : nullptr;
  if (st) copyToState(st, buf);
}

void __glFlipDepthEpoch(BufferObject *buf) {
  GlContext *gc = buf->owner;
  if (!gc) return;
  const GLenum func = gc->depthState.func;

  if (buf->epochStep == 0) {
    buf->depthInverted = 0;
    buf->effectiveDepthFunc = func;
    return;
  }

  const bool decreasing = (GLuint)buf->epochStep == kDecreasingStep;
  const bool atEnd = decreasing ? buf->epochBase == 0xFF000000u : buf->epochBase == 0;
  if (!atEnd) {
    // Within a direction the representation stays (the stored words depend on it), but the
    // comparison follows the application's current function at once.
    buf->effectiveDepthFunc = buf->depthInverted ? mirrored(func) : func;
    return;
  }

  // Restart in the other direction, storing depths mirrored when the application's function is
  // of the family the new direction does not serve.
  bool invert;
  if (decreasing) {
    buf->epochBase = 0x80000000u;
    buf->epochStep = DEPTH_EPOCH_STEP;
    invert = func == GL_LESS || func == GL_LEQUAL;
  } else {
    buf->epochBase = 0x7F000000u;
    buf->epochStep = -DEPTH_EPOCH_STEP;
    invert = func == GL_GREATER || func == GL_GEQUAL;
  }
  setDepthSense(gc, buf, invert);
  buf->effectiveDepthFunc = invert ? mirrored(func) : func;

  // The test procedures must be picked again for the new comparison.
  if (gc->beginMode != BEGIN_MODE_INSIDE) gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= DIRTY_DEPTH;
}

void __glPickDepthBufferProcs(GlContext *gc, BufferObject *buf, GLint index) {
  buf->epochClearAllowed = epochClearFits(buf, gc) ? 1 : 0;
  buf->depthTestPixel = DepthTestPixelTable[index & 31];
  // Every context renders in software until the hardware layer brings the chip up.
  buf->depthClear = __glClearDepthBuffer;
}

GLfloat __glDepthFactor(const GlContext *gc) {
  const GLfloat windowRange = gc->limits.depthScale != 0.0f ? gc->limits.depthScale : 1.0f;
  return (GLfloat)gc->buffers.depthBuffer.depthScale / windowRange;
}

GLuint __glDepthClearValue(BufferObject *buf) {
  __glFlipDepthEpoch(buf);
  const GlContext *gc = buf->owner;
  const GLdouble d = storedClearDepth(buf, gc);
  const GLuint z =
      (GLuint)(unsigned long long)(long long)(d * (GLdouble)buf->depthScale + (GLdouble)__glDepthHalfStep(buf));
  return (z >> (buf->depthShift & 31)) + buf->epochBase;
}

void __glClearDepthBuffer(BufferObject *buf) {
  GlContext *gc = buf->owner;
  if (!gc || !gc->depthState.writeEnable) return;
  const GLint *box = gc->transform.clipBox;
  const GLint x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  if (x1 <= x0 || y1 <= y0) return;
  // Locked before anything changes: a refused lock must leave the buffer, epoch included, as it was.
  if (!lockDepth(gc)) return;

  // The function and the clear depth may have changed since the last pick; the allowance is
  // judged on their values now.
  __glFlipDepthEpoch(buf);
  const bool wholeBox = boxCoversDrawable(gc);
  buf->epochClearAllowed = epochClearFits(buf, gc) ? 1 : 0;

  if (buf->needsFullClear || !buf->epochClearAllowed || !wholeBox) {
    // A full clear of the whole drawable starts the epochs afresh; a partial one keeps the epoch,
    // since the words outside the box must keep their meaning.
    if (buf->epochStep != 0 && wholeBox) buf->epochBase = ~buf->depthValueMask;
    const GLuint value = __glDepthClearValue(buf);
    if (wholeBox) buf->needsFullClear = 0;
    fillRows(buf, x0, y0, x1, y1, value);
  } else {
    buf->epochBase += (GLuint)buf->epochStep;
    const GLuint value = __glDepthClearValue(buf);
    const GLint w = x1 - x0, h = y1 - y0;
    const GLint band = (h * w) >> 7;
    const GLint k = (GLint)((buf->epochBase >> 24) & 0x7F);
    GLint first = y0 + (k * band) / w;
    GLint last = y0 + ((k + 1) * band) / w;
    if (first >= y1) first = y1 - 1;
    if (last >= y1) last = y1 - 1;
    // The band division truncates: the last band takes whatever rows are left, so that 128 clears
    // rewrite every row also of a narrow box.
    if (k == DEPTH_BAND_COUNT - 1) last = y1 - 1;
    if (first != last || k == DEPTH_BAND_COUNT - 1) fillRows(buf, x0, first, x1, last + 1, value);
  }
  unlockDepth(gc);
}

GLuint __glFetchDepth16(BufferObject *buf, GLint x, GLint y) {
  return readWord(depthAddress(buf, x, y), 2);
}

GLuint __glFetchDepth32(BufferObject *buf, GLint x, GLint y) {
  return readWord(depthAddress(buf, x, y), 4);
}

GLuint __glFetchDepth24(BufferObject *buf, GLint x, GLint y) {
  const GLuint s = readWord(depthAddress(buf, x, y), 4);
  const GLuint unit = __glDepthUnit(buf);
  GLuint v;
  if ((s & ~buf->depthValueMask) != buf->epochBase) {
    // A word of an older epoch compares as the end of the range its direction left behind.
    v = (GLuint)buf->epochStep == kDecreasingStep ? unit : 0;
  } else {
    v = s & buf->depthValueMask;
    if (v > unit) v = unit;
  }
  return buf->depthInverted ? unit - v : v;
}

void __glRebaseDepth24(GlContext *gc, BufferObject *buf, GLuint e) {
  if (buf->epochStep == 0) return;
  e &= ~buf->depthValueMask;
  const GLuint old = (GLuint)buf->epochStep == kDecreasingStep ? (buf->depthValueMask | e) : e;
  const GLint *box = gc->transform.clipBox;
  if (box[2] <= box[0] || box[3] <= box[1]) return;
  if (!lockDepth(gc)) return;
  if (buf->base) {
    for (GLint y = box[1]; y < box[3]; y++) {
      GLubyte *p = depthAddress(buf, box[0], y);
      for (GLint x = box[0]; x < box[2]; x++, p += 4) {
        GLuint s = readWord(p, 4);
        s = (s & ~buf->depthValueMask) == buf->epochBase ? ((s & buf->depthValueMask) | e) : old;
        memcpy(p, &s, sizeof s);
      }
    }
  }
  unlockDepth(gc);
  buf->epochBase = e;
}
