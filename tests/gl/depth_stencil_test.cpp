// Depth and stencil as an application sees them: through opengl32 into a window of the emulated
// display, in each depth format the client driver can be asked for.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gl/window_size.h"
#include "gl/current_context.h"
#include "offgrid_shapes.h"
#include "opengl32/front.h"

namespace {

constexpr uint16_t kWhite = 0x7FFF, kBlack = 0;

// GLFORCEZBITS for the lifetime of one window (the format is chosen when its context is first
// made current); the previous setting comes back afterwards.
struct ForcedDepthBits {
  std::string saved;
  bool wasSet;
  explicit ForcedDepthBits(const char *bits) {
    const char *old = getenv("GLFORCEZBITS");
    wasSet = old != nullptr;
    if (old) saved = old;
    if (bits)
      setenv("GLFORCEZBITS", bits, 1);
    else
      unsetenv("GLFORCEZBITS");
  }
  ~ForcedDepthBits() {
    if (wasSet)
      setenv("GLFORCEZBITS", saved.c_str(), 1);
    else
      unsetenv("GLFORCEZBITS");
  }
};

void pixelProjection() {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glShadeModel(GL_FLAT);
}

// A rectangle from (x0, y0) to (x1, y1) whose z runs from zLeft to zRight; drawn in the current
// colour, white by default.
void rectangle(float x0, float y0, float x1, float y1, float zLeft, float zRight) {
  glBegin(GL_TRIANGLES);
  glVertex3f(x0, y0, zLeft);
  glVertex3f(x1, y0, zRight);
  glVertex3f(x1, y1, zRight);
  glVertex3f(x0, y0, zLeft);
  glVertex3f(x1, y1, zRight);
  glVertex3f(x0, y1, zLeft);
  glEnd();
}

void quad(float zLeft, float zRight) { rectangle(0, 0, kSize, kSize, zLeft, zRight); }

// White over the whole window where the stencil holds `value`, without the depth test.
void showStencil(GLint value) {
  glDrawBuffer(GL_FRONT);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, value, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  quad(0, 0);
}

std::vector<uint16_t> readFront(const KvglWindow &w) {
  std::vector<uint16_t> pixels(kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  return pixels;
}

// Two quads cross at the middle column: A is far at the left and near at the right, B the other
// way round. Each leaves its mark in the stencil where it wins the depth test (no colour is
// written: draw buffer GL_NONE), then the marks of B are shown in white.
TEST(DepthThroughOpengl32, CrossingQuadsInEveryFormatAcrossManyClears) {
  struct Case {
    const char *forced;
    int frames;
  };
  const Case cases[] = {{nullptr, 3}, {"24", 300}, {"32", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.forced ? c.forced : "unset");
    ForcedDepthBits bits(c.forced);
    KvglWindow w;
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    pixelProjection();
    for (int frame = 0; frame < c.frames; frame++) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      glDrawBuffer(GL_NONE);
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_STENCIL_TEST);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      // The order alternates, so that only a cleared buffer gives the same picture every time.
      const bool aFirst = frame % 2 == 0;
      for (int k = 0; k < 2; k++) {
        if ((k == 0) == aFirst) {
          glStencilFunc(GL_ALWAYS, 1, 0xFF);
          quad(-0.5f, 0.5f);
        } else {
          glStencilFunc(GL_ALWAYS, 2, 0xFF);
          quad(0.5f, -0.5f);
        }
      }
      showStencil(2);
      if (frame > 2 && frame % 37 != 0 && frame != c.frames - 1) continue;
      SCOPED_TRACE("frame " + std::to_string(frame));
      const std::vector<uint16_t> px = readFront(w);
      for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
          if (x >= 30 && x <= 33) continue;  // the crossing
          ASSERT_EQ(px[y * kSize + x], x < 30 ? kWhite : kBlack) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    KvglDestroyWindow(&w);
  }
}

TEST(StencilThroughOpengl32, AMaskDrawnFirstLimitsTheNextDrawing) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  pixelProjection();
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  // The mask: stencil 1 in a square at the lower left, no colour.
  glDrawBuffer(GL_NONE);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  rectangle(0, 0, 32, 32, 0, 0);
  // Every pixel outside it.
  showStencil(0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  const std::vector<uint16_t> px = readFront(w);  // rows from the top
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      const bool inMask = x < 32 && (kSize - 1 - y) < 32;
      ASSERT_EQ(px[y * kSize + x], inMask ? kBlack : kWhite) << x << "," << y;
    }
  }
  KvglDestroyWindow(&w);
}

