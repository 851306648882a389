// The line and point writers, read back from the push buffer they write: the quads' corners, the
// state set each kind loads, and the built-in textures of smooth lines and points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "frame/enables.h"
#include "hw/hw_quad.h"
#include "hw_fixture.h"
#include "raster/line_walk.h"
#include "vertex/matrix.h"

namespace {

GLfloat F(GLuint word) {
  GLfloat f;
  memcpy(&f, &word, sizeof f);
  return f;
}

struct Corner {
  GLfloat x, y;
};

struct HwQuads : HwRecord {
  GlVertex v[2] = {};
  GLfloat colors[2][4] = {{255.0f, 0.0f, 0.0f, 255.0f}, {0.0f, 0.0f, 255.0f, 255.0f}};
  // The built-in textures lie in the PCI heap, the white one (the triangles' object) in video memory.
  HwTexMemory lineTexture = {}, pointTexture = {};
  GLubyte builtinBytes[4] = {};

  void SetUp() override {
    HwRecord::SetUp();
    __glInitRsqrtTable();  // the context creator's, for the smooth lines' reciprocal square root
    gc->limits.windowBiasX = gc->limits.windowBiasY = 6144;
    gc->limits.windowBiasXf = gc->limits.windowBiasYf = 6144.0f;
    gc->lineState.integerWidth = 1;
    gc->lineState.snappedWidth = 1.0f;
    gc->pointState.integerSize = 1;
    gc->pointState.snappedSize = 1.0f;
    for (int i = 0; i < 2; i++) {
      v[i].invW = 1.0f;
      v[i].texture[0][3] = 1.0f;
      v[i].color = v[i].frontColor;
      memcpy(v[i].frontColor, colors[i], sizeof colors[i]);
    }
    lineTexture = {0x3000, builtinBytes, 32, HW_TEX_PCI};
    lineTexture.log2Bottom = lineTexture.log2Top = 2;
    pointTexture = {0x4000, builtinBytes, 10880, HW_TEX_PCI};
    pointTexture.log2Bottom = 3;
    pointTexture.log2Top = 6;
    __glHwSetCoordScale(&lineTexture, 2);
    __glHwSetCoordScale(&pointTexture, 6);
    state->lineTexture = &lineTexture;
    state->pointTexture = &pointTexture;
    state->lineStateDirty = state->pointStateDirty = 1;
  }
  void At(int i, GLfloat x, GLfloat y) {
    v[i].window[0] = x + 6144.0f;
    v[i].window[1] = y + 6144.0f;
  }
  // Run i after a state load: header, then the packet.
  const GLuint *Run(int i) const { return &half[9 + 9 * i]; }
  // The corners of the quad whose runs start at run `first`.
  void ExpectCorners(const Corner *corners, int count, const char *name, int first = 0) const {
    static const GLuint kControls[4] = {0, 1, 0x102, 0x123};
    for (int i = 0; i < count; i++) {
      const GLuint *run = Run(first + i);
      EXPECT_EQ(run[0], 0x203000u) << name << " run " << first + i;
      EXPECT_EQ(run[1] & 0xFFF, kControls[i]) << name << " run " << first + i;
      EXPECT_EQ(F(run[3]), corners[i].x) << name << " corner " << first + i;
      EXPECT_EQ(F(run[4]), corners[i].y) << name << " corner " << first + i;
    }
  }
};

}  // namespace

