// The depth buffer: its three formats against a reference, the 24-bit epoch clears, the format
// choice, the comparisons, and changes of the function and clear depth between epoch flips.
#include <math.h>

#include "depth_fixture.h"

using namespace rastertest;

namespace {

// The window z of a vertex at depth d, through the current window transform.
GLfloat windowZ(DepthRaster &r, GLdouble d) { return r.windowZ(d); }

struct TriVertex {
  GLfloat x, y;
  GLdouble d;
};

void drawTriangle(DepthRaster &r, const TriVertex t[3], GLfloat red, GLfloat blue) {
  GlVertex v[3];
  for (int k = 0; k < 3; k++) {
    v[k] = makeVertex(t[k].x, t[k].y, red, 0, blue, 0);
    v[k].window[2] = windowZ(r, t[k].d);
  }
  r.gc->vertices.provokingVertex = &v[2];
  __glRenderTriangleFillSmooth(r.gc, &v[0], &v[1], &v[2]);
}

void useDepthTest(DepthRaster &r, bool on) {
  GLuint mode = MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR;
  if (on) mode |= MODE_DEPTH | MODE_ZBUFFER;
  r.setMode(mode);
  if (on)
    r.spanStages({{__glDepthTestSpan, __glDepthTestStippledSpan}});
  else
    r.spanStages({});
}

void clearColor(DepthRaster &r) {
  DrawableSurface &s = r.set.surfaces[SURFACE_FRONT];
  memset(s.base, 0, (size_t)(s.pitch * s.height));
}

// Two triangles whose depth runs across x in opposite directions, so that they cross near the
// middle column: A from 0.2 at the left to 0.8 at the right, B the other way.
GLdouble depthA(GLdouble x) { return 0.2 + 0.6 * x / 64.0; }
GLdouble depthB(GLdouble x) { return 0.8 - 0.6 * x / 64.0; }
const TriVertex kA[3] = {{1.5f, 2.25f, depthA(1.5)}, {62.5f, 4.75f, depthA(62.5)}, {30.25f, 61.5f, depthA(30.25)}};
const TriVertex kB[3] = {{3.25f, 58.5f, depthB(3.25)}, {60.75f, 60.25f, depthB(60.75)}, {33.5f, 1.25f, depthB(33.5)}};
constexpr GLuint kRed = 31u << 11, kBlue = 31u;

// Which pixels a triangle covers, from the same rasterizer without the depth test.
std::vector<bool> coverage(DepthRaster &r, const TriVertex t[3]) {
  useDepthTest(r, false);
  clearColor(r);
  drawTriangle(r, t, 31, 0);
  std::vector<bool> covered((size_t)(r.width * r.height));
  for (GLint y = 0; y < r.height; y++)
    for (GLint x = 0; x < r.width; x++) covered[(size_t)(y * r.width + x)] = r.pixel(x, y) != 0;
  return covered;
}

struct PhaseCase {
  const DepthFormat *format;
  int clearsBefore;  // moves the 24-bit buffer into its other phases
};

TEST(DepthBuffer, IntersectingTrianglesMatchTheReferenceInEveryFormat) {
  const PhaseCase cases[] = {{&kDepthFormats[0], 1}, {&kDepthFormats[1], 1}, {&kDepthFormats[1], 60},
                             {&kDepthFormats[1], 140}, {&kDepthFormats[1], 300},
                             {&kDepthFormats[2], 1}};
  for (const PhaseCase &c : cases) {
    SCOPED_TRACE(std::string(c.format->name) + " bits after " + std::to_string(c.clearsBefore) +
                 " clears");
    DepthRaster r(c.format->init);
    const std::vector<bool> inA = coverage(r, kA), inB = coverage(r, kB);
    for (int i = 0; i < c.clearsBefore; i++) r.clearDepth();
    r.validateDepth();
    useDepthTest(r, true);
    clearColor(r);
    drawTriangle(r, kA, 31, 0);
    drawTriangle(r, kB, 0, 31);

    int compared = 0, both = 0;
    for (GLint y = 0; y < r.height; y++) {
      for (GLint x = 0; x < r.width; x++) {
        const size_t i = (size_t)(y * r.width + x);
        const GLdouble cx = x + 1.0;  // the pixel's centre in the vertices' coordinates
        GLuint expect = 0;
        if (inA[i] && inB[i]) {
          if (fabs(depthA(cx) - depthB(cx)) < 0.01) continue;  // too close to call at any precision
          expect = depthA(cx) < depthB(cx) ? kRed : kBlue;
          both++;
        } else if (inA[i]) {
          expect = kRed;
        } else if (inB[i]) {
          expect = kBlue;
        }
        ASSERT_EQ(r.pixel(x, y), expect) << "pixel " << x << "," << y;
        compared++;
      }
    }
    EXPECT_GT(both, 500);  // the triangles overlap widely on both sides of the crossing
    EXPECT_GT(compared, 4000);
  }
}

TEST(DepthBuffer, ThreeHundredClearsOfThe24BitBufferStayCorrectAcrossEpochFlips) {
  DepthRaster r(__glInitDepth24);
  std::vector<int> flips;
  GLint lastStep = r.depth().epochStep;
  const TriVertex quad[2][3] = {{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, {{64, 0, 0}, {64, 64, 0}, {0, 64, 0}}};
  useDepthTest(r, true);
  for (int f = 0; f < 300; f++) {
    SCOPED_TRACE("clear " + std::to_string(f));
    r.clearDepth();
    r.validateDepth();
    if (r.depth().epochStep != lastStep) flips.push_back(f);
    lastStep = r.depth().epochStep;
    for (GLint y = 0; y < r.height; y++)
      for (GLint x = 0; x < r.width; x++) ASSERT_EQ(r.readDepth(x, y), 1.0) << x << "," << y;

    // Each frame draws farther than the one before: only a working clear lets every pixel pass.
    const GLdouble d = 0.1 + 0.8 * f / 300.0;
    TriVertex t[2][3];
    memcpy(t, quad, sizeof t);
    for (auto &tri : t)
      for (auto &v : tri) v.d = d;
    clearColor(r);
    const GLfloat red = (GLfloat)(1 + f % 31);
    drawTriangle(r, t[0], red, 0);
    drawTriangle(r, t[1], red, 0);
    for (GLint y = 0; y < r.height; y++) {
      for (GLint x = 0; x < r.width; x++) {
        ASSERT_EQ(r.pixel(x, y), (GLuint)red << 11) << x << "," << y;
        ASSERT_NEAR(r.readDepth(x, y), d, 1e-5) << x << "," << y;
      }
    }
  }
  // The direction turns every 128 epoch clears.
  ASSERT_GE(flips.size(), 2u);
  for (size_t i = 1; i < flips.size(); i++) EXPECT_EQ(flips[i] - flips[i - 1], 128);
}

TEST(DepthBuffer, ForcedBitsChooseTheFormat) {
  struct Case {
    const char *forced;  // null: unset
    GLint visualBits;
    GLuint scale, shift;
    GLint bytes;
  };
  const Case cases[] = {
      {"16", 24, 0xFFFF0000u, 16, 2}, {"24", 16, 0x7FC00000u, 7, 4}, {"25", 16, 0x7FC00000u, 0, 4},
      {"32", 16, 0x7FC00000u, 0, 4},  {nullptr, 16, 0xFFFF0000u, 16, 2},
      {nullptr, 24, 0x7FC00000u, 7, 4}, {nullptr, 32, 0x7FC00000u, 0, 4},
  };
  const char *saved = getenv("GLFORCEZBITS");
  std::string savedValue = saved ? saved : "";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.forced ? c.forced : "unset") + " over " + std::to_string(c.visualBits));
    if (c.forced)
      setenv("GLFORCEZBITS", c.forced, 1);
    else
      unsetenv("GLFORCEZBITS");
    DepthRaster r(__glInitBuffer);
    r.gc->visual.depthBits = c.visualBits;
    BufferObject &d = r.depth();
    __glInitDepthBuffer(&d, r.gc);
    EXPECT_EQ(d.depthScale, c.scale);
    EXPECT_EQ(d.depthShift, c.shift);
    // The surface, sized from the pixel format, takes the chosen format's words.
    d.attach(&d, &r.set.surfaces[SURFACE_DEPTH], r.gc);
    d.resize(&d, 64, 64, BUFFER_DEPTH);
    EXPECT_EQ(d.bytesPerPixel, c.bytes);
    EXPECT_EQ(r.set.surfaces[SURFACE_DEPTH].bytesPerPixel, c.bytes);
    EXPECT_GE(d.strideBytes, 64 * c.bytes);
    EXPECT_EQ(d.bits > 16, c.bytes == 4);
    // A full clear fills every word of the last row without reaching past it.
    r.clearDepth();
    EXPECT_EQ(r.readDepth(63, 63), 1.0);
    EXPECT_TRUE(r.testPixel(63, 63, 0.5));
    EXPECT_NEAR(r.readDepth(63, 63), 0.5, 1e-4);
  }
  if (saved)
    setenv("GLFORCEZBITS", savedValue.c_str(), 1);
  else
    unsetenv("GLFORCEZBITS");
}