// Depth is stored as its nearest 16-bit value, k standing for k / 65535: by the clear, by a quad
// on the fast path and by one under the stencil test (the general span path). Object z is
// 1 - 2 x depth.
TEST(DepthThroughOpengl32, StoredDepthIsTheNearestValue) {
  const struct {
    double depth;
    GLushort stored;
  } cases[] = {
      {0.125, 8192},   // 8191.875
      {0.25, 16384},   // 16383.75
      {0.5, 32768},    // 32767.5, half-way: up
      {0.75, 49151},   // 49151.25
      {1.0, 65535},
  };
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  pixelProjection();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.depth);
    for (int way = 0; way < 3; way++) {
      glClearDepth(way == 0 ? c.depth : 0.0);
      glClear(GL_DEPTH_BUFFER_BIT);
      way == 2 ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
      const float z = (float)(1.0 - 2.0 * c.depth);
      if (way != 0) quad(z, z);
      GLushort stored = 0;
      glReadPixels(20, 20, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, &stored);
      EXPECT_EQ(stored, c.stored) << (way == 0 ? "clear" : way == 1 ? "quad" : "quad under the stencil test");
    }
  }
  glDisable(GL_STENCIL_TEST);
  KvglDestroyWindow(&w);
}

enum DepthPath { FIXED, GENERATED, STENCIL, GENERAL };

// Which path filled a pass's triangles, by the counts of the paths that fill triangles.
const char *DrewBy(const GLuint *drew) {
  const bool generated = drew[TRIANGLES_BY_GENERATED] != 0, stages = drew[TRIANGLES_BY_STAGE_WALK] != 0;
  const bool fixed = drew[TRIANGLES_BY_FIXED] != 0, general = drew[TRIANGLES_BY_GENERAL] != 0;
  if (fixed && !generated && !general) return "fixed rasterizer";
  if (general && !generated && !fixed) return "general span path";
  if (generated && !fixed && !general) return stages ? "generated set-up, span stages" : "generated routine";
  return "more than one path";
}

// The path each setting gives: the generated routines (i386 only) take no polygon offset, which the
// fixed rasterizer draws for them; under the stencil test the generated set-up hands its spans to
// the span stages, where there are generated routines.
const char *Drawer(int path, bool offset) {
#if defined(__i386__)
  const bool generatedRoutines = true;
#else
  const bool generatedRoutines = false;
#endif
  switch (path) {
    case GENERAL:
      return "general span path";
    case GENERATED:
      return offset ? "fixed rasterizer" : "generated routine";
    case STENCIL:
      return offset || !generatedRoutines ? "fixed rasterizer" : "generated set-up, span stages";
    default:
      return "fixed rasterizer";
  }
}

