// The accumulation buffer: four signed 16-bit components per pixel (red, green, blue, alpha); a
// colour component c of the front colour buffer (0 .. channel maximum M) stands for c x 32767 / M.
// Every operation covers the clip box. Truncations work on the extended-precision product, and a
// store keeps the low 16 bits of the truncated integer: the components wrap, they do not saturate.
#include "raster/accum.h"
#include "frame/window_watch.h"

#include "frame/context.h"
#include "frame/glapi.h"
#include "hw/hw_state.h"

namespace {

// Load and accumulate read the colour buffer a piece of a row at a time; the piece is small
// enough for the stack whatever the width of the clip box.
constexpr GLint kRowPiece = 4096;

typedef GLshort AccumPixel[4];

// Low 16 bits of trunc(v). Out of the integer range the x87 store gives its "integer indefinite"
// value, whose low 16 bits are zero; so does a NaN.
inline GLshort low16(long double v) {
  if (!(v > -9.2233720368547758e18L && v < 9.2233720368547758e18L)) return 0;
  return (GLshort)(GLushort)(unsigned long long)(long long)v;
}

inline AccumPixel *accumRow(const BufferObject *buf, GLint x, GLint y) {
  const GlContext *gc = buf->owner;
  return (AccumPixel *)(buf->base + ((y - gc->limits.windowBiasY) * buf->stridePixels +
                                     (x - gc->limits.windowBiasX)) * 8);
}

inline const GLfloat *channelMaxima(const GlContext *gc, GLfloat out[4]) {
  const BufferObject &f = gc->buffers.frontBuffer;
  out[0] = f.redScale;
  out[1] = f.greenScale;
  out[2] = f.blueScale;
  out[3] = f.alphaScale;
  return out;
}

struct ClipBox {
  GLint x0, y0, x1, y1;
};

// Load, accumulate and return read or write the colour buffer: clears and triangles still queued
// for the chip must land first, not after.
inline void finishChipDrawing(GlContext *gc) {
  if (gc->contextFlags & CTX_HARDWARE) __glHwFinishIfPending(gc);
}

inline bool clipBox(const GlContext *gc, ClipBox *box) {
  const GLint *b = gc->transform.clipBox;
  *box = {b[0], b[1], b[2], b[3]};
  return box->x1 > box->x0 && box->y1 > box->y0;
}

// Applies f to every pixel of the clip box with the accumulation surface locked.
template <class F>
void eachPixel(BufferObject *buf, const ClipBox &box, F f) {
  GlContext *gc = buf->owner;
  if (!gc->access.lockBuffers(gc, BUFFER_ACCUM)) return;
  for (GLint y = box.y0; y < box.y1; y++) {
    AccumPixel *p = accumRow(buf, box.x0, y);
    for (GLint i = 0; i < box.x1 - box.x0; i++) f(p[i]);
  }
  gc->access.unlockBuffers(gc, BUFFER_ACCUM);
}

// Load (accumulate = false) and accumulate: the read buffer's colours times accumScale x value.
void loadOrAccumulate(BufferObject *buf, GLfloat value, bool accumulate) {
  GlContext *gc = buf->owner;
  ClipBox box;
  if (!clipBox(gc, &box)) return;
  GLfloat k[4];
  for (int c = 0; c < 4; c++) k[c] = buf->accumScale[c] * value;
  finishChipDrawing(gc);
  const GLuint mask = gc->access.readMask | BUFFER_ACCUM;
  if (!gc->access.lockBuffers(gc, mask)) return;
  BufferObject *read = gc->readBuffer;
  GLfloat colors[kRowPiece][4];
  for (GLint y = box.y0; y < box.y1; y++) {
    for (GLint x = box.x0; x < box.x1; x += kRowPiece) {
      const GLint n = box.x1 - x < kRowPiece ? box.x1 - x : kRowPiece;
      read->readSpan(read, x, y, colors, n);
      AccumPixel *p = accumRow(buf, x, y);
      for (GLint i = 0; i < n; i++) {
        for (int c = 0; c < 4; c++) {
          const GLshort v = low16((long double)colors[i][c] * (long double)k[c]);
          p[i][c] = accumulate ? (GLshort)(GLushort)((GLushort)p[i][c] + (GLushort)v) : v;
        }
      }
    }
  }
  gc->access.unlockBuffers(gc, mask);
}

}  // namespace

void __glAccumLoad(BufferObject *buf, GLfloat value) { loadOrAccumulate(buf, value, false); }

void __glAccumAccumulate(BufferObject *buf, GLfloat value) { loadOrAccumulate(buf, value, true); }