// An aliased line covers the pixels the software rasterizer gives it, as the longest pieces whose
// parallelograms the chip's grid and edge rules draw on exactly those pixels. A piece starts where
// the walk's line (the band's low edge; pixel centres lie at their index + 1) passes nearest a grid
// point, of those between the previous pixel centre and its first, and ends a grid step past its
// last pixel centre on the lowest grid point that keeps the walk's pixels; its high edge lies the
// width beyond. A run of pixels no longer piece covers goes as a rectangle around it, across the
// rows (columns) of the line's width.
TEST_F(HwQuads, AliasedLinesWidenAcrossTheMinorAxis) {
  const struct {
    const char *name;
    Corner from, to;
    GLint width;
    bool yInverted;
    GLuint quads;
    Corner first[4], last[4];  // the first quad's corners and, with several, the last's
  } cases[] = {
      // Pixel centres (less the bias) x 0-1 on row centre 0, 2-3 on 1, 4-6 on 2, 7-8 on 3, 9 on 4;
      // the low edge y = 0.4 x - 0.5 passes the grid point (-5/16, -5/8), and 3.125 a grid step past
      // x 9, where 3.0625 keeps the same pixels.
      {"x-major", {0, 0}, {10, 4}, 1, false, 1,
       {{-0.3125f, -0.625f}, {-0.3125f, 0.375f}, {9.0625f, 3.0625f}, {9.0625f, 4.0625f}}, {}},
      // The drawable's subpixel epsilon, which lowers window y, is not sent with the corners.
      {"x-major, y-inverted drawable", {0, 0}, {10, 4}, 1, true, 1,
       {{-0.3125f, -0.625f}, {-0.3125f, 0.375f}, {9.0625f, 3.0625f}, {9.0625f, 4.0625f}}, {}},
      {"y-major, three columns wide", {0, 0}, {4, 10}, 3, false, 1,
       {{-1.625f, -0.3125f}, {1.375f, -0.3125f}, {2.0625f, 9.0625f}, {5.0625f, 9.0625f}}, {}},
      // One pixel a row, as software draws it: y-major, every step a step across.
      {"|dx| = |dy|", {0, 0}, {-5, 5}, 1, false, 1,
       {{-0.4375f, -0.0625f}, {0.5625f, -0.0625f}, {-5.0625f, 4.0625f}, {-4.0625f, 4.0625f}}, {}},
      // The line crosses a row edge at every other pixel centre, where the chip's tie rule for this
      // slope draws the other row than the walk; the edge passes a grid step below those centres.
      {"slope 1/2", {0, 0}, {10, 5}, 1, false, 1,
       {{-0.125f, -0.5625f}, {-0.125f, 0.4375f}, {9.0625f, 4.0625f}, {9.0625f, 5.0625f}}, {}},
      // On a row edge: the row whose centre the walk takes, one run.
      {"horizontal on a row edge", {0, 0.5f}, {10, 0.5f}, 1, false, 1,
       {{-0.0625f, 0.5f}, {-0.0625f, 1.5f}, {9.0625f, 0.5f}, {9.0625f, 1.5f}}, {}},
      {"vertical, two rows wide", {0, 0}, {0, 10}, 2, false, 1,
       {{-0.5f, -0.0625f}, {1.5f, -0.0625f}, {-0.5f, 9.0625f}, {1.5f, 9.0625f}}, {}},
      // The last end lies within its pixel's diamond (0.2 from the centre at 15): columns 4 to 13,
      // where a quad between the ends would take in column 14 too.
      {"end inside its diamond", {4.7f, 0}, {15.2f, 0}, 1, false, 1,
       {{4.9375f, -0.5f}, {4.9375f, 0.5f}, {14.0625f, -0.5f}, {14.0625f, 0.5f}}, {}},
      // The walk steps a row after its first pixel, which lies on a row edge, and then keeps to the
      // row for four pixels: no grid edge draws both, so the first pixel is a run of its own.
      {"x-major, a step after the first pixel", {5, 19.5f}, {9.8f, 19.4f}, 1, false, 2,
       {{4.9375f, 19.5f}, {4.9375f, 20.5f}, {5.0625f, 19.5f}, {5.0625f, 20.5f}},
       {{5.9375f, 18.5f}, {5.9375f, 19.5f}, {9.0625f, 18.5f}, {9.0625f, 19.5f}}},
      // Downwards: a piece over the rows whose centres lie at 13 down to 4, then the last row as a
      // run of its own, which no grid edge from that piece's start reaches.
      {"y-major, a step half-way", {0.4f, 13.1f}, {0.6f, 2.3f}, 1, false, 2,
       {{0.0625f, 3.9375f}, {1.0625f, 3.9375f}, {-0.125f, 13.9375f}, {0.875f, 13.9375f}},
       {{0.5f, 2.9375f}, {1.5f, 2.9375f}, {0.5f, 3.0625f}, {1.5f, 3.0625f}}},
      // A long line whose walk strays from the grid line through its ends: one piece from a grid
      // point the walk's line passes nearer.
      {"long sloped line", {2.3f, 10.5f}, {61.6f, 27.2f}, 1, false, 1,
       {{2.75f, 10.125f}, {2.75f, 11.125f}, {61.125f, 26.5625f}, {61.125f, 27.5625f}}, {}},
      // Both ends in one diamond: software draws nothing, and nothing is sent.
      {"zero length", {3, 3}, {3, 3}, 1, false, 0, {}, {}},
  };
  const GLfloat epsilon = 1.0f / 2048;
  gc->span.rasterMode = MODE_RGBA;  // flat: every corner takes the second vertex's colour
  for (const auto &c : cases) {
    state->writeOffset = 0;
    state->stateKind = HW_STATE_NONE;
    gc->lineState.integerWidth = c.width;
    gc->drawable.yInverted = c.yInverted;
    gc->limits.subpixelEpsilon = c.yInverted ? epsilon : 0.0f;
    At(0, c.from.x, c.from.y), At(1, c.to.x, c.to.y);
    if (c.yInverted) v[0].window[1] -= epsilon, v[1].window[1] -= epsilon;
    __glHwLine(gc, &v[0], &v[1]);
    if (c.quads == 0) {
      EXPECT_EQ(Written(), 0u) << c.name;
      continue;
    }
    ASSERT_EQ(Written(), 9u + c.quads * 4 * 9u) << c.name;
    ExpectCorners(c.first, 4, c.name);
    if (c.quads > 1) ExpectCorners(c.last, 4, c.name, (int)(c.quads - 1) * 4);
  }
  gc->drawable.yInverted = 0;
  gc->limits.subpixelEpsilon = 0.0f;
  // Smooth from full red to full blue: a corner before the first end would take more red than
  // the chip holds, so the first piece starts a grid step before its first pixel centre, and the
  // line ends a grid step past its last.
  gc->lineState.integerWidth = 1;
  gc->span.rasterMode = MODE_RGBA | MODE_SMOOTH;
  state->writeOffset = 0;
  state->stateKind = HW_STATE_NONE;
  At(0, 0, 0), At(1, 10, 4);
  __glHwLine(gc, &v[0], &v[1]);
  ASSERT_EQ(Written(), 9u + 4 * 9u);
  const Corner smooth[4] = {{-0.0625f, -0.5f}, {-0.0625f, 0.5f}, {9.0625f, 3.0625f}, {9.0625f, 4.0625f}};
  ExpectCorners(smooth, 4, "smooth x-major");
  EXPECT_EQ(v[0].window[0], 6144.0f) << "the vertex keeps its place";
  At(0, 4.7f, 0), At(1, 15.2f, 0);
  __glHwLine(gc, &v[0], &v[1]);
  EXPECT_EQ(v[0].window[0], 6144.0f + 4.7f) << "the vertex keeps its place off the grid";
  EXPECT_EQ(state->pending, 1);
  EXPECT_EQ(state->stateKind, HW_STATE_LINE);
  // The aliased line reads the triangles' texture through their object.
  EXPECT_EQ(half[1], state->triangleObject);
  EXPECT_EQ(half[3], state->triState[HW_STATE_TEX_OFFSET]);
}