// A second pass under GL_EQUAL finds the depth of the first wherever it is drawn, whichever
// software path drew each pass: the fixed triangle rasterizer, the generated triangle routine (the
// i386 build's fast path, which "__GL_DISABLE_OG_TRIANGLE" turns off), the stencil test, which takes
// the fast triangles through the span chain, and "__GL_DISABLE_FAST_SPANS", which takes them to the
// general span path. Every shape is drawn with its corners on the 1/16 grid, half-way between two
// of its points, off it and half a pixel off, moved up and down. Each pass is held to the path that
// drew it, by the driver's counts of the paths that fill triangles.
TEST(DepthThroughOpengl32, EqualSecondPassFindsTheFirstPassDepth) {
  enum Shape { WINDOW_QUAD, SLOPED_QUAD, SLOPED_TRIANGLE, PERSPECTIVE_QUAD, OFFSET_TRIANGLE };
  const struct {
    Shape shape;
    const char *name;
  } shapes[] = {{WINDOW_QUAD, "quad over the window"},
                {SLOPED_QUAD, "quad sloped both ways"},
                {SLOPED_TRIANGLE, "sloped triangle"},
                {PERSPECTIVE_QUAD, "perspective quad"},
                {OFFSET_TRIANGLE, "sloped triangle with polygon offset"}};
  // Corners on the grid, half-way between two of its points, off it and half a pixel off.
  const float offsets[] = {0, 1.0f / 32, 0.3f, 0.5f};
  const char *const names[] = {"fixed rasterizer", "generated routine", "stencil test", "general span path"};
#if defined(__i386__)
  const DepthPath paths[] = {FIXED, GENERATED, STENCIL, GENERAL};
#else
  const DepthPath paths[] = {FIXED, STENCIL, GENERAL};  // generated routines run only in the i386 build
#endif
  // Window corners (x, y, window depth); the perspective quad puts them at eye depths 1, 2, 4 and 3.
  const float quadCorners[4][3] = {{5, 7, 0.1f}, {58, 4, 0.45f}, {61, 59, 0.8f}, {9, 55, 0.6f}};
  const float eyeDepth[4] = {1, 2, 4, 3};
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  pixelProjection();
  glDisable(GL_DITHER);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glPolygonOffset(1, 1);
  for (const auto &shape : shapes)
    for (int up : {1, -1})
      for (float offset : offsets)
        for (DepthPath first : paths)
          for (DepthPath second : paths) {
            if (first == second || (up < 0 && offset == 0)) continue;
            SCOPED_TRACE(testing::Message() << shape.name << ", corners moved by " << offset << " right and "
                                            << up * offset << " up: " << names[first] << ", then " << names[second]);
            const float dx = offset, dy = (float)up * offset;
            auto windowCorners = [&](GLenum primitive, const float (*c)[3], int n) {
              glBegin(primitive);
              for (int i = 0; i < n; i++) glVertex3f(c[i][0] + dx, c[i][1] + dy, 1 - 2 * c[i][2]);
              glEnd();
            };
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            shape.shape == OFFSET_TRIANGLE ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
            for (int pass = 0; pass < 2; pass++) {
              const DepthPath path = pass == 0 ? first : second;
              path == GENERAL ? setenv("__GL_DISABLE_FAST_SPANS", "1", 1) : unsetenv("__GL_DISABLE_FAST_SPANS");
              path == FIXED ? setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1) : unsetenv("__GL_DISABLE_OG_TRIANGLE");
              path == STENCIL ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
              glDepthFunc(pass == 0 ? GL_LESS : GL_EQUAL);  // validates again, reading the variables
              glColor3f(pass == 0 ? 0.0f : 1.0f, pass == 0 ? 1.0f : 0.0f, 0.0f);
              GLuint before[TRIANGLES_BY_COUNT];
              memcpy(before, CurrentGlContext()->span.trianglesBy, sizeof before);
              switch (shape.shape) {
                case WINDOW_QUAD:
                  rectangle(dx, dy, kSize + dx, kSize + dy, -0.5f, 0.5f);
                  break;
                case SLOPED_QUAD:
                  windowCorners(GL_QUADS, quadCorners, 4);
                  break;
                case SLOPED_TRIANGLE:
                case OFFSET_TRIANGLE:
                  windowCorners(GL_TRIANGLES, kSlopedTriangle, 3);
                  break;
                case PERSPECTIVE_QUAD:
                  DrawInPerspective(GL_QUADS, quadCorners, eyeDepth, 4, dx, dy, kSize);
                  pixelProjection();
                  break;
              }
              GLuint drew[TRIANGLES_BY_COUNT];
              const GLuint *after = CurrentGlContext()->span.trianglesBy;
              for (int k = 0; k < TRIANGLES_BY_COUNT; k++) drew[k] = after[k] - before[k];
              EXPECT_STREQ(DrewBy(drew), Drawer(path, shape.shape == OFFSET_TRIANGLE)) << "pass " << pass;
            }
            unsetenv("__GL_DISABLE_FAST_SPANS");
            unsetenv("__GL_DISABLE_OG_TRIANGLE");
            glDisable(GL_STENCIL_TEST);
            // The first pass left green where it drew; the second turns red where it finds its depth.
            int reached = 0, missed = 0;
            for (uint16_t p : readFront(w)) {
              reached += p == 0x7C00 || p == 0x03E0;
              missed += p == 0x03E0;
            }
            EXPECT_GT(reached, 0);
            EXPECT_EQ(missed, 0) << "of " << reached;
          }
  glDisable(GL_POLYGON_OFFSET_FILL);
  glColor3f(1, 1, 1);
  KvglDestroyWindow(&w);
}

// Every depth format, the 24-bit one cleared under GL_LESS and under GL_ALWAYS, which leave its
// epochs running in opposite directions (one of them storing depths mirrored).
const struct {
  const char *name, *bits;
  GLenum clearedUnder;
  double r, step;  // the polygon offset's unit and the largest error allowed, in window depth
} kOffsetFormats[] = {
    // One step of the buffer; the wider formats hold depths more finely than the single-precision
    // window depths that reach them, whose two roundings below 1.0 stay within 2^-23.
    {"16 bits", "16", GL_LESS, 256.0 / 65535, 1.0 / 65535},
    {"24 bits cleared under GL_LESS", "24", GL_LESS, 1 / 127.75, 0x1p-23},
    {"24 bits cleared under GL_ALWAYS", "24", GL_ALWAYS, 1 / 127.75, 0x1p-23},
    {"32 bits", "32", GL_LESS, 1 / 127.75, 0x1p-23},
};