TEST(DepthBuffer, ResizePadsRowsToSixteenBytes) {
  struct Case {
    DepthInit init;
    GLint width, padded;
  };
  const Case cases[] = {{__glInitDepth16, 100, 104}, {__glInitDepth16, 8, 8}, {__glInitDepth24, 100, 100},
                        {__glInitDepth32, 101, 104}};
  for (const Case &c : cases) {
    DepthRaster r(c.init);
    BufferObject &d = r.depth();
    d.needsFullClear = 0;
    ASSERT_NE(d.resize(&d, c.width, 10, BUFFER_DEPTH), 0);
    EXPECT_EQ(d.width, c.padded) << c.width;
    EXPECT_EQ(d.needsFullClear, 1);
    // A refused update fails and leaves the clear as it was.
    r.controls[SURFACE_DEPTH].updateResult = 0;
    d.needsFullClear = 0;
    EXPECT_EQ(d.resize(&d, c.width + 1, 10, BUFFER_DEPTH), 0);
    EXPECT_EQ(d.needsFullClear, 0);
  }
}

// Stored depths compared with a fragment below, equal to and above them, by every function, with
// and without writes, through the per-pixel procedures and the span compares.
TEST(DepthBuffer, EveryFunctionComparesAndStoresByTheWriteMask) {
  struct Case {
    GLenum func;
    bool below, equal, above;  // passes when the fragment is nearer, equal, farther
  };
  const Case cases[] = {
      {GL_NEVER, false, false, false},  {GL_LESS, true, false, false},
      {GL_EQUAL, false, true, false},   {GL_LEQUAL, true, true, false},
      {GL_GREATER, false, false, true}, {GL_NOTEQUAL, true, false, true},
      {GL_GEQUAL, false, true, true},   {GL_ALWAYS, true, true, true},
  };
  for (const DepthFormat &format : kDepthFormats) {
    for (const Case &c : cases) {
      for (bool writes : {true, false}) {
        SCOPED_TRACE(std::string(format.name) + " function " + std::to_string(c.func - GL_NEVER) +
                     (writes ? " with writes" : " without writes"));
        DepthRaster r(format.init);
        r.clearDepth();
        ASSERT_TRUE(r.testPixel(5, 5, 0.5));  // GL_LESS with writes: the stored depth is 0.5
        const GLdouble stored = r.readDepth(5, 5);
        r.gc->depthState.func = c.func;
        r.gc->depthState.writeEnable = writes ? GL_TRUE : GL_FALSE;
        const GLint index = __glPickDepthProcs(r.gc);
        EXPECT_EQ(r.depth().depthTestPixel, DepthTestPixelTable[index]);
        EXPECT_EQ(r.gc->procs.depthTestSpan, FragmentProcTable.depthCompare[index]);

        const struct {
          GLdouble d;
          bool pass;
        } probes[] = {{0.25, c.below}, {0.5, c.equal}, {0.75, c.above}};
        for (const auto &p : probes) {
          // Per pixel.
          EXPECT_EQ(r.testPixel(5, 5, p.d) != 0, p.pass) << p.d;
          EXPECT_NEAR(r.readDepth(5, 5), p.pass && writes ? p.d : stored, 1e-4) << p.d;
          r.gc->depthState.func = GL_ALWAYS;
          r.gc->depthState.writeEnable = GL_TRUE;
          r.validateDepth();
          r.testPixel(5, 5, 0.5);
          r.gc->depthState.func = c.func;
          r.gc->depthState.writeEnable = writes ? GL_TRUE : GL_FALSE;
          r.validateDepth();

          // The span compare, given the stored-unit value the span stage computes.
          BufferObject &d = r.depth();
          GLubyte *word = d.base + 6 * d.strideBytes + 5 * d.bytesPerPixel;
          memcpy(word, d.base + 5 * d.strideBytes + 5 * d.bytesPerPixel, (size_t)d.bytesPerPixel);
          const GLuint v = (r.depthUnits(p.d) >> d.depthShift) + d.epochBase;
          EXPECT_EQ(r.gc->procs.depthTestSpan(d.bytesPerPixel == 2 ? (v & 0xFFFF) : v, word) != 0,
                    p.pass)
              << p.d;
          EXPECT_NEAR(r.readDepth(5, 6), p.pass && writes ? p.d : stored, 1e-4) << p.d;
        }
      }
    }
  }
}