TEST_F(HwQuads, LineColoursFollowTheShading) {
  At(0, 0, 0), At(1, 10, 0);
  // The aliased line's corners lie a grid step outside its first and last pixel centres (x 0 and 9
  // of a line from 0 to 10): the smooth colour there, 255 x (1 - u) red and 255 u blue, u = -1/160
  // (held at the byte's ends) and 145/160.
  const struct {
    const char *name;
    RasterModeFlags mode;
    GLuint near, far, aliasedFar;
  } cases[] = {
      {"smooth", MODE_RGBA | MODE_SMOOTH, 0xFFFF0000, 0xFF0000FF, 0xFF1800E7},
      {"flat: the second vertex's colour", MODE_RGBA, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF},
  };
  for (const auto &c : cases)
    for (GlLineProc line : {__glHwLine, __glHwSmoothLine}) {
      state->writeOffset = 0;
      state->stateKind = HW_STATE_NONE;
      gc->span.rasterMode = c.mode;
      line(gc, &v[0], &v[1]);
      EXPECT_EQ(Run(0)[2], c.near) << c.name;
      EXPECT_EQ(Run(3)[2], line == __glHwLine ? c.aliasedFar : c.far) << c.name;
    }
  // A replaced texture's colour alone: white at both ends.
  Texturing();
  env.mode = GL_REPLACE;
  state->triStateDirty = state->lineStateDirty = 1;
  state->writeOffset = 0;
  __glHwLine(gc, &v[0], &v[1]);
  EXPECT_EQ(Run(0)[2], 0xFFFFFFFFu);
  EXPECT_EQ(Run(3)[2], 0xFFFFFFFFu);
}