// Polygon offsets large enough to move a sloped quad partly or wholly past an end of the depth
// range, in every depth format (the 24-bit one cleared under GL_LESS and under GL_ALWAYS, which
// leave its epochs running in opposite directions, one of them storing depths mirrored), on both
// software span paths and in the antialiased fill: each pixel stores its depth plus the offset,
// held to the range, as GL has it (OpenGL 1.1, 3.5.5), and the same quad drawn again without
// offset under GL_LESS passes exactly where that held depth lies behind its own (a depth held to
// an end of the range reads back as exactly 0.0 or 1.0). Antialiased, the
// pixels that the quad's diagonal crosses take a fragment of each triangle with the depth of its
// covered part; the others, wholly inside one triangle, are checked. The offset is o = factor x m + units x r:
// m the larger depth slope, here |right - left| / width per pixel; r this driver's unit, 2^24 of
// the 32-bit fragment depth: 256 steps of 65535 at 16 bits, 1 / 127.75 of the range at 24 and 32.
TEST(DepthThroughOpengl32, OffsetDepthIsHeldToTheRangeAtEveryPixel) {
  const auto &formats = kOffsetFormats;
  const struct {
    const char *name;
    int width;           // pixels; the quad is as high as the window
    double left, right;  // window depth at the quad's left and right edges
    float factor, units;
  } cases[] = {
      {"past the far end on the right", 64, 0.1, 0.5, 96, 0},   // o = 0.6
      {"past the far end throughout", 64, 0.3, 0.5, 400, 0},    // o = 1.25
      {"past the near end throughout", 64, 0.3, 0.5, -400, 0},  // o = -1.25
      {"past the near end on the left", 64, 0.5, 0.9, -96, 0},  // o = -0.6
      {"2 px, factor 1.5", 2, 0, 1, 1.5f, 0},                   // o = 0.75: 0.75 goes to 1.5
      {"3 px, factor 2", 3, 0, 1, 2, 0},                        // o = 0.67: 0.83 goes to 1.5
      {"4 px, factor 0.5", 4, 0, 1, 0.5f, 0},                   // o = 0.125: 0.875 goes to 1.0
      {"64 px, units 200", 64, 0, 1, 0, 200},                   // o = 0.78 at 16 bits, 1.57 at 24 and 32
      {"2 px, factor -1.5", 2, 0, 1, -1.5f, 0},                 // 0.25 goes to -0.5
      {"3 px, factor -2", 3, 1, 0, -2, 0},                      // 0.17 goes to -0.5
      {"64 px, factor -48", 64, 0, 1, -48, 0},                  // o = -0.75
      {"11 px, factor 60, units -2000", 11, 0, 1, 60, -2000},   // o = 5.45 - 15.7 (7.8 at 16 bits)
  };
  const struct {
    const char *name;
    bool general, smooth;
  } paths[] = {{"fast span path", false, false},
               {"general span path", true, false},
               {"antialiased fill", false, true}};
  constexpr uint16_t kRed = 0x7C00, kGreen = 0x03E0;
  for (const auto &f : formats) {
    SCOPED_TRACE(f.name);
    ForcedDepthBits bits(f.bits);
    KvglWindow w;
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    pixelProjection();
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    for (const auto &path : paths) {
      SCOPED_TRACE(path.name);
      path.general ? setenv("__GL_DISABLE_FAST_SPANS", "1", 1) : unsetenv("__GL_DISABLE_FAST_SPANS");
      path.smooth ? glEnable(GL_POLYGON_SMOOTH) : glDisable(GL_POLYGON_SMOOTH);
      for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        glDepthFunc(f.clearedUnder);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthFunc(GL_ALWAYS);  // validates again, reading the variable
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(c.factor, c.units);
        glColor3f(1, 0, 0);
        rectangle(0, 0, (float)c.width, kSize, (float)(1.0 - 2.0 * c.left), (float)(1.0 - 2.0 * c.right));
        std::vector<GLfloat> stored((size_t)kSize * kSize);
        glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, stored.data());
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDepthFunc(GL_LESS);
        glColor3f(0, 1, 0);
        rectangle(0, 0, (float)c.width, kSize, (float)(1.0 - 2.0 * c.left), (float)(1.0 - 2.0 * c.right));
        const std::vector<uint16_t> colour = readFront(w);  // rows from the top
        const double o = c.factor * fabs(c.right - c.left) / c.width + c.units * f.r;
        int wrong = 0, drawn = 0, checked = 0;
        for (int y = 0; y < kSize; y++)
          for (int x = 0; x < c.width; x++) {
            // The diagonal from (0, 0) to (width, kSize) enters the pixel's square.
            if (path.smooth && x * kSize < (y + 1) * c.width && (x + 1) * kSize > y * c.width) continue;
            checked++;
            const double d = c.left + (c.right - c.left) * (x + 0.5) / c.width;
            const double held = d + o < 0 ? 0 : d + o > 1 ? 1 : d + o;
            const GLfloat s = stored[(size_t)y * kSize + x];
            // Held to an end of the range, the depth is that end exactly.
            const double allowed = held == 0 || held == 1 ? 0 : f.step;
            if (fabs(s - held) > allowed && wrong++ < 4)
              ADD_FAILURE() << "(" << x << ", " << y << "): stores " << s << ", not " << held;
            const uint16_t p = colour[(size_t)(kSize - 1 - y) * kSize + x];
            drawn += p == kRed || p == kGreen;
            if (p != (d < held ? kGreen : kRed) && wrong++ < 4)
              ADD_FAILURE() << "(" << x << ", " << y << "): the second pass " << (p == kGreen ? "passes" : "fails")
                            << " at " << d << " against " << held;
          }
        EXPECT_EQ(drawn, checked);
        EXPECT_GE(checked, kSize * c.width / 2);
        EXPECT_EQ(wrong, 0);
      }
    }
    unsetenv("__GL_DISABLE_FAST_SPANS");
    glDisable(GL_POLYGON_SMOOTH);
    glColor3f(1, 1, 1);
    KvglDestroyWindow(&w);
  }
}

