// The accumulation buffer through glAccum and glClear: the fixed-point scaling at the edges, the
// wrap of 16-bit stores, the clamp of the return, errors, the clip box and rows wider than the
// read buffer's piece.
#include "fixture.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "raster/accum.h"

using namespace rastertest;

namespace {

// A raster with an accumulation buffer whose context is the current one, since glAccum and glClear
// take no context argument and act on the current one. One instance should end before another
// context is made current by other means, because the destructor puts back whatever was current at
// construction.
struct AccumRaster : Raster {
  GlContext *previous;
  AccumRaster(const PixelLayout &layout, GLint w, GLint h) : Raster(layout, w, h) {
    previous = __glGetCurrentContext();
    __glSetContextSlot(gc);
    gc->renderMode = GL_RENDER;
    gc->visual.haveAccum = 1;
    GlBufferObjects &b = gc->buffers;
    __glInitAccumBuffer(&b.accumBuffer, gc);
    b.accumBuffer.attach(&b.accumBuffer, &set.surfaces[SURFACE_ACCUM], gc);
    gc->readBuffer = &b.frontBuffer;
    gc->access.readMask = gc->access.drawMask = BUFFER_FRONT;
    setMode(MODE_RGBA);
  }
  // Runs before the Raster base is torn down, so the slot is already back to the previous context
  // by then.
  ~AccumRaster() { __glSetContextSlot(previous); }