// The application changes the function or the clear depth between the 24-bit buffer's direction
// flips: each change holds from the next command on, as it does for the other formats.
TEST(DepthBuffer, FunctionAndClearDepthChangesTakeEffectAtOnce) {
  const PhaseCase cases[] = {{&kDepthFormats[0], 1}, {&kDepthFormats[1], 1},  {&kDepthFormats[1], 2},
                             {&kDepthFormats[1], 100}, {&kDepthFormats[1], 130},
                             {&kDepthFormats[1], 200}, {&kDepthFormats[2], 1}};
  for (const PhaseCase &c : cases) {
    SCOPED_TRACE(std::string(c.format->name) + " bits after " + std::to_string(c.clearsBefore) +
                 " clears");
    DepthRaster r(c.format->init);
    for (int i = 0; i < c.clearsBefore; i++) r.clearDepth();
    GlDepthState &st = r.gc->depthState;

    // glClearDepth(0.5): the next clear writes 0.5 everywhere.
    st.clear = 0.5;
    r.depth().depthClear(&r.depth());
    EXPECT_NEAR(r.readDepth(0, 0), 0.5, 1e-4);
    EXPECT_NEAR(r.readDepth(63, 40), 0.5, 1e-4);
    r.validateDepth();
    EXPECT_FALSE(r.testPixel(3, 3, 0.6));
    EXPECT_TRUE(r.testPixel(3, 4, 0.4));

    // glDepthFunc(GL_GREATER) without a clear: the comparison turns at once.
    st.func = GL_GREATER;
    r.validateDepth();
    EXPECT_FALSE(r.testPixel(3, 5, 0.4));
    EXPECT_TRUE(r.testPixel(3, 6, 0.6));
    EXPECT_NEAR(r.readDepth(3, 6), 0.6, 1e-4);

    // Clear depth 0 with GL_GREATER, then several clears: every one leaves 0 behind.
    st.clear = 0.0;
    for (int i = 0; i < 3; i++) {
      r.clearDepth();
      EXPECT_EQ(r.readDepth(3, 6), 0.0);
      EXPECT_EQ(r.readDepth(40, 50), 0.0);
      EXPECT_TRUE(r.testPixel(3, 6, 0.3));
      EXPECT_FALSE(r.testPixel(3, 6, 0.2));
    }

    // Back to GL_LESS and clear depth 1.0.
    st.func = GL_LESS;
    st.clear = 1.0;
    for (int i = 0; i < 3; i++) {
      r.clearDepth();
      EXPECT_EQ(r.readDepth(3, 6), 1.0);
      EXPECT_TRUE(r.testPixel(3, 6, 0.9));
      EXPECT_FALSE(r.testPixel(3, 6, 0.95));
    }
  }
}

