// The fused span walk written out plainly for the tests: which loop draws a triangle, and the
// pixels and depth words each one gives, from the record that the triangle routine handed to the
// walk. The record is caught on its way: the routine jumps to the walk through the context's
// span-walk slot, where the capture stub hands the record to WalkCaught and goes on to the walk.
//
// The x87 loop steps 16.16 values per pixel. The MMX walk works in 16-bit words: a component's
// record values are shifted left by 14 - log2(max) (alpha by 6), a span's lanes start from the
// high word of its line-start value and step by the high word of the pixel step rounded toward
// zero; the words are packed by shifting bit 14 to the component's top bit, or blended as the
// colour bytes in their bits 7 to 14 (blend_bytes_model.h). Its smooth colours thus depart from
// the x87 loop's by design; a test that holds a picture to another path or a reference keeps the
// MMX walk out of the context (KeepMmxWalkOut), so that the x87 loop really draws it.
//
// Replay holds a whole scene to the model, through the context alone (the tests of the gl*
// entry points reach the walk no other way): every triangle's pixels and depth words must be
// those of the loop that drew it.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "blend_bytes_model.h"
#include "frame/context.h"
#include "raster/spanrec.h"

namespace walkmodel {

#if defined(__i386__)

struct Replay;

extern "C" {
// The record as the walk received it last, the number of records caught, the walk, and the
// replay that takes them.
inline SpanRecord gCaughtRecord;
inline int gCaught;
inline void *gRealWalk;
inline Replay *gReplay;
__attribute__((used)) inline void *gStubStack;
void WalkCaptureStub(void);
void WalkCaught(const SpanRecord *r);
}

// Weak: every test file that includes this defines it. The walk takes nothing in registers and
// the record stays where it is; the C++ side runs on a 16-byte aligned stack.
asm(R"(
  .text
  .weak WalkCaptureStub
WalkCaptureStub:
  movl %esp, gStubStack
  andl $-16, %esp
  subl $12, %esp
  pushl gStubStack
  call WalkCaught
  movl gStubStack, %esp
  jmp *gRealWalk
)");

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

// Keeps the MMX walk out of the context from its next validation on (`out`), or lets it in again:
// the fused walk's x87 loop then draws every triangle it covers, as on a processor without MMX.
inline void KeepMmxWalkOut(GlContext *gc, bool out) {
  gc->contextFlags = out ? gc->contextFlags | CTX_NO_MMX_SPANS : gc->contextFlags & ~(GLuint)CTX_NO_MMX_SPANS;
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= DIRTY_ALL;
}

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
        // Without a depth test the depth words of the record are not set.
        if (s.depth) {
          r.depthRowAddr += r.depthRowStep[carry];
          r.zRow += (GLuint)r.zRowStep[carry];
        }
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

#if defined(__i386__)

// Whether a blend factor reads alpha: the MMX walk then interpolates it.
inline bool UsesAlpha(GLenum f) {
  return f == GL_SRC_ALPHA || f == GL_ONE_MINUS_SRC_ALPHA || f == GL_DST_ALPHA ||
         f == GL_ONE_MINUS_DST_ALPHA || f == GL_SRC_ALPHA_SATURATE;
}

// The fused walk's shape for the context's state as validated; `mmx`: whether the driver uses
// MMX (the caller knows; the counts of the walks that drew tell whether it was right). A context
// that keeps the MMX walk out draws with the x87 loop alone.
inline Shape ShapeOf(GlContext *gc, bool mmx) {
  const GLuint mode = gc->span.rasterMode;
  const BufferObject &b = *gc->drawBuffer;
  Shape m{};
  m.mmx = mmx && !(gc->contextFlags & CTX_NO_MMX_SPANS);
  m.smooth = (mode & MODE_SMOOTH) != 0;
  m.dither = (mode & MODE_DITHER) != 0;
  m.blend = (mode & MODE_BLEND) != 0;
  m.x87 = !m.blend;
  m.src = m.blend ? gc->colorBufferState.blendSrc : (GLenum)GL_ONE;
  m.dst = m.blend ? gc->colorBufferState.blendDst : (GLenum)GL_ZERO;
  m.alpha = m.blend && (UsesAlpha(m.src) || UsesAlpha(m.dst));
  m.func = gc->depthState.func;
  m.depthWrites = gc->depthState.writeEnable != 0;
  m.depth = (mode & MODE_DEPTH) && (m.depthWrites || m.func != GL_ALWAYS);
  m.colorWrites = !(mode & MODE_MASKED);
  m.depthBytes = gc->buffers.depthBuffer.bytesPerPixel;
  m.bytes = b.bytesPerPixel;
  m.max[0] = b.redMax, m.max[1] = b.greenMax, m.max[2] = b.blueMax;
  m.shift[0] = b.redShift, m.shift[1] = b.greenShift, m.shift[2] = b.blueShift;
  return m;
}

// The bytes of a buffer from its lowest row to its highest (rows may run either way in memory).
struct Region {
  GLubyte *low = nullptr;
  size_t bytes = 0;
  void Take(const BufferObject &b) {
    const ptrdiff_t stride = b.strideBytes, last = stride * (b.height - 1);
    low = b.base + (last < 0 ? last : 0);
    bytes = (size_t)(stride < 0 ? -stride : stride) * (size_t)b.height;
  }
  std::vector<GLubyte> Copy() const { return std::vector<GLubyte>(low, low + bytes); }
};

// Catches the records of the triangles that the context's walk draws from now on, until Finish,
// under the state already validated (a state change that validates again takes the stub out, so
// a scene draws under one state). For each triangle the buffers as they are before it are copied
// and the model draws it into the copy; the buffers after it (when the next one comes, or at
// Finish) must be that copy.
struct Replay {
  GlContext *gc;
  Shape shape;
  Region colour, depth;
  std::vector<GLubyte> wantColour, wantDepth;  // the last triangle by the model
  GLuint counts[TRIANGLES_BY_COUNT];
  bool lastByMmx = false;
  int caught = 0, byMmx = 0, wrong = 0;