TEST_F(HwQuads, SmoothLinesCarryTheLineTextureThroughItsOwnObject) {
  gc->enables.enableFlags |= ENABLE_LINE_SMOOTH;
  At(0, 2, 2), At(1, 2, 2);
  __glHwSmoothLine(gc, &v[0], &v[1]);
  EXPECT_EQ(Written(), 0u) << "a smooth line of no length draws nothing";
  EXPECT_EQ(state->pending, 0);

  At(1, 12, 2);
  __glHwComputeState(gc);
  state->rebindObject = 0;
  __glHwSmoothLine(gc, &v[0], &v[1]);
  ASSERT_EQ(Written(), 9u + 4 * 9u);
  // The white texture (the triangles') lies in video memory, the line texture in the PCI heap.
  ASSERT_EQ(state->triangleObject, (GLuint)HW_TEX_VIDEO);
  EXPECT_EQ(half[1], (GLuint)HW_TEX_PCI);
  EXPECT_EQ(state->rebindObject, 1);
  EXPECT_EQ(half[3], 0x3000u);
  EXPECT_EQ(half[4], 0x22200000u);
  EXPECT_EQ(half[7], state->triState[HW_STATE_CONTROL] | 2);
  // Half the width and one more pixel on each side; the texture's opaque row runs down the middle.
  // The coordinates carry the 4 x 4 texture's bias, 7/64, as every filtered texture's do.
  const GLfloat b = 7.0f / 64;
  const GLfloat s[4] = {-b, -b, 1 - b, 1 - b}, t[4] = {-0.125f - b, 0.625f - b, -0.125f - b, 0.625f - b};
  const Corner corners[4] = {{2, 3.5f}, {2, 0.5f}, {12, 3.5f}, {12, 0.5f}};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(F(Run(i)[3]), corners[i].x, 1e-3) << i;
    EXPECT_NEAR(F(Run(i)[4]), corners[i].y, 1e-3) << i;
    EXPECT_EQ(F(Run(i)[6]), 1.0f) << i;
    EXPECT_EQ(F(Run(i)[7]), s[i]) << i;
    EXPECT_EQ(F(Run(i)[8]), t[i]) << i;
  }
}

