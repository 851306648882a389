// The fused span walk written out plainly for the tests: which loop draws a triangle, and the
// pixels and depth words each one gives, from the record that the triangle routine handed to the
// walk. The record is caught on its way: the routine jumps to the walk through the context's
// span-walk slot, where the capture stub copies the record and goes on to the walk.
//
// The x87 loop steps 16.16 values per pixel. The MMX walk works in 16-bit words: a component's
// record values are shifted left by 14 - log2(max) (alpha by 6), a span's lanes start from the
// high word of its line-start value and step by the high word of the pixel step rounded toward
// zero; the words are packed by shifting bit 14 to the component's top bit, or blended as the
// colour bytes in their bits 7 to 14 (blend_bytes_model.h).
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "../blend_bytes_model.h"
#include "codegen/og_mmx_span.h"
#include "raster/spanrec.h"

namespace walkmodel {

#if defined(__i386__)

extern "C" {
// The record as the walk received it, the number of records caught, and the walk.
inline SpanRecord gCaughtRecord;
inline int gCaught;
inline void *gRealWalk;
void WalkCaptureStub(void);
}

// Weak: every test file that includes this defines it.
asm(R"(
  .text
  .weak WalkCaptureStub
WalkCaptureStub:
  movl %esp, %esi
  movl $gCaughtRecord, %edi
  movl $216, %ecx
  cld
  rep movsl
  incl gCaught
  jmp *gRealWalk
)");
static_assert(sizeof(SpanRecord) == 216 * 4, "the stub copies the whole record");

// Puts the stub in front of the walk the picker installed.
inline void CatchRecords(GlContext *gc) {
  gRealWalk = (void *)gc->procs.spanWalk;
  gc->procs.spanWalk = (GlProc)WalkCaptureStub;
}

#endif

// What the fused walk does for a state.
struct Shape {
  bool mmx;      // the MMX walk serves the state
  bool x87;      // the x87 loop serves it (small triangles, where the MMX walk exists)
  bool smooth, dither, blend, alpha;
  GLenum src, dst;
  bool depth, depthWrites, colorWrites;
  GLenum func;
  GLint depthBytes;
  GLint bytes;  // colour bytes per pixel
  GLint max[3], shift[3];
};

inline int Log2(GLint v) { return 31 - __builtin_clz((unsigned)v); }

// a passes against stored b by the depth function.
inline bool Passes(GLenum func, GLuint a, GLuint b) {
  switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return a < b;
    case GL_EQUAL: return a == b;
    case GL_LEQUAL: return a <= b;
    case GL_GREATER: return a > b;
    case GL_NOTEQUAL: return a != b;
    case GL_GEQUAL: return a >= b;
    default: return true;
  }
}

inline const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A word moved from bit position `from` to `to`, as PSLLW or PSRLW do.
inline GLuint ShiftWord(GLuint w, int from, int to) {
  w &= 0xFFFF;
  return to >= from ? (w << (to - from)) & 0xFFFF : w >> (from - to);
}

// The high word of a record value shifted left by s: as it is (an accumulator), or rounded toward
// zero (a step).
inline GLuint HighWord(GLint v, int s, bool step) {
  GLint shifted = (GLint)((GLuint)v << s);
  if (step && shifted < 0) shifted += 0xFFFF;
  return (GLuint)(shifted >> 16) & 0xFFFF;
}

// Draws the triangle of record r as the fused walk does into the colour and depth bytes (the
// record's addresses point into the buffers the walk drew; `colour` and `depth` are copies of
// those buffers before the triangle, at the same offsets from `colourBase` and `depthBase`).
struct Model {
  const Shape &s;
  SpanRecord r;
  GLubyte *colourBase, *colourCopy, *depthBase, *depthCopy;

  GLuint Read(GLubyte *real, GLubyte *base, GLubyte *copy, int bytes) {
    GLuint v = 0;
    memcpy(&v, copy + (real - base), (size_t)bytes);
    return v;
  }
  void Write(GLubyte *real, GLubyte *base, GLubyte *copy, int bytes, GLuint v) {
    memcpy(copy + (real - base), &v, (size_t)bytes);
  }

  // Whether the MMX walk draws this triangle (else the x87 loop).
  bool ByMmx() const {
    if (!s.mmx) return false;
    if (!s.x87) return true;
    GLuint bits, fifty;
    const float f = 50.0f;
    memcpy(&bits, &r.area, 4);
    memcpy(&fifty, &f, 4);
    return (GLint)(bits & 0x7FFFFFFF) > (GLint)fifty;
  }

  GLuint Pack(const GLuint word[3]) const {
    GLuint p = 0;
    for (int k = 0; k < 3; k++)
      p |= ShiftWord(word[k], 14, Log2(s.max[k]) + s.shift[k]) & ((GLuint)s.max[k] << s.shift[k]);
    return p;
  }