  Replay(GlContext *context, bool mmx) : gc(context) {
    shape = ShapeOf(gc, mmx);
    gReplay = this;
    CatchRecords(gc);
  }
  ~Replay() {
    if (gReplay == this) gReplay = nullptr;
  }

  // The buffers against the model of the last triangle, and the walk that drew it.
  void Check() {
    const GLuint *now = gc->span.trianglesBy;
    const GLuint mmx = now[TRIANGLES_BY_MMX_WALK] - counts[TRIANGLES_BY_MMX_WALK],
                 x87 = now[TRIANGLES_BY_X87_WALK] - counts[TRIANGLES_BY_X87_WALK];
    EXPECT_TRUE(mmx == (lastByMmx ? 1u : 0u) && x87 == (lastByMmx ? 0u : 1u))
        << "triangle " << caught - 1 << ": the model takes the " << (lastByMmx ? "MMX walk" : "x87 loop")
        << ", drawn by " << mmx << " MMX and " << x87 << " x87 walks";
    for (int b = 0; b < 2; b++) {
      const Region &r = b ? depth : colour;
      const std::vector<GLubyte> &w = b ? wantDepth : wantColour;
      for (size_t i = 0; i < r.bytes; i++)
        if (r.low[i] != w[i] && wrong++ < 3)
          ADD_FAILURE() << "triangle " << caught - 1 << (lastByMmx ? " (MMX walk)" : " (x87 loop)")
                        << (b ? " depth" : " colour") << " byte " << i << ": drawn "
                        << (int)r.low[i] << ", model " << (int)w[i];
    }
  }

  void Caught(const SpanRecord &record) {
    if (caught) Check();
    colour.Take(*gc->drawBuffer);
    if (shape.depth) depth.Take(gc->buffers.depthBuffer);
    wantColour = colour.Copy();
    wantDepth = depth.Copy();
    memcpy(counts, gc->span.trianglesBy, sizeof counts);
    Model m{shape, record, colour.low, wantColour.data(), depth.low, wantDepth.data()};
    lastByMmx = m.ByMmx();
    byMmx += lastByMmx;
    m.Draw();
    caught++;
  }

  // The last triangle checked; the number of bytes that differed from the model over the scene.
  int Finish() {
    if (caught) Check();
    gReplay = nullptr;
    gc->procs.spanWalk = (GlProc)gRealWalk;
    return wrong;
  }

  // The scene of at least `triangles` triangles is done (the caller has finished drawing): each
  // one is held to the model of the loop that drew it.
  void End(int triangles) {
    EXPECT_GE(caught, triangles) << "triangles the walk drew";
    EXPECT_EQ(Finish(), 0) << "bytes where the walk differs from its model";
  }
};

extern "C" __attribute__((used)) inline void WalkCaught(const SpanRecord *r) {
  gCaughtRecord = *r;
  gCaught++;
  if (gReplay) gReplay->Caught(*r);
}

#endif

}  // namespace walkmodel