TEST_F(HwQuads, AliasedPointsCoverTheSoftwarePixels) {
  const struct {
    const char *name;
    Corner at;
    GLint size;
    int count;
    Corner corners[4];
  } cases[] = {
      {"size 1, right of the centre", {10.7f, 20.7f}, 1, 4, {{10, 20}, {11, 20}, {10, 21}, {11, 21}}},
      {"size 1, left of the centre", {10.3f, 20.7f}, 1, 4, {{9, 20}, {10, 20}, {9, 21}, {10, 21}}},
      {"size 2", {10.5f, 20.5f}, 2, 4, {{9, 19}, {11, 19}, {9, 21}, {11, 21}}},
      {"size 3", {10.7f, 20.2f}, 3, 4, {{9, 18}, {12, 18}, {9, 21}, {12, 21}}},
  };
  for (const auto &c : cases) {
    state->writeOffset = 0;
    state->stateKind = HW_STATE_NONE;
    gc->pointState.integerSize = c.size;
    At(0, c.at.x, c.at.y);
    __glHwPoint(gc, &v[0]);
    ASSERT_EQ(Written(), 9u + 9u * c.count) << c.name;
    ExpectCorners(c.corners, c.count, c.name);
    EXPECT_EQ(Run(0)[2], 0xFFFF0000u) << c.name;
  }
  EXPECT_EQ(state->stateKind, HW_STATE_POINT);
  EXPECT_EQ(state->pending, 1);
}

TEST_F(HwQuads, SmoothPointsCarryThePointTextureThroughItsOwnObject) {
  gc->enables.enableFlags |= ENABLE_POINT_SMOOTH;
  gc->pointState.snappedSize = 2.0f;
  At(0, 10, 20);
  v[0].window[2] = 0.25f;
  v[0].invW = 0.5f;
  __glHwSmoothPoint(gc, &v[0]);
  ASSERT_EQ(Written(), 9u + 4 * 9u);
  EXPECT_EQ(half[1], (GLuint)HW_TEX_PCI);
  EXPECT_EQ(half[3], 0x4000u);
  EXPECT_EQ(half[4], 0x63200000u);
  const Corner corners[4] = {{8.5f, 18.5f}, {11.5f, 18.5f}, {8.5f, 21.5f}, {11.5f, 21.5f}};
  ExpectCorners(corners, 4, "smooth point");
  // The disc's coordinates less the 64 x 64 texture's bias, 7/1024.
  const GLfloat b = 7.0f / 1024;
  const GLfloat near = F(0x3DF00043) - b, far = F(0x3F5E0008) - b;
  const GLfloat st[4][2] = {{near, near}, {far, near}, {near, far}, {far, far}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(F(Run(i)[5]), 0.25f);
    EXPECT_EQ(F(Run(i)[6]), 0.5f);
    EXPECT_EQ(F(Run(i)[7]), st[i][0]) << i;
    EXPECT_EQ(F(Run(i)[8]), st[i][1]) << i;
  }
}

TEST_F(HwQuads, SwitchingKindsResendsTheStateLoad) {
  GlVertex tri[3] = {v[0], v[0], v[0]};
  for (GlVertex &p : tri) p.color = p.frontColor;
  tri[0].window[0] = tri[0].window[1] = tri[2].window[0] = 6144.0f;
  tri[1].window[0] = tri[2].window[1] = 6154.0f;
  tri[1].window[1] = 6144.0f;
  At(0, 0, 0), At(1, 10, 0);
  const struct {
    const char *name;
    void (*draw)(HwQuads *);
    GLuint words;  // without the load
    bool load;
  } steps[] = {
      {"line", [](HwQuads *q) { __glHwLine(q->gc, &q->v[0], &q->v[1]); }, 36, true},
      {"line again", [](HwQuads *q) { __glHwLine(q->gc, &q->v[0], &q->v[1]); }, 36, false},
      {"point", [](HwQuads *q) { __glHwPoint(q->gc, &q->v[0]); }, 36, true},
      {"point again", [](HwQuads *q) { __glHwPoint(q->gc, &q->v[1]); }, 36, false},
      {"line after points", [](HwQuads *q) { __glHwLine(q->gc, &q->v[0], &q->v[1]); }, 36, true},
  };
  __glHwTriangle(gc, &tri[0], &tri[1], &tri[2]);
  ASSERT_EQ(Written(), 34u);
  for (const auto &step : steps) {
    const GLuint start = Written();
    step.draw(this);
    EXPECT_EQ(Written() - start, step.words + (step.load ? 9u : 0u)) << step.name;
    EXPECT_EQ(half[start] == 0x42000u, step.load) << step.name;
  }
  const GLuint start = Written();
  __glHwTriangle(gc, &tri[0], &tri[1], &tri[2]);
  EXPECT_EQ(Written() - start, 34u) << "the triangle after lines loads its state again";
  EXPECT_EQ(half[start], 0x42000u);
}