TEST(DepthBuffer, EpochClearsRewriteEveryRowWithin128Clears) {
  struct Case {
    GLint width, height;
  };
  // Lower than 128 rows (some bands empty, others two rows), narrow and tall, square.
  const Case cases[] = {{64, 40}, {8, 200}, {64, 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    DepthRaster r(__glInitDepth24, c.width, c.height);
    r.clearDepth();  // the first clear is full
    BufferObject &d = r.depth();
    auto word = [&](GLint x, GLint y) {
      GLuint s;
      memcpy(&s, d.base + y * d.strideBytes + x * 4, 4);
      return s;
    };
    const GLuint marker = 0x00123456u;
    for (GLint y = 0; y < c.height; y++)
      for (GLint x = 0; x < c.width; x++) memcpy(d.base + y * d.strideBytes + x * 4, &marker, 4);
    for (int k = 0; k < DEPTH_BAND_COUNT; k++) {
      std::vector<GLuint> before;
      for (GLint y = 0; y < c.height; y++) before.push_back(word(0, y));
      r.clearDepth();
      GLint changed = 0;
      for (GLint y = 0; y < c.height; y++) changed += word(0, y) != before[(size_t)y];
      // One band a clear; the last takes the rows that the truncating division left over.
      EXPECT_LE(changed, c.height / DEPTH_BAND_COUNT + 2 + (k == 0 ? c.height % DEPTH_BAND_COUNT : 0))
          << "clear " << k;
    }
    for (GLint y = 0; y < c.height; y++)
      for (GLint x = 0; x < c.width; x++) ASSERT_NE(word(x, y), marker) << x << "," << y;
  }
}

TEST(DepthBuffer, ClearsThatWriteNothingOrEverything) {
  for (const DepthFormat &format : kDepthFormats) {
    SCOPED_TRACE(format.name);
    DepthRaster r(format.init);
    r.clearDepth();
    ASSERT_TRUE(r.testPixel(7, 7, 0.25));

    // glDepthMask(GL_FALSE): the clear leaves the buffer untouched.
    r.gc->depthState.writeEnable = GL_FALSE;
    r.clearDepth();
    EXPECT_NEAR(r.readDepth(7, 7), 0.25, 1e-4);

    // An empty clip box clears nothing.
    r.gc->depthState.writeEnable = GL_TRUE;
    GLint *box = r.gc->transform.clipBox;
    const GLint saved = box[2];
    box[2] = box[0];
    r.clearDepth();
    EXPECT_NEAR(r.readDepth(7, 7), 0.25, 1e-4);
    box[2] = saved;

    // A refused lock leaves every word as it was.
    DrawableSurface &surface = r.set.surfaces[SURFACE_DEPTH];
    surface.lock = memLock;
    surface.unlock = memUnlock;
    r.controls[SURFACE_DEPTH].refuseLock = true;
    for (int i = 0; i < 2; i++) {
      r.depth().needsFullClear = (GLubyte)i;
      const GLuint epoch = r.depth().epochBase;
      r.clearDepth();
      EXPECT_NEAR(r.readDepth(7, 7), 0.25, 1e-4);
      EXPECT_EQ(r.depth().epochBase, epoch);
      EXPECT_EQ(surface.lockCount, 0);
    }
    r.controls[SURFACE_DEPTH].refuseLock = false;
    r.clearDepth();
    EXPECT_EQ(r.readDepth(7, 7), 1.0);
    EXPECT_EQ(surface.lockCount, 0);

    // With clear depth 0.5 every clear of the 24-bit buffer is a full one.
    r.gc->depthState.clear = 0.5;
    for (int i = 0; i < 3; i++) {
      r.clearDepth();
      for (GLint y = 0; y < 64; y += 9) EXPECT_NEAR(r.readDepth(7, y), 0.5, 1e-4);
      ASSERT_TRUE(r.testPixel(7, 7, 0.25));
    }
  }
}

TEST(DepthBuffer, AScissoredClearKeepsTheDepthOutsideItsBox) {
  for (const DepthFormat &format : kDepthFormats) {
    for (int clearsBefore : {1, 2, 140}) {
      SCOPED_TRACE(std::string(format.name) + " after " + std::to_string(clearsBefore));
      DepthRaster r(format.init);
      for (int i = 0; i < clearsBefore; i++) r.clearDepth();
      ASSERT_TRUE(r.testPixel(2, 2, 0.3));
      ASSERT_TRUE(r.testPixel(40, 40, 0.3));
      GLint *box = r.gc->transform.clipBox;
      box[0] = kBias + 32;
      box[1] = kBias + 32;
      for (int i = 0; i < 3; i++) {
        r.clearDepth();
        EXPECT_NEAR(r.readDepth(2, 2), 0.3, 1e-4);
        EXPECT_EQ(r.readDepth(40, 40), 1.0);
        EXPECT_FALSE(r.testPixel(2, 2, 0.4));
      }
    }
  }
}

TEST(DepthBuffer, ReattachingContinuesTheEpochSequence) {
  DepthRaster r(__glInitDepth24);
  for (int i = 0; i < 5; i++) r.clearDepth();
  ASSERT_TRUE(r.testPixel(9, 9, 0.4));
  BufferObject &d = r.depth();
  const GLuint epoch = d.epochBase;
  const GLint step = d.epochStep;
  const GLubyte inverted = d.depthInverted;
  d.detach(&d, r.gc);

  // Another context's depth buffer on the same window starts from the saved state.
  __glInitDepth24(&d, r.gc);
  d.attach(&d, &r.set.surfaces[SURFACE_DEPTH], r.gc);
  EXPECT_EQ(d.epochBase, epoch);
  EXPECT_EQ(d.epochStep, step);
  EXPECT_EQ(d.depthInverted, inverted);
  __glApplyDepthRange(r.gc);
  r.validateDepth();
  EXPECT_NEAR(r.readDepth(9, 9), 0.4, 1e-4);
  EXPECT_EQ(r.readDepth(10, 9), 1.0);
  r.clearDepth();
  EXPECT_EQ(d.epochBase, epoch + (GLuint)step);
  EXPECT_EQ(r.readDepth(9, 9), 1.0);
}

// Moving the words of the clip box into another epoch keeps what every word compares as.
TEST(DepthBuffer, RebaseKeepsEveryDepthInTheNewEpoch) {
  for (int clearsBefore : {3, 140}) {  // decreasing, then increasing with mirrored depths
    SCOPED_TRACE(clearsBefore);
    DepthRaster r(__glInitDepth24);
    for (int i = 0; i < clearsBefore; i++) r.clearDepth();
    ASSERT_TRUE(r.testPixel(3, 3, 0.4));
    BufferObject &d = r.depth();
    const bool decreasing = (GLuint)d.epochStep == 0xFF000000u;
    const GLuint e = decreasing ? 0x40000000u : 0xC0000000u;
    d.depthRebase(r.gc, &d, e);
    EXPECT_EQ(d.epochBase, e);
    for (GLint y = 0; y < r.height; y++) {
      for (GLint x = 0; x < r.width; x++) {
        GLuint s;
        memcpy(&s, d.base + y * d.strideBytes + x * 4, 4);
        ASSERT_EQ(s & 0xFF000000u, e) << x << "," << y;
      }
    }
    EXPECT_NEAR(r.readDepth(3, 3), 0.4, 1e-4);
    EXPECT_EQ(r.readDepth(20, 30), 1.0);
    EXPECT_FALSE(r.testPixel(3, 3, 0.5));
    EXPECT_TRUE(r.testPixel(20, 30, 0.99));
  }
}

}  // namespace