  // The pixel the MMX walk stores for pixel j of the span (window x, row y) over `below`.
  GLuint MmxPixel(const GLint line[4], GLint j, GLint x, GLint y, GLuint below) const {
    const GLint *fields[4] = {&r.red, &r.green, &r.blue, &r.alpha};
    GLuint word[4];
    for (int k = 0; k < 4; k++) {
      const int sh = k < 3 ? 14 - Log2(s.max[k]) : 6;
      if (k == 3 && !s.alpha) {
        word[k] = 0x4000;
      } else if (s.smooth) {
        word[k] = (HighWord(line[k], sh, false) + (GLuint)j * HighWord(fields[k][2], sh, true)) & 0xFFFF;
      } else {
        word[k] = ((GLuint)fields[k][0] << sh) >> 16;
      }
    }
    const int bayer = kBayer[y & 3][x & 3];
    auto ditherWord = [&](int k) { return (GLuint)((bayer * 0x1000) >> (Log2(s.max[k]) + 2)); };
    if (!s.blend) {
      if (!s.smooth && !s.dither) return (GLuint)r.redRow & (s.bytes == 1 ? 0xFF : 0xFFFF);
      if (s.dither)
        for (int k = 0; k < 3; k++) word[k] = (word[k] + ditherWord(k)) & 0xFFFF;
      return Pack(word);
    }
    // The alpha byte: alpha plus the offset (1/2, or 1/32 with dither), from its word.
    const GLint a = (GLint)(GLshort)word[3], r9 = s.dither ? 9 : 13;
    const GLint high = (a * 1020) >> 16, low = (a * 1020) & 0xFFFF;
    const int alpha = (high + ((((low >> (r9 + 2)) + 1) >> (14 - r9)))) & 0xFFFF;
    GLuint p = 0;
    for (int k = 0; k < 3; k++) {
      const int bits = Log2(s.max[k]) + 1, field = (int)(below >> s.shift[k]) & s.max[k];
      int b = BlendByteModel(s.src, s.dst, (int)((word[k] >> 7) & 0xFF), alpha, field, bits, s.dither);
      if (s.dither) b = std::min(b + (int)(ditherWord(k) >> 7), 255);
      p |= (GLuint)(b >> (8 - bits)) << s.shift[k];
    }
    return p;
  }

  // The pixel the x87 loop stores for pixel j (x: the dither column).
  GLuint X87Pixel(const GLint line[4], GLint j, GLint x, GLint y) const {
    if (!s.smooth && !s.dither) return (GLuint)r.redRow & (s.bytes == 1 ? 0xFF : 0xFFFF);
    const GLint *fields[3] = {&r.red, &r.green, &r.blue};
    const GLuint d = s.dither ? (GLuint)kBayer[y & 3][x & 3] * 0x1000 : 0;
    GLuint p = 0;
    for (int k = 0; k < 3; k++) {
      const GLuint v = s.smooth ? (GLuint)line[k] + (GLuint)j * (GLuint)fields[k][2] : (GLuint)fields[k][0];
      p |= (((v + d) >> 16) & (GLuint)s.max[k]) << s.shift[k];
    }
    return p;
  }

  void Span(const GLint line[4], GLuint zRow, GLubyte *colourRow, GLubyte *depthRow, GLint n,
            bool mmx) {
    const GLint x0 = r.dir > 0 ? r.xLong : -r.xLong;
    for (GLint j = 0; j < n; j++) {
      const GLint x = x0 + r.dir * j;
      GLubyte *c = colourRow + r.dir * j * s.bytes;
      if (s.depth) {
        GLubyte *z = depthRow + r.dir * j * s.depthBytes;
        const GLuint zj = zRow + (GLuint)j * (GLuint)r.zDx;
        const GLuint in = s.depthBytes == 2 ? zj >> 16 : zj;
        if (!Passes(s.func, in, Read(z, depthBase, depthCopy, s.depthBytes))) continue;
        if (s.depthWrites) Write(z, depthBase, depthCopy, s.depthBytes, in);
      }
      if (!s.colorWrites) continue;
      const GLuint below = Read(c, colourBase, colourCopy, s.bytes);
      // The x87 flat fill takes its dither column from the pixel's address.
      const bool byAddress = !mmx && !s.smooth && !s.depth;
      const GLint column = byAddress ? (GLint)((uintptr_t)c / (uintptr_t)s.bytes) : x;
      const GLuint p = mmx ? MmxPixel(line, j, x, r.y, below) : X87Pixel(line, j, column, r.y);
      Write(c, colourBase, colourCopy, s.bytes, p);
    }
  }

  // Walks the record's scan lines as the walk does.
  void Draw() {
    const bool mmx = ByMmx();
    GLint *lines[4] = {&r.redRow, &r.greenRow, &r.blueRow, &r.alphaRow};
    GLint *steps[4] = {r.redRowStep, r.greenRowStep, r.blueRowStep, r.alphaRowStep};
    for (;;) {
      r.y = r.yTop;
      for (GLint count = r.yMiddle - r.yTop; count > 0; count--) {
        const GLint n = r.xShort - r.xLong;
        const GLint line[4] = {r.redRow, r.greenRow, r.blueRow, r.alphaRow};
        if (n > 0) Span(line, r.zRow, r.colorRowAddr, r.depthRowAddr, n, mmx);
        GLuint err = r.errLong + r.errLongStep;
        int carry = (int)(err >> 31);
        r.errLong = err & 0x7FFFFFFF;
        r.xLong += r.xLongStep[carry];
        r.colorRowAddr += r.colorRowStep[carry];
        r.depthRowAddr += r.depthRowStep[carry];
        r.zRow += (GLuint)r.zRowStep[carry];
        if (s.smooth)
          for (int k = 0; k < 4; k++) *lines[k] = (GLint)((GLuint)*lines[k] + (GLuint)steps[k][carry]);
        err = r.errShort + r.errShortStep;
        carry = (int)(err >> 31);
        r.errShort = err & 0x7FFFFFFF;
        r.xShort += r.xShortStep[carry];
        r.y++;
      }
      if (r.yBottom == r.yMiddle) return;
      r.yTop = r.yMiddle;
      r.yMiddle = r.yBottom;
      r.xShort = r.xShortLower;
      r.xShortStep[0] = r.xShortLowerStep[0];
      r.xShortStep[1] = r.xShortLowerStep[1];
      r.errShort = r.errShortLower;
      r.errShortStep = r.errShortLowerStep;
    }
  }
};

}  // namespace walkmodel