TEST_F(HwQuads, SecondPassRepeatsTheLastRunsUnderItsControlWord) {
  Blend(GL_ONE, GL_SRC_ALPHA);
  At(0, 0, 0), At(1, 10, 0);
  const struct {
    const char *name;
    void (*draw)(HwQuads *);
    GLuint runs, repeated;
  } cases[] = {
      {"line", [](HwQuads *q) { __glHwLine(q->gc, &q->v[0], &q->v[1]); }, 4, 2},
      {"point of size 1", [](HwQuads *q) { __glHwPoint(q->gc, &q->v[0]); }, 4, 2},
  };
  for (const auto &c : cases) {
    state->writeOffset = 0;
    state->stateKind = HW_STATE_NONE;
    c.draw(this);
    const GLuint control = half[7];
    ASSERT_EQ(Written(), 9 + 9 * c.runs + 2 + 9 * c.repeated + 2) << c.name;
    const GLuint *w = &half[9 + 9 * c.runs];
    EXPECT_EQ(w[0], 0x42314u) << c.name;
    EXPECT_EQ(w[1], (control & 0x0FFFF2FFu) | 0x10000000u) << c.name;
    for (GLuint i = 0; i < c.repeated; i++) {
      EXPECT_EQ(w[2 + 9 * i], 0x203000u) << c.name;
      EXPECT_EQ(w[3 + 9 * i], Run((int)(c.runs - c.repeated + i))[1]) << c.name;
    }
    EXPECT_EQ(w[2 + 9 * c.repeated], 0x42314u) << c.name;
    EXPECT_EQ(w[3 + 9 * c.repeated], control) << c.name;
  }
}

namespace {

// Whether the chip draws the sample (X, Y) (1/16 pixel units) in the triangle p, q, r of grid
// points: inside every edge, or on one whose inside lies to its left, or below a horizontal one.
bool ChipDraws(const int64_t p[2], const int64_t q[2], const int64_t r[2], int64_t X, int64_t Y) {
  const int64_t *v[3] = {p, q, r};
  const int64_t area = (q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]);
  if (area == 0) return false;
  const int64_t orient = area > 0 ? 1 : -1;
  for (int k = 0; k < 3; k++) {
    const int64_t *a = v[k], *b = v[(k + 1) % 3];
    const int64_t e = ((b[0] - a[0]) * (Y - a[1]) - (b[1] - a[1]) * (X - a[0])) * orient;
    const int64_t gx = -(b[1] - a[1]) * orient, gy = (b[0] - a[0]) * orient;
    if (e < 0 || (e == 0 && !(gx < 0 || (gx == 0 && gy < 0)))) return false;
  }
  return true;
}

}  // namespace