// The outline and the corners of a quad with the polygon offset of the line and point modes, at
// mid-range and at either end of the depth range, in every depth format and either direction of
// the 24-bit epochs (cleared under GL_LESS or under GL_ALWAYS), whether or not it stores depths
// mirrored. Drawn under GL_ALWAYS each outline pixel stores the quad's depth plus the offset
// o = factor x m + units x r held to the range (exactly 0 or 1 at the ends), the sum limited once
// as the fill path has it, so a factor and units of opposite signs end where their sum points;
// drawn under GL_LESS over a face at the quad's depth (the cleared 1.0 where that is the
// quad's), it shows exactly where that held depth lies nearer.
TEST(DepthThroughOpengl32, OutlineOffsetMovesTowardTheViewerOrAway) {
  const auto &formats = kOffsetFormats;
  const struct {
    GLenum mode, offset;
  } outlines[] = {{GL_LINE, GL_POLYGON_OFFSET_LINE}, {GL_POINT, GL_POLYGON_OFFSET_POINT}};
  constexpr float kLeft = 8, kRight = 56;
  const struct {
    double left, right;  // window depth at the quad's left and right edges
    float factor, units;
  } cases[] = {{0.5, 0.5, 0, -4}, {0.5, 0.5, 0, 4}, {0, 0, 0, -4}, {0, 0, 0, 4}, {1, 1, 0, -4}, {1, 1, 0, 4},
               // m = 1 / 96: o = 8.3 - 31.3 (15.7 at 16 bits), and the reverse; held to an end.
               {0.25, 0.75, 800, -4000}, {0.75, 0.25, -800, 4000}};
  constexpr uint16_t kGreen = 0x03E0;
  for (const auto &f : formats) {
    SCOPED_TRACE(f.name);
    ForcedDepthBits bits(f.bits);
    KvglWindow w;
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    pixelProjection();
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glPointSize(3);
    for (bool general : {false, true})
    for (const auto &o : outlines)
      for (const auto &c : cases) {
        general ? setenv("__GL_DISABLE_FAST_SPANS", "1", 1) : unsetenv("__GL_DISABLE_FAST_SPANS");
        SCOPED_TRACE(testing::Message() << (general ? "general" : "fast") << " span path, "
                                        << (o.mode == GL_LINE ? "lines" : "points") << " at depth " << c.left
                                        << ".." << c.right << ", factor " << c.factor << ", units " << c.units);
        // Window depth at x, on the quad's plane, and the offset depth held to the range.
        const auto depthAt = [&](double x) { return c.left + (c.right - c.left) * (x - kLeft) / (kRight - kLeft); };
        const double offset = c.factor * fabs(c.right - c.left) / (kRight - kLeft) + c.units * f.r;
        const auto heldAt = [&](double x) {
          const double sum = depthAt(x) + offset;
          return sum < 0 ? 0 : sum > 1 ? 1 : sum;
        };
        const auto z = [](double depth) { return (float)(1.0 - 2.0 * depth); };
        const auto outline = [&] {
          glPolygonMode(GL_FRONT_AND_BACK, o.mode);
          glEnable(o.offset);
          glPolygonOffset(c.factor, c.units);
          glColor3f(0, 1, 0);
          rectangle(kLeft, kLeft, kRight, kRight, z(c.left), z(c.right));
          glDisable(o.offset);
          glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        };
        const int least = o.mode == GL_LINE ? 4 * 40 : 4 * 4;

        glDepthFunc(f.clearedUnder);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthFunc(GL_ALWAYS);
        outline();
        std::vector<GLfloat> stored((size_t)kSize * kSize);
        glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, stored.data());
        const std::vector<uint16_t> drawn = readFront(w);  // rows from the top
        int green = 0, wrong = 0;
        for (int y = 0; y < kSize; y++)
          for (int x = 0; x < kSize; x++) {
            if (drawn[(size_t)(kSize - 1 - y) * kSize + x] != kGreen) continue;
            green++;
            const GLfloat s = stored[(size_t)y * kSize + x];
            // The ends of the range are held exactly; the sloped rows' offsets reach past them.
            const double held = heldAt(x + 0.5);
            const double allowed = held == 0 || held == 1 ? 0 : f.step;
            if (fabs(s - held) > allowed && wrong++ < 4)
              ADD_FAILURE() << "(" << x << ", " << y << "): stores " << s << ", not " << held;
          }
        EXPECT_GT(green, least);
        EXPECT_EQ(wrong, 0);

        glDepthFunc(f.clearedUnder);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthFunc(GL_LESS);
        glColor3f(1, 0, 0);
        rectangle(0, 0, kSize, kSize, z(depthAt(0)), z(depthAt(kSize)));
        outline();
        green = 0;
        for (uint16_t p : readFront(w)) green += p == kGreen;
        const double middle = (kLeft + kRight) / 2;
        if (heldAt(middle) < depthAt(middle))
          EXPECT_GT(green, least);
        else
          EXPECT_EQ(green, 0);
      }
    unsetenv("__GL_DISABLE_FAST_SPANS");
    glPointSize(1);
    glColor3f(1, 1, 1);
    KvglDestroyWindow(&w);
  }
}