void __glAccumMult(BufferObject *buf, GLfloat value) {
  GlContext *gc = buf->owner;
  ClipBox box;
  if (!clipBox(gc, &box)) return;
  const bool zero = value == 0.0f;  // +0 and -0 alike
  eachPixel(buf, box, [&](AccumPixel &p) {
    for (int c = 0; c < 4; c++) p[c] = zero ? 0 : low16((long double)value * (long double)p[c]);
  });
}

void __glAccumAdd(BufferObject *buf, GLfloat value) {
  GlContext *gc = buf->owner;
  ClipBox box;
  if (!clipBox(gc, &box)) return;
  GLfloat m[4];
  channelMaxima(gc, m);
  GLushort d[4];
  for (int c = 0; c < 4; c++)
    d[c] = (GLushort)low16((long double)m[c] * buf->accumScale[c] * value + 0.5L);
  eachPixel(buf, box, [&](AccumPixel &p) {
    for (int c = 0; c < 4; c++) p[c] = (GLshort)(GLushort)((GLushort)p[c] + d[c]);
  });
}

void __glAccumReturn(BufferObject *buf, GLfloat value) {
  GlContext *gc = buf->owner;
  ClipBox box;
  if (!clipBox(gc, &box)) return;
  finishChipDrawing(gc);
  const GLuint mask = gc->access.drawMask | BUFFER_ACCUM;
  if (!gc->access.lockBuffers(gc, mask)) return;
  GlBufferObjects &b = gc->buffers;
  const GLint n = box.x1 - box.x0;
  for (GLint y = box.y0; y < box.y1; y++) {
    const AccumPixel *row = accumRow(buf, box.x0, y);
    if (gc->access.twoBuffers) {
      b.frontBuffer.returnSpan(&b.frontBuffer, box.x0, y, row, value, n);
      b.backBuffer.returnSpan(&b.backBuffer, box.x0, y, row, value, n);
    } else if (gc->drawBuffer && gc->drawBuffer->returnSpan) {
      gc->drawBuffer->returnSpan(gc->drawBuffer, box.x0, y, row, value, n);
    }
  }
  gc->access.unlockBuffers(gc, mask);
}

void __glClearAccumBuffer(BufferObject *buf) {
  GlContext *gc = buf->owner;
  ClipBox box;
  if (!clipBox(gc, &box)) return;
  GLfloat m[4];
  channelMaxima(gc, m);
  GLshort v[4];
  for (int c = 0; c < 4; c++)
    v[c] = low16((long double)buf->accumScale[c] * m[c] * gc->accumState.clear[c]);
  eachPixel(buf, box, [&](AccumPixel &p) {
    for (int c = 0; c < 4; c++) p[c] = v[c];
  });
}

void __glInitAccumBuffer(BufferObject *buf, GlContext *gc) {
  __glInitBuffer(buf, gc);
  buf->bytesPerPixel = 8;
  buf->accumClear = __glClearAccumBuffer;
  buf->accumAccumulate = __glAccumAccumulate;
  buf->accumLoad = __glAccumLoad;
  buf->accumReturn = __glAccumReturn;
  buf->accumMult = __glAccumMult;
  buf->accumAdd = __glAccumAdd;
  if (!gc->visual.rgbaMode) return;
  GLfloat m[4];
  channelMaxima(gc, m);
  for (int c = 0; c < 4; c++) {
    buf->accumScale[c] = 32767.0f / m[c];
    buf->accumInvScale[c] = 1.0f / buf->accumScale[c];
  }
}

extern "C" void APIENTRY glAccum(GLenum op, GLfloat value) {
  __GL_SETUP_NT();
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFollowWindowIfChanged(gc);
  if (gc->beginMode == BEGIN_MODE_NEEDS_VALIDATION) {
    gc->procs.validate(gc);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    __glDispatchAccum(op, value);  // a procedure that validation installed takes over
    return;
  }
  if (!gc->visual.haveAccum || gc->visual.colorIndexMode) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  BufferObject *buf = &gc->buffers.accumBuffer;
  BufferAccumProc proc;
  switch (op) {
    case GL_ACCUM: proc = buf->accumAccumulate; break;
    case GL_LOAD: proc = buf->accumLoad; break;
    case GL_RETURN: proc = buf->accumReturn; break;
    case GL_MULT: proc = buf->accumMult; break;
    case GL_ADD: proc = buf->accumAdd; break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  if (gc->renderMode == GL_RENDER && proc) proc(buf, value);
}
