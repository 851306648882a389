// Fast line stores: with no blending, logic op, partial write mask or window clip between the
// colour and the memory, a line's pixels go straight into 8-bit index and 16-bit RGB buffers along
// the walk. Colours are in buffer units already; they are rounded to nearest (ties to even), with
// the ordered dither offset added first when dithering.
#include <string.h>

#include "frame/context.h"
#include "raster/colorbuf.h"
#include "raster/line.h"
#include "raster/line_walk.h"

namespace {

// (B + 0.5) / 16 - 0.5 of the ordered-dither matrix, by (y & 3, x & 3).
struct DitherTable {
  GLfloat d[4][4];
};

DitherTable makeDither() {
  DitherTable t;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) t.d[y][x] = ((GLfloat)__glDitherMatrix[y][x] + 0.5f) / 16.0f - 0.5f;
  return t;
}

const DitherTable kDither = makeDither();

// Nearest integer through the single-precision sum with 1.5 * 2^23: the sum's low mantissa bits
// hold the integer (valid for |v| < 2^22).
inline GLint roundBits(GLfloat v) {
  volatile GLfloat sum = v + 12582912.0f;
  GLint bits;
  GLfloat f = sum;
  memcpy(&bits, &f, sizeof bits);
  return bits - 0x4B400000;
}

enum StoreKind { CI8, RGB16 };

struct StoreForm {
  StoreKind kind;
  bool varying;  // each pixel's own colour, else the first pixel's
  bool dither;
  bool masked;
};

inline GLuint pack16(const BufferObject *buf, const GLfloat *c, GLfloat d) {
  return (GLuint)roundBits(c[0] + d) << buf->redShift |
         (GLuint)roundBits(c[1] + d) << buf->greenShift |
         (GLuint)roundBits(c[2] + d) << buf->blueShift;
}

GLboolean storeLine(GlContext *gc, StoreForm form) {
  GlFrameAccess &ac = gc->access;
  if (ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc)) return GL_TRUE;
  ac.accessCount++;

  GlSpanState &s = gc->span;
  const BufferObject *buf = s.spanBuffer;
  LineWalk w = __glLineWalkStart(gc->line);
  LineAddress a = __glLineAddress(gc, *buf);
  const GLfloat *first = s.spanColors[0];
  const GLuint flat16 = pack16(buf, first, 0.0f);
  const GLubyte flatIndex = (GLubyte)roundBits(first[0]);
  for (GLint i = 0; i < s.spanLength; i++, __glLineStepAll(w, a)) {
    if (form.masked && !(s.spanMask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
    const GLfloat *c = form.varying ? s.spanColors[i] : first;
    const GLfloat d = form.dither ? kDither.d[w.y & 3][w.x & 3] : 0.0f;
    if (form.kind == CI8) {
      *a.p = form.dither || form.varying ? (GLubyte)roundBits(c[0] + d) : flatIndex;
    } else {
      const GLuint v = form.dither || form.varying ? pack16(buf, c, d) : flat16;
      *(GLushort *)a.p = (GLushort)v;
    }
  }

  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
  return GL_FALSE;
}

}  // namespace

GLboolean __glStoreLineCI8Flat(GlContext *gc) { return storeLine(gc, {CI8, false, false, false}); }
GLboolean __glStoreLineCI8(GlContext *gc) { return storeLine(gc, {CI8, true, false, false}); }
GLboolean __glStoreLineCI8DitherFlat(GlContext *gc) {
  return storeLine(gc, {CI8, false, true, false});
}
GLboolean __glStoreLineCI8Dither(GlContext *gc) { return storeLine(gc, {CI8, true, true, false}); }
GLboolean __glStoreLine16Flat(GlContext *gc) { return storeLine(gc, {RGB16, false, false, false}); }
GLboolean __glStoreLine16(GlContext *gc) { return storeLine(gc, {RGB16, true, false, false}); }
GLboolean __glStoreLine16Dither(GlContext *gc) { return storeLine(gc, {RGB16, true, true, false}); }

GLboolean __glStoreLineCI8FlatStippled(GlContext *gc) {
  return storeLine(gc, {CI8, false, false, true});
}
GLboolean __glStoreLineCI8Stippled(GlContext *gc) { return storeLine(gc, {CI8, true, false, true}); }
GLboolean __glStoreLineCI8DitherFlatStippled(GlContext *gc) {
  return storeLine(gc, {CI8, false, true, true});
}
GLboolean __glStoreLineCI8DitherStippled(GlContext *gc) {
  return storeLine(gc, {CI8, true, true, true});
}
GLboolean __glStoreLine16FlatStippled(GlContext *gc) {
  return storeLine(gc, {RGB16, false, false, true});
}
GLboolean __glStoreLine16Stippled(GlContext *gc) { return storeLine(gc, {RGB16, true, false, true}); }
GLboolean __glStoreLine16DitherStippled(GlContext *gc) {
  return storeLine(gc, {RGB16, true, true, true});
}