// How the context that is checked comes to its window, with the raster position at window depth
// 0.25 and a cleared depth buffer. The 24-bit buffer's clears under GL_LESS turn the sense its
// words are stored in at the second clear and then every 128th; each way but the first keeps the
// raster position, or the whole context, across such a turn made elsewhere: on the attribute
// stack, in a second context while the window's own clears 130 times, or in a context drawing on
// another window. The checked context is left current on w; `other` and `second` take what a way
// creates besides, for the test to delete.
struct DepthWay {
  const char *name;
  void (*arrive)(const KvglWindow &w, GLenum clearedUnder, HGLRC *other, KvglWindow *second);
};

void clearDepthTimes(GLenum clearedUnder, int times) {
  glDepthFunc(clearedUnder);
  for (int i = 0; i < times; i++) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDepthFunc(GL_LESS);
}

void setRasterQuarter() {
  pixelProjection();
  glRasterPos3f(4, 4, 0.5f);  // window depth 0.25
}

const DepthWay kDepthWays[] = {
    {"one context", [](const KvglWindow &, GLenum under, HGLRC *, KvglWindow *) {
       setRasterQuarter();
       clearDepthTimes(under, 1);
     }},
    {"raster position pushed across the first two clears", [](const KvglWindow &, GLenum under, HGLRC *,
                                                               KvglWindow *) {
       setRasterQuarter();
       glPushAttrib(GL_CURRENT_BIT);
       glRasterPos3f(8, 8, -0.5f);
       clearDepthTimes(under, 2);
       glPopAttrib();
     }},
    {"a second context across 130 clears by the first", [](const KvglWindow &w, GLenum under, HGLRC *other,
                                                           KvglWindow *) {
       clearDepthTimes(under, 2);
       *other = wglCreateContext(w.hdc);
       ASSERT_NE(*other, nullptr);
       ASSERT_TRUE(wglMakeCurrent(w.hdc, *other));
       setRasterQuarter();
       ASSERT_TRUE(wglMakeCurrent(w.hdc, w.hglrc));
       clearDepthTimes(under, 130);
       ASSERT_TRUE(wglMakeCurrent(w.hdc, *other));
     }},
    {"one context moved between windows cleared 130 times and twice",
     [](const KvglWindow &w, GLenum under, HGLRC *, KvglWindow *second) {
       clearDepthTimes(under, 130);
       ASSERT_TRUE(KvglCreateWindow(kSize, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, second));
       ASSERT_TRUE(wglMakeCurrent(second->hdc, w.hglrc));
       clearDepthTimes(under, 2);
       setRasterQuarter();
       ASSERT_TRUE(wglMakeCurrent(w.hdc, w.hglrc));
     }},
};