  // Reads one stored component straight from the surface, past the GL: a pixel is four GLshorts, 8
  // bytes, with red at index 0.
  GLshort accum(GLint x, GLint y, int c) const {
    const DrawableSurface &s = set.surfaces[SURFACE_ACCUM];
    GLshort v[4];
    memcpy(v, s.base + y * s.pitch + x * 8, sizeof v);
    return v[c];
  }
  void fill(GLuint pixel) {
    for (GLint y = 0; y < height; y++)
      for (GLint x = 0; x < width; x++) setPixel(x, y, pixel);
  }
};

struct Op {
  GLenum op;  // 0: glClear of the accumulation buffer
  GLfloat value;
};

void run(const std::vector<Op> &ops) {
  for (const Op &o : ops) {
    // Zero is free to stand for a clear because none of glAccum's operations has that value;
    // GL_ACCUM, the lowest, is 0x0100.
    if (o.op == 0)
      glClear(GL_ACCUM_BUFFER_BIT);
    else
      glAccum(o.op, o.value);
  }
}

TEST(Accum, FixedPointEdgesAndWrap) {
  struct Case {
    const char *name;
    const PixelLayout *layout;
    GLuint pixel;        // every colour-buffer pixel
    GLfloat clearValue;  // the accumulation clear colour, all channels
    std::vector<Op> ops;
    GLshort red;  // the red component afterwards
  } cases[] = {
      {"clear 1.0 at 255", &kXRGB8888, 0, 1.0f, {{0, 0}}, 32766},
      {"clear 1.0 at 31", &kRGB555, 0, 1.0f, {{0, 0}}, 32767},
      {"clear -1.0 at 255", &kXRGB8888, 0, -1.0f, {{0, 0}}, -32766},
      {"add 1.0 at 255", &kXRGB8888, 0, 0.0f, {{0, 0}, {GL_ADD, 1.0f}}, 32767},
      {"add 1.0 at 31", &kRGB555, 0, 0.0f, {{0, 0}, {GL_ADD, 1.0f}}, 32767},
      {"load 2.0 of white wraps", &kXRGB8888, 0xFFFFFF, 0.0f, {{GL_LOAD, 2.0f}}, -3},
      {"load 1.0 of white", &kRGB555, 0x7FFF, 0.0f, {{GL_LOAD, 1.0f}}, 32767},
      {"accumulate twice wraps", &kRGB555, 0x7FFF, 0.0f, {{GL_LOAD, 1.0f}, {GL_ACCUM, 1.0f}}, -2},
      {"mult 0.0", &kXRGB8888, 0, 0.5f, {{0, 0}, {GL_MULT, 0.0f}}, 0},
      {"mult -0.0", &kXRGB8888, 0, 0.5f, {{0, 0}, {GL_MULT, -0.0f}}, 0},
      {"mult -0.5 truncates", &kRGB555, 0, 1.0f, {{0, 0}, {GL_MULT, -0.5f}}, -16383},
  };
  for (const Case &c : cases) {
    AccumRaster r(*c.layout, 4, 3);
    r.fill(c.pixel);
    for (int k = 0; k < 4; k++) r.gc->accumState.clear[k] = c.clearValue;
    run(c.ops);
    // The last and first pixels of the 4 x 3 raster, so an operation that stops short of either
    // corner fails.
    EXPECT_EQ(r.accum(3, 2, 0), c.red) << c.name;
    EXPECT_EQ(r.accum(0, 0, 0), c.red) << c.name;
    EXPECT_EQ(r.gc->error, (GLenum)GL_NO_ERROR) << c.name;
  }
}

// The return converts to colour units, rounds and clamps to each channel's own maximum, so that
// no channel carries into its neighbour of the packed pixel.
TEST(Accum, ReturnClampsToTheColourBuffersRange) {
  struct Case {
    const char *name;
    const PixelLayout *layout;
    GLuint pixel;
    // Blue 16 doubled is 32, or 0x0020, which is green's lowest bit in 565; the clamp to 31 gives
    // 0x001F instead. Half of white is stored as 16383, which converts back to about 127.496 and
    // so rounds down to 0x7F.
    std::vector<Op> ops;
    GLuint expected;
  } cases[] = {
      {"white times 2", &kRGB565, 0xFFFF, {{GL_LOAD, 1.0f}, {GL_RETURN, 2.0f}}, 0xFFFF},
      {"red times 4", &kRGB565, 0xF800, {{GL_LOAD, 1.0f}, {GL_RETURN, 4.0f}}, 0xF800},
      {"half of white", &kXRGB8888, 0xFFFFFF, {{GL_LOAD, 0.5f}, {GL_RETURN, 1.0f}}, 0x7F7F7F},
      {"negative", &kXRGB8888, 0xFFFFFF, {{GL_LOAD, 1.0f}, {GL_ADD, -1.5f}, {GL_RETURN, 1.0f}}, 0},
      {"blue 16 times 2", &kRGB565, 0x0010, {{GL_LOAD, 1.0f}, {GL_RETURN, 2.0f}}, 0x001F},
  };
  for (const Case &c : cases) {
    AccumRaster r(*c.layout, 4, 3);
    r.fill(c.pixel);
    run(c.ops);
    EXPECT_EQ(r.pixel(2, 1), c.expected) << c.name;
  }
}

// A motion-blur sequence: four frames averaged, darkened and lifted, against the same arithmetic
// in floats.
TEST(Accum, MotionBlurSequenceMatchesAFloatReference) {
  AccumRaster r(kXRGB8888, 16, 4);
  const GLuint frames[4][3] = {{255, 0, 0}, {200, 100, 0}, {10, 250, 40}, {0, 0, 255}};
  double reference[3] = {0, 0, 0};
  for (int f = 0; f < 4; f++) {
    const GLuint *c = frames[f];
    r.fill(c[0] << 16 | c[1] << 8 | c[2]);
    // The first frame loads, which replaces whatever the buffer held, so no clear is needed. The
    // four weights add up to 1, which keeps the sums within the 16-bit range.
    glAccum(f == 0 ? GL_LOAD : GL_ACCUM, 0.25f);
    for (int k = 0; k < 3; k++) reference[k] += 0.25 * c[k] / 255.0;
  }
  glAccum(GL_MULT, 0.75f);
  glAccum(GL_ADD, 0.125f);
  glAccum(GL_RETURN, 1.0f);
  const GLuint p = r.pixel(7, 2);
  const GLuint got[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
  for (int k = 0; k < 3; k++) {
    // For red: the frames add up to 465, a quarter of which is 116.25; times 0.75 plus 0.125 * 255
    // gives 119.06.
    const double want = (reference[k] * 0.75 + 0.125) * 255.0;
    // One colour unit of slack covers the fractions dropped by the stores and the rounding of the
    // return.
    EXPECT_NEAR((double)got[k], want, 1.0) << k;
  }
  EXPECT_EQ(r.pixel(0, 0), p);
  EXPECT_EQ(r.pixel(15, 3), p);
}

// The first case is wrong in two ways and expects GL_INVALID_OPERATION, so the missing buffer must
// be noticed before the bad op. Selection and feedback are no errors, yet they must leave the
// buffer untouched, just as the refused calls do.
TEST(Accum, ErrorsAndModes) {
  struct Case {
    const char *name;
    GLubyte haveAccum, colorIndex;
    GLuint beginMode;
    GLenum renderMode;
    GLenum op;
    GLenum error;
    GLshort red;  // after a load of 1.0 of white
  } cases[] = {
      {"no accumulation buffer, bad op", 0, 0, BEGIN_MODE_OUTSIDE, GL_RENDER, GL_ADD + 100,
       GL_INVALID_OPERATION, 0},
      {"colour index", 1, 1, BEGIN_MODE_OUTSIDE, GL_RENDER, GL_LOAD, GL_INVALID_OPERATION, 0},
      {"inside begin", 1, 0, BEGIN_MODE_INSIDE, GL_RENDER, GL_LOAD, GL_INVALID_OPERATION, 0},
      {"bad op", 1, 0, BEGIN_MODE_OUTSIDE, GL_RENDER, GL_ADD + 100, GL_INVALID_ENUM, 0},
      {"select", 1, 0, BEGIN_MODE_OUTSIDE, GL_SELECT, GL_LOAD, GL_NO_ERROR, 0},
      {"feedback", 1, 0, BEGIN_MODE_OUTSIDE, GL_FEEDBACK, GL_LOAD, GL_NO_ERROR, 0},
      {"render", 1, 0, BEGIN_MODE_OUTSIDE, GL_RENDER, GL_LOAD, GL_NO_ERROR, 32767},
  };
  for (const Case &c : cases) {
    AccumRaster r(kRGB555, 4, 3);
    r.fill(0x7FFF);
    // Set only after construction, because the constructor itself turns on the accumulation
    // buffer, RGBA mode and GL_RENDER.
    r.gc->visual.haveAccum = c.haveAccum;
    r.gc->visual.colorIndexMode = c.colorIndex;
    r.gc->beginMode = c.beginMode;
    r.gc->renderMode = c.renderMode;
    glAccum(c.op, 1.0f);
    EXPECT_EQ(r.gc->error, c.error) << c.name;
    EXPECT_EQ(r.accum(1, 1, 0), c.red) << c.name;
  }
}

// Each operation starts from a buffer full of 100, so an untouched pixel differs from a written
// one as well as from a cleared one. Accumulating half of white adds trunc(16383.5) = 16383 to
// that.
TEST(Accum, TheClipBoxLimitsEveryOperation) {
  struct Case {
    const char *name;
    std::vector<Op> ops;
    GLshort inside, outside;
  } cases[] = {
      {"clear", {{0, 0}}, 32767, 100},
      {"load", {{GL_LOAD, 1.0f}}, 32767, 100},
      {"accumulate", {{GL_ACCUM, 0.5f}}, 100 + 16383, 100},
      {"mult", {{GL_MULT, 0.5f}}, 50, 100},
      {"add", {{GL_ADD, -1.0f}}, 100 - 32766, 100},  // trunc(-32767 + 0.5)
  };
  for (const Case &c : cases) {
    AccumRaster r(kRGB555, 8, 8);
    r.fill(0x7FFF);
    r.gc->accumState.clear[0] = 1.0f;
    for (GLint y = 0; y < 8; y++)
      for (GLint x = 0; x < 8; x++) {
        DrawableSurface &s = r.set.surfaces[SURFACE_ACCUM];
        GLshort v[4] = {100, 100, 100, 100};
        memcpy(s.base + y * s.pitch + x * 8, v, sizeof v);
      }
    GLint *box = r.gc->transform.clipBox;
    // The lower bounds are inclusive and the upper ones exclusive, all offset by kBias: columns 2
    // to 4 and rows 3 to 5 are inside. The probes below take two opposite corners of the box and
    // pixels just beyond its left, right and far row edges.
    box[0] = kBias + 2, box[1] = kBias + 3, box[2] = kBias + 5, box[3] = kBias + 6;
    run(c.ops);
    EXPECT_EQ(r.accum(2, 3, 0), c.inside) << c.name;
    EXPECT_EQ(r.accum(4, 5, 0), c.inside) << c.name;
    EXPECT_EQ(r.accum(1, 3, 0), c.outside) << c.name;
    EXPECT_EQ(r.accum(5, 5, 0), c.outside) << c.name;
    EXPECT_EQ(r.accum(2, 6, 0), c.outside) << c.name;
  }
}

// Rows wider than the piece the colours are read in arrive whole, pieces joined exactly.
TEST(Accum, RowsWiderThanTheReadPieceLoadWhole) {
  const GLint width = 9000;
  AccumRaster r(kXRGB8888, width, 2);
  // The pattern's period, 251, does not divide 4096, so a piece read from the wrong place shows: x
  // = 0 holds 0 but x = 4096 holds 80. Row 0 is left unpainted to catch writes to the wrong row.
  for (GLint x = 0; x < width; x++) r.setPixel(x, 1, (GLuint)(x % 251) << 16);
  glAccum(GL_LOAD, 1.0f);
  glAccum(GL_ACCUM, 1.0f);
  const GLfloat k = r.gc->buffers.accumBuffer.accumScale[0];
  for (GLint x : {0, 4095, 4096, 4097, 8191, 8192, width - 1}) {
    // Each of the two operations truncates by itself, so the truncated value is doubled, not the
    // product: 80 gives 10279 twice, 20558, where truncating once at the end would give 20559. The
    // GLshort cast repeats the buffer's wrap: at x = 8192 the colour is 160, and 2 * 20559 = 41118
    // is stored as -24418.
    const GLshort want = (GLshort)(2 * (GLint)((long double)(x % 251) * k));
    EXPECT_EQ(r.accum(x, 1, 0), want) << x;
    EXPECT_EQ(r.accum(x, 0, 0), 0) << x;
  }
}

}  // namespace