// Long aliased lines go out as a few parallelograms, each of which the chip draws on exactly the
// software walk's pixels: every pixel of the walk is drawn once, and no other pixel within three of
// it across the line, nor the pixels just beyond its ends. Random lines of 100 to 1500 pixels,
// with ends off the grid and on whole pixels, widths 1 to 3, the depth test on (which may cut a
// piece where the chip could not store the walk's depth along it); the chip's rule is applied to
// the corners as it snaps them, to the two triangles of each quad.
TEST_F(HwQuads, LongLinesGoAsFewPiecesOnTheWalksPixels) {
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> place(0.0f, 1.0f);
  gc->span.rasterMode |= MODE_ZBUFFER;
  gc->buffers.depthBuffer.depthScale = 0xFFFF0000u;
  gc->buffers.depthBuffer.depthShift = 16;
  gc->limits.depthScale = 65535.0f / 65536.0f;  // the chip's 16-bit buffer
  int lines = 0;
  std::vector<int> quadsOf1000;
  for (int i = 0; i < 120; i++) {
    const float length = i % 3 == 0 ? 100.0f : i % 3 == 1 ? 1000.0f : 1500.0f;
    const float angle = place(random) * 6.2831853f;
    float x0 = 100.0f + 1800.0f * place(random), y0 = 100.0f + 1800.0f * place(random);
    float x1 = x0 + length * cosf(angle), y1 = y0 + length * sinf(angle);
    if (i % 2) x0 = floorf(x0), y0 = floorf(y0), x1 = floorf(x1), y1 = floorf(y1);
    const GLint width = 1 + i % 3 / 2 + (i % 7 == 0 ? 1 : 0);
    gc->lineState.integerWidth = width;
    state->writeOffset = 0;
    state->stateKind = HW_STATE_NONE;
    At(0, x0, y0), At(1, x1, y1);
    for (GlVertex &end : v) end.window[2] = place(random) * gc->limits.depthScale;
    __glHwLine(gc, &v[0], &v[1]);
    const LineState l = gc->line;
    ASSERT_GT(l.length, 0);
    const GLuint written = Written();
    ASSERT_EQ((written - 9) % 36, 0u);
    const int quads = (int)(written - 9) / 36;
    if (length == 1000.0f) quadsOf1000.push_back(quads);
    // The quads' corners on the chip's grid, in the sample units of window coordinates less the bias.
    std::vector<std::array<std::array<int64_t, 2>, 4>> corners(quads);
    for (int q = 0; q < quads; q++)
      for (int c = 0; c < 4; c++) {
        const GLuint *run = Run(4 * q + c);
        corners[q][c] = {(int64_t)floor((double)F(run[3]) * 16.0), (int64_t)floor((double)F(run[4]) * 16.0)};
      }
    auto drawnTimes = [&](GLint px, GLint py) {
      const int64_t X = 16 * ((int64_t)px + 1 - 6144), Y = 16 * ((int64_t)py + 1 - 6144);
      int times = 0;
      for (const auto &q : corners) {
        const int64_t left = std::min({q[0][0], q[1][0], q[2][0], q[3][0]}), right = std::max({q[0][0], q[1][0], q[2][0], q[3][0]});
        const int64_t top = std::min({q[0][1], q[1][1], q[2][1], q[3][1]}), bottom = std::max({q[0][1], q[1][1], q[2][1], q[3][1]});
        if (X < left || X > right || Y < top || Y > bottom) continue;
        // Controls 0, 1, 0x102 draw slots 1, 0, 2; 0x123 draws slots 1, 2, 3.
        times += ChipDraws(q[1].data(), q[0].data(), q[2].data(), X, Y);
        times += ChipDraws(q[1].data(), q[2].data(), q[3].data(), X, Y);
      }
      return times;
    };
    LineWalk w = __glLineWalkStart(l);
    const bool yMajor = l.yMajor != 0;
    int wrong = 0;
    for (GLint k = -1; k <= l.length; k++) {
      // The walk's pixel at k (one step before the first and past the last: none of the width).
      GLint px = w.x, py = w.y;
      if (k == -1) px -= l.xLittle, py -= l.yLittle;
      for (GLint across = -3; across < width + 3; across++) {
        const GLint x = px + (yMajor ? across : 0), y = py + (yMajor ? 0 : across);
        const int expected = k >= 0 && k < l.length && across >= 0 && across < width ? 1 : 0;
        if (drawnTimes(x, y) != expected && wrong++ < 4)
          ADD_FAILURE() << "line " << i << " (" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << ") width "
                        << width << ": pixel " << k << " across " << across << " drawn " << drawnTimes(x, y);
      }
      if (k >= 0 && k < l.length - 1) __glLineWalkStep(w);
      else if (k == l.length - 1) w.x += l.xLittle, w.y += l.yLittle;
    }
    lines++;
  }
  EXPECT_EQ(lines, 120);
  std::sort(quadsOf1000.begin(), quadsOf1000.end());
  EXPECT_LE(quadsOf1000[quadsOf1000.size() / 2], 30) << "quads of the median 1000-pixel line";
}