// The window depths an application sees, in every depth format and either direction of the 24-bit
// epochs (one of them storing depths mirrored), whichever way the context came to its window:
// depth pixels drawn and read back, the depth a colour pixel stores at the raster position, the
// depth test's sense, feedback z, selection's minimum and maximum z and the raster position's z,
// each GL's window depth whatever the buffer stores. Depths on a binary grid map to window depths
// exactly; drawn depth pixels read back within a step of the buffer, the ends exactly.
TEST(DepthThroughOpengl32, WindowDepthsAreGlsInEveryFormat) {
  const GLfloat depths[] = {0.0f, 0.25f, 0.75f, 1.0f};
  for (const auto &f : kOffsetFormats)
    for (const DepthWay &way : kDepthWays) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << way.name);
      ForcedDepthBits bits(f.bits);
      KvglWindow w, second = {};
      HGLRC other = nullptr;
      ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
      way.arrive(w, f.clearedUnder, &other, &second);
      if (testing::Test::HasFatalFailure()) return;

      GLfloat raster[4];
      glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
      EXPECT_EQ(raster[2], 0.25f) << "raster position";

      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      const GLubyte green[3] = {0, 255, 0};
      glDrawPixels(1, 1, GL_RGB, GL_UNSIGNED_BYTE, green);
      GLfloat atRaster = -1;
      glReadPixels(4, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &atRaster);
      EXPECT_NEAR(atRaster, 0.25, f.step) << "a colour pixel at the raster position";
      glDrawPixels(4, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
      GLfloat back[4] = {-1, -1, -1, -1};
      glReadPixels(4, 4, 4, 1, GL_DEPTH_COMPONENT, GL_FLOAT, back);
      for (int i = 0; i < 4; i++) {
        const double allowed = depths[i] == 0 || depths[i] == 1 ? 0 : f.step;
        EXPECT_NEAR(back[i], depths[i], allowed) << "depth pixel " << i;
      }
      // Drawn over the pixel of depth 0.25 under GL_LESS, a point passes at 0.125 and fails at 0.375.
      glDepthFunc(GL_LESS);
      glColor3f(0, 1, 0);
      for (const float z : {0.75f, 0.25f}) {  // window depths 0.125 and 0.375
        glBegin(GL_POINTS);
        glVertex3f(5.5f, 4.5f, z);
        glEnd();
        GLfloat d = -1;
        glReadPixels(5, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        EXPECT_NEAR(d, 0.125, f.step) << "a point at z " << z;
      }
      glDisable(GL_DEPTH_TEST);

      GLfloat feedback[8] = {};
      glFeedbackBuffer(8, GL_3D, feedback);
      glRenderMode(GL_FEEDBACK);
      glBegin(GL_POINTS);
      glVertex3f(10.5f, 10.5f, 0.5f);
      glEnd();
      EXPECT_EQ(glRenderMode(GL_RENDER), 4);
      EXPECT_EQ(feedback[0], (GLfloat)GL_POINT_TOKEN);
      EXPECT_EQ(feedback[3], 0.25f) << "feedback";

      GLuint hits[8] = {};
      glSelectBuffer(8, hits);
      glRenderMode(GL_SELECT);
      glInitNames();
      glPushName(7);
      glBegin(GL_TRIANGLES);  // window depths 0.25, 0.75, 0.5
      glVertex3f(10, 10, 0.5f);
      glVertex3f(20, 10, -0.5f);
      glVertex3f(10, 20, 0);
      glEnd();
      EXPECT_EQ(glRenderMode(GL_RENDER), 1);
      EXPECT_EQ(hits[0], 1u);
      EXPECT_NEAR(hits[1] / 4294967295.0, 0.25, 1e-6) << "selection minimum";
      EXPECT_NEAR(hits[2] / 4294967295.0, 0.75, 1e-6) << "selection maximum";
      EXPECT_EQ(hits[3], 7u);
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      glColor3f(1, 1, 1);
      wglMakeCurrent(w.hdc, w.hglrc);
      if (other) wglDeleteContext(other);
      if (second.hwnd) KvglDestroyWindow(&second);
      KvglDestroyWindow(&w);
    }
}

// A context moved to a second window while current and straight back, with no release, clear or
// drawing between: its first window's depth buffer still reads as cleared, in every format and
// either sense of the 24-bit words. The first thing checked is a GL_LESS quad over the cleared
// buffer (window depth 0.35), which must cover the window and store its depth.
TEST(DepthThroughOpengl32, AContextMovedAwayAndBackFindsItsWindowStillCleared) {
  constexpr uint16_t kGreen = 0x03E0;
  for (const auto &f : kOffsetFormats)
    for (const int clears : {1, 2}) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << clears << " clear(s)");
      ForcedDepthBits bits(f.bits);
      KvglWindow second, w;
      ASSERT_TRUE(KvglCreateWindow(kSize, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &second));
      ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
      pixelProjection();
      glEnable(GL_DEPTH_TEST);
      clearDepthTimes(f.clearedUnder, clears);
      ASSERT_TRUE(wglMakeCurrent(second.hdc, w.hglrc));
      ASSERT_TRUE(wglMakeCurrent(w.hdc, w.hglrc));

      glColor3f(0, 1, 0);
      quad(0.3f, 0.3f);
      int green = 0;
      for (uint16_t p : readFront(w)) green += p == kGreen;
      EXPECT_EQ(green, kSize * kSize);
      GLfloat d = -1;
      glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
      EXPECT_NEAR(d, 0.35, f.step);
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      glColor3f(1, 1, 1);
      KvglDestroyWindow(&w);
      KvglDestroyWindow(&second);
    }
}

// GL_DEPTH_BITS is the size the context stores depths in: GLFORCEZBITS's when set (16, 24 or 32
// by its ranges), the pixel format's 16 otherwise.
TEST(DepthThroughOpengl32, DepthBitsAreTheSizeTheContextStores) {
  const struct {
    const char *forced;
    GLint bits;
    GLuint clearedToAQuarter;  // a clear to 0.25 read back as an unsigned int: GL's conversion of
                               // the stored level, 16384 / 65535 in 16 bits, 0.25 in the others
  } cases[] = {{nullptr, 16, 0x40004000}, {"16", 16, 0x40004000}, {"17", 24, 0x40000000},
               {"24", 24, 0x40000000},   {"25", 32, 0x40000000}, {"32", 32, 0x40000000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.forced ? c.forced : "unset");
    ForcedDepthBits bits(c.forced);
    KvglWindow w;
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    GLint depthBits = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(depthBits, c.bits);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    GLuint word = 0;
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &word);
    EXPECT_EQ(word, c.clearedToAQuarter);
    KvglDestroyWindow(&w);
  }
}

// Depths read back as unsigned ints by GL's conversion, d x (2^32 - 1): the ends are 0 and
// 0xFFFFFFFF in every format, with the transfer's scale and bias (read through floats) or without.
TEST(DepthThroughOpengl32, UnsignedIntDepthIsGlsConversionInEveryFormat) {
  const struct {
    double clear, bias;
    GLuint expected;
  } cases[] = {{0, 0, 0}, {1, 0, 0xFFFFFFFFu}, {0.5, 0.5, 0xFFFFFFFFu}, {1, -1, 0}};
  for (const auto &f : kOffsetFormats) {
    SCOPED_TRACE(f.name);
    ForcedDepthBits bits(f.bits);
    KvglWindow w;
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << "cleared to " << c.clear << ", bias " << c.bias);
      glDepthFunc(f.clearedUnder);
      glClearDepth(c.clear);
      glClear(GL_DEPTH_BUFFER_BIT);
      glPixelTransferf(GL_DEPTH_BIAS, (GLfloat)c.bias);
      GLuint got[3] = {1, 1, 1};
      glReadPixels(20, 30, 3, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, got);
      for (GLuint v : got) EXPECT_EQ(v, c.expected);
      glPixelTransferf(GL_DEPTH_BIAS, 0);
    }
    glClearDepth(1);
    glDepthFunc(GL_LESS);
    KvglDestroyWindow(&w);
  }
}

}  // namespace

namespace {

// Thin triangles whose depth runs across the whole range within a fraction of a pixel, in a 2x2
// window: the per-pixel and per-row depth steps are several times the 32-bit range and wrap, as
// the depth walk intends. With the test passing every fragment, the depth-tested triangle lights
// exactly the pixels it lights without the test.
TEST(DepthThroughOpengl32, SteepDepthInATinyWindowLightsWhatItCovers) {
  struct Triangle {
    float v[3][3];
  };
  const Triangle triangles[] = {
      {{{0.4f, 0.0f, -1.0f}, {0.6f, 0.0f, 1.0f}, {0.4f, 2.0f, -1.0f}}},
      {{{1.6f, 0.0f, -1.0f}, {1.4f, 0.0f, 1.0f}, {1.6f, 2.0f, 1.0f}}},
      {{{0.0f, 0.3f, 1.0f}, {2.0f, 0.6f, -1.0f}, {0.0f, 0.7f, -1.0f}}},
      {{{0.0f, 1.4f, -1.0f}, {2.0f, 1.6f, 1.0f}, {2.0f, 1.45f, -1.0f}}},
      {{{0.1f, 0.1f, -1.0f}, {1.9f, 1.9f, 1.0f}, {0.2f, 0.1f, 1.0f}}},
  };
  KvglWindow w{};
  ASSERT_TRUE(KvglCreateWindow(0, 0, 2, 2, KVGL_SINGLE_BUFFERED, &w));
  glViewport(0, 0, 2, 2);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, 2.0, 0.0, 2.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DITHER);
  glClearColor(0, 0, 0, 0);
  glColor3f(1, 1, 1);
  glDepthFunc(GL_ALWAYS);
  for (const Triangle &t : triangles) {
    SCOPED_TRACE(testing::Message() << t.v[0][0] << "," << t.v[0][1] << " " << t.v[1][0] << "," << t.v[1][1]);
    uint16_t pixels[2][4];
    for (int depth = 0; depth < 2; depth++) {
      if (depth)
        glEnable(GL_DEPTH_TEST);
      else
        glDisable(GL_DEPTH_TEST);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glBegin(GL_TRIANGLES);
      for (const auto &v : t.v) glVertex3fv(v);
      glEnd();
      glFinish();
      ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels[depth], 4));
    }
    int lit = 0;
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(pixels[1][i], pixels[0][i]) << "pixel " << i;
      lit += pixels[0][i] == kWhite;
    }
    EXPECT_GT(lit, 0);
  }
  glDisable(GL_DEPTH_TEST);
  KvglDestroyWindow(&w);
}

}  // namespace
