// The line and point writers, read back from the push buffer they write: the quads' corners, the
// state set each kind loads, and the built-in textures of smooth lines and points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/enables.h"
#include "hw/hw_quad.h"
#include "hw/line/line_writer.h"
#include "hw_fixture.h"
#include "raster/line_setup.h"
#include "raster/line_walk.h"
#include "vertex/matrix.h"

namespace {

struct Corner {
  GLfloat x, y;
};

// A line of `length` pixels in a random direction from a random point of the square `spread` wide
// at (origin, origin), its ends on whole pixels where `whole`.
void RandomLine(std::mt19937 &random, float length, float origin, float spread, bool whole, Corner *from, Corner *to) {
  std::uniform_real_distribution<float> place(0.0f, 1.0f);
  const float angle = place(random) * 6.2831853f;
  const float x0 = origin + spread * place(random);
  const float y0 = origin + spread * place(random);
  *from = {x0, y0};
  *to = {x0 + length * cosf(angle), y0 + length * sinf(angle)};
  if (whole) *from = {roundf(from->x), roundf(from->y)}, *to = {roundf(to->x), roundf(to->y)};
}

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
  // The depth test on, into the chip's 16-bit buffer.
  void DepthTestOnTheChipsBuffer() {
    gc->span.rasterMode |= MODE_ZBUFFER;
    gc->buffers.depthBuffer.depthScale = 0xFFFF0000u;
    gc->buffers.depthBuffer.depthShift = 16;
    gc->limits.depthScale = 65535.0f / 65536.0f;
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
      EXPECT_EQ(FloatOfWord(run[3]), corners[i].x) << name << " corner " << first + i;
      EXPECT_EQ(FloatOfWord(run[4]), corners[i].y) << name << " corner " << first + i;
    }
  }
};

}  // namespace

// An aliased line covers the pixels the software rasterizer gives it: as the one quad between its
// ends where the chip's grid and edge rules draw that on exactly those pixels (a grid step outside
// its first and last pixel centres, its low edge on the grid points nearest the walk's line there,
// the band's low edge with pixel centres at their index + 1, or a step either side), else as the
// longest segments whose parallelograms they draw so. A segment starts where the walk's line passes
// nearest a grid point, of those between the previous pixel centre and its first, and ends past
// its last pixel centre on the lowest grid point that keeps the walk's pixels; its high edge lies
// the width beyond. A run of pixels no longer segment covers goes as a rectangle around it, across
// the rows (columns) of the line's width.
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
      // the low edge y = 0.4 x - 0.5 at x -1/16 and 9 + 1/16, to the nearest grid step.
      {"x-major", {0, 0}, {10, 4}, 1, false, 1,
       {{-0.0625f, -0.5f}, {-0.0625f, 0.5f}, {9.0625f, 3.125f}, {9.0625f, 4.125f}}, {}},
      // The drawable's subpixel epsilon, which lowers window y, is not sent with the corners.
      {"x-major, y-inverted drawable", {0, 0}, {10, 4}, 1, true, 1,
       {{-0.0625f, -0.5f}, {-0.0625f, 0.5f}, {9.0625f, 3.125f}, {9.0625f, 4.125f}}, {}},
      {"y-major, three columns wide", {0, 0}, {4, 10}, 3, false, 1,
       {{-1.5f, -0.0625f}, {1.5f, -0.0625f}, {2.125f, 9.0625f}, {5.125f, 9.0625f}}, {}},
      // One pixel a row, as software draws it: y-major, every step a step across.
      {"|dx| = |dy|", {0, 0}, {-5, 5}, 1, false, 1,
       {{-0.4375f, -0.0625f}, {0.5625f, -0.0625f}, {-4.5625f, 4.0625f}, {-3.5625f, 4.0625f}}, {}},
      // The line crosses a row edge at every other pixel centre, where the chip's tie rule for this
      // slope draws the other row than the walk; the edge, half a grid step higher in window y than
      // the line's at both ends, passes by those centres instead.
      {"slope 1/2", {0, 0}, {10, 5}, 1, false, 1,
       {{-0.0625f, -0.5f}, {-0.0625f, 0.5f}, {9.0625f, 4.0625f}, {9.0625f, 5.0625f}}, {}},
      // On a row edge: the row below it, whose centre the band's closed side holds.
      {"horizontal on a row edge", {0, 0.5f}, {10, 0.5f}, 1, false, 1,
       {{-0.0625f, 0}, {-0.0625f, 1}, {9.0625f, 0}, {9.0625f, 1}}, {}},
      {"vertical, two rows wide", {0, 0}, {0, 10}, 2, false, 1,
       {{-1, -0.0625f}, {1, -0.0625f}, {-1, 9.0625f}, {1, 9.0625f}}, {}},
      // The last end lies within its pixel's diamond (0.2 from the centre at 15): columns 4 to 13,
      // where a quad between the ends would take in column 14 too.
      {"end inside its diamond", {4.7f, 0}, {15.2f, 0}, 1, false, 1,
       {{4.9375f, -0.5f}, {4.9375f, 0.5f}, {14.0625f, -0.5f}, {14.0625f, 0.5f}}, {}},
      // The walk steps a row after its first pixel, which lies on a row edge, and then keeps to the
      // row for four pixels: no grid edge draws both, so the first pixel is a run of its own.
      {"x-major, a step after the first pixel", {5, 19.5f}, {9.8f, 19.4f}, 1, false, 2,
       {{4.9375f, 19.5f}, {4.9375f, 20.5f}, {5.0625f, 19.5f}, {5.0625f, 20.5f}},
       {{5.9375f, 18.5f}, {5.9375f, 19.5f}, {9.0625f, 18.5f}, {9.0625f, 19.5f}}},
      // Downwards: a segment over the rows whose centres lie at 13 down to 5, then the last two
      // rows as a run, which no grid edge from that segment's start reaches; the segment ends a row
      // short of its longest, where the next segment starts nearer the walk's line.
      {"y-major, a step half-way", {0.4f, 13.1f}, {0.6f, 2.3f}, 1, false, 2,
       {{0.0625f, 4.9375f}, {1.0625f, 4.9375f}, {-0.125f, 13.9375f}, {0.875f, 13.9375f}},
       {{0.5f, 2.9375f}, {1.5f, 2.9375f}, {0.5f, 4.0625f}, {1.5f, 4.0625f}}},
      // A long line whose walk strays from the grid line through its ends: one segment from a grid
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
  // Smooth from full red to full blue: the one quad between the ends, a grid step outside the first
  // and last pixel centres, where its colours stay within what the chip holds.
  gc->lineState.integerWidth = 1;
  gc->span.rasterMode = MODE_RGBA | MODE_SMOOTH;
  state->writeOffset = 0;
  state->stateKind = HW_STATE_NONE;
  At(0, 0, 0), At(1, 10, 4);
  __glHwLine(gc, &v[0], &v[1]);
  ASSERT_EQ(Written(), 9u + 4 * 9u);
  const Corner smooth[4] = {{-0.0625f, -0.5f}, {-0.0625f, 0.5f}, {9.0625f, 3.125f}, {9.0625f, 4.125f}};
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
    EXPECT_NEAR(FloatOfWord(Run(i)[3]), corners[i].x, 1e-3) << i;
    EXPECT_NEAR(FloatOfWord(Run(i)[4]), corners[i].y, 1e-3) << i;
    EXPECT_EQ(FloatOfWord(Run(i)[6]), 1.0f) << i;
    EXPECT_EQ(FloatOfWord(Run(i)[7]), s[i]) << i;
    EXPECT_EQ(FloatOfWord(Run(i)[8]), t[i]) << i;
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
  const GLfloat near = FloatOfWord(0x3DF00043) - b, far = FloatOfWord(0x3F5E0008) - b;
  const GLfloat st[4][2] = {{near, near}, {far, near}, {near, far}, {far, far}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(FloatOfWord(Run(i)[5]), 0.25f);
    EXPECT_EQ(FloatOfWord(Run(i)[6]), 0.5f);
    EXPECT_EQ(FloatOfWord(Run(i)[7]), st[i][0]) << i;
    EXPECT_EQ(FloatOfWord(Run(i)[8]), st[i][1]) << i;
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

// A triangle of grid points as the chip sets it up: each edge's value A X + B Y + C at a sample
// (X, Y) on the 1/16 grid, positive inside with the orientation taken in, a sample on an edge
// drawn where the inside lies to its left or below a horizontal one; and its depth plane, as the
// chip interpolates it from the first corner and rounds it to a stored value.
struct ChipTriangle {
  int64_t A[3], B[3], C[3];
  bool tie[3], empty;
  double x[3], y[3], z[3], area;
};

ChipTriangle SetUpTriangle(const int64_t (*g)[2], const GLfloat *z, const int order[3]) {
  ChipTriangle t = {};
  const int64_t *v[3] = {g[order[0]], g[order[1]], g[order[2]]};
  const int64_t area16 = (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]);
  t.empty = area16 == 0;
  const int64_t orient = area16 > 0 ? 1 : -1;
  for (int k = 0; k < 3; k++) {
    const int64_t *a = v[k], *b = v[(k + 1) % 3];
    t.A[k] = -(b[1] - a[1]) * orient;
    t.B[k] = (b[0] - a[0]) * orient;
    t.C[k] = -(t.A[k] * a[0] + t.B[k] * a[1]);
    t.tie[k] = t.A[k] < 0 || (t.A[k] == 0 && t.B[k] < 0);
    t.x[k] = (double)v[k][0] / 16.0;
    t.y[k] = (double)v[k][1] / 16.0;
    t.z[k] = z[order[k]];
  }
  t.area = (double)area16 / 256.0;
  return t;
}

bool Draws(const ChipTriangle &t, int64_t X, int64_t Y) {
  if (t.empty) return false;
  for (int k = 0; k < 3; k++) {
    const int64_t e = t.A[k] * X + t.B[k] * Y + t.C[k];
    if (e < 0 || (e == 0 && !t.tie[k])) return false;
  }
  return true;
}

// Calls draw(X, Y) for each sample of the box [x0, x1] x [y0, y1] the triangle draws, stepping
// the edge values sample by sample.
template <typename Draw>
void EachDrawn(const ChipTriangle &t, int64_t x0, int64_t x1, int64_t y0, int64_t y1, Draw draw) {
  if (t.empty) return;
  const int64_t first = ((x0 + 15) >> 4) << 4;
  for (int64_t Y = ((y0 + 15) >> 4) << 4; Y <= y1; Y += 16) {
    int64_t e[3];
    for (int k = 0; k < 3; k++) e[k] = t.A[k] * first + t.B[k] * Y + t.C[k];
    for (int64_t X = first; X <= x1; X += 16) {
      bool in = true;
      for (int k = 0; k < 3; k++) {
        in = in && (e[k] > 0 || (e[k] == 0 && t.tie[k]));
        e[k] += 16 * t.A[k];
      }
      if (in) draw(X, Y);
    }
  }
}

GLuint StoredDepth(const ChipTriangle &t, double px, double py) {
  const double l1 = ((px - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (py - t.y[0])) / t.area;
  const double l2 = ((t.x[1] - t.x[0]) * (py - t.y[0]) - (px - t.x[0]) * (t.y[1] - t.y[0])) / t.area;
  const double z = t.z[0] + l1 * (t.z[1] - t.z[0]) + l2 * (t.z[2] - t.z[0]);
  return (GLuint)std::min(65535.0, floor(std::max(0.0, z) * 65536.0 + 0.5));
}

// Writes the aliased line from `from` to `to` (with depths z where given) into an empty push buffer;
// where `counts` is given, through the writer's build that counts its walks.
void WriteLine(HwQuads *t, Corner from, Corner to, const GLfloat *z, HwLineWalkCounts *counts = nullptr) {
  t->state->writeOffset = 0;
  t->state->stateKind = HW_STATE_NONE;
  t->At(0, from.x, from.y), t->At(1, to.x, to.y);
  if (z) t->v[0].window[2] = z[0], t->v[1].window[2] = z[1];
  if (counts) __glHwLineCounted(t->gc, &t->v[0], &t->v[1], counts);
  else __glHwLine(t->gc, &t->v[0], &t->v[1]);
}

// Draws the aliased line from `from` to `to` with depths z and the width, puts every sample of
// each quad's bounding box to the chip's rules (its two triangles, the corners as it snaps them),
// and checks that each walk pixel is drawn once with the depth the walk stores there and that the
// pixels drawn in all number the width times the length, so that nothing is drawn elsewhere.
// Returns the quads the line went as.
// Where `stored` is given, it receives the depth the chip stores at each walk pixel (its first row).
int DrawAndCheckLine(HwQuads *t, const std::string &name, Corner from, Corner to, const GLfloat z[2], GLint width,
                     std::vector<GLuint> *stored = nullptr) {
  GlContext *gc = t->gc;
  t->gc->lineState.integerWidth = width;
  WriteLine(t, from, to, z);
  const LineState l = gc->line;
  EXPECT_GT(l.length, 0) << name;
  const GLuint written = t->Written();
  EXPECT_EQ((written - 9) % 36, 0u) << name;
  if (l.length <= 0 || (written - 9) % 36 != 0) return -1;
  const int quads = (int)(written - 9) / 36;
  // Every sample each quad's triangles draw, over its bounding box, with the depth stored there.
  std::map<std::pair<int64_t, int64_t>, std::vector<GLuint>> drawn;
  size_t draws = 0;
  for (int q = 0; q < quads; q++) {
    int64_t g[4][2];
    GLfloat zc[4];
    for (int k = 0; k < 4; k++) {
      const GLuint *run = t->Run(4 * q + k);
      g[k][0] = (int64_t)floor((double)FloatOfWord(run[3]) * 16.0);
      g[k][1] = (int64_t)floor((double)FloatOfWord(run[4]) * 16.0);
      zc[k] = FloatOfWord(run[5]);
    }
    // Controls 0, 1, 0x102 draw slots 1, 0, 2; 0x123 draws slots 1, 2, 3.
    static const int kOrders[2][3] = {{1, 0, 2}, {1, 2, 3}};
    int64_t box[2][2] = {{g[0][0], g[0][0]}, {g[0][1], g[0][1]}};
    for (int k = 1; k < 4; k++)
      for (int a = 0; a < 2; a++) box[a][0] = std::min(box[a][0], g[k][a]), box[a][1] = std::max(box[a][1], g[k][a]);
    for (const auto &order : kOrders) {
      const ChipTriangle tri = SetUpTriangle(g, zc, order);
      EachDrawn(tri, box[0][0], box[0][1], box[1][0], box[1][1], [&](int64_t X, int64_t Y) {
        drawn[{X / 16 - 1, Y / 16 - 1}].push_back(StoredDepth(tri, (double)X / 16, (double)Y / 16));
        draws++;
      });
    }
  }
  EXPECT_EQ(draws, (size_t)l.length * (size_t)width) << name << ": pixels drawn in all";
  // The walk's pixels, and the depth it stores at each: its first and last fragments held to the
  // range.
  long long first, step;
  __glLineDepthWalk(gc, __glLineDepthScaled(gc, z[0]), __glLineDepthScaled(gc, z[1]), false, &first, &step);
  const long long lowest = 1 << 15, highest = 0xFFFF0000ll + lowest;
  LineWalk w = __glLineWalkStart(l);
  int wrong = 0;
  for (GLint k = 0; k < l.length; k++, __glLineWalkStep(w)) {
    long long sum = first + step * k;
    if (k == 0 || k == l.length - 1) sum = std::min(highest, std::max(lowest, sum));
    const GLuint walkStores = (GLuint)(sum >> 16);
    if (stored) {
      const auto at = drawn.find({w.x - 6144, w.y - 6144});
      stored->push_back(at == drawn.end() || at->second.empty() ? 0xFFFFFFFFu : at->second[0]);
    }
    for (GLint across = 0; across < width; across++) {
      const int64_t x = w.x + (l.yMajor ? across : 0) - 6144, y = w.y + (l.yMajor ? 0 : across) - 6144;
      const auto at = drawn.find({x, y});
      const bool once = at != drawn.end() && at->second.size() == 1;
      if ((!once || at->second[0] != walkStores) && wrong++ < 4)
        ADD_FAILURE() << name << " (" << from.x << ", " << from.y << ") - (" << to.x << ", " << to.y << ") width "
                      << width << ": pixel " << k << " across " << across << " drawn "
                      << (at == drawn.end() ? 0 : at->second.size()) << " times, depth "
                      << (once ? (long long)at->second[0] : -1) << " where the walk stores " << walkStores;
    }
  }
  return quads;
}

}  // namespace

// Steep short lines, whose depth changes by more than half the range a pixel (a step past 2^31
// fragment units, which the software's 32-bit walk wraps): the chip stores at every pixel what
// software stores, the line's window z interpolated at the pixel centre along the major axis and
// held to the range, within one stored step. {1.75-pixel horizontal, 1.95-pixel diagonal} x
// {z 1 -> 0, 0 -> 1}, in GL's window coordinates (10.3, 20.5) -> (12.05, 20.5) and (38.3, 53.3) ->
// (36.35, 55.1), the table of the software line test; before the unwrapped step the chip stored the
// held value at every pixel of both. Chip equal to software is what a second pass under GL_EQUAL on
// the other path needs.
TEST_F(HwQuads, SteepShortLinesStoreTheirInterpolatedDepth) {
  DepthTestOnTheChipsBuffer();
  const GLfloat top = gc->limits.depthScale;
  const struct {
    const char *name;
    Corner from, to;
    GLint length;
  } lines[] = {
      {"1.75-px horizontal", {10.8f, 21.0f}, {12.55f, 21.0f}, 2},
      {"1.95-px diagonal", {38.8f, 53.8f}, {36.85f, 55.6f}, 3},
  };
  const GLfloat ends[2][2] = {{top, 0.0f}, {0.0f, top}};
  for (const auto &line : lines)
    for (const auto &z : ends) {
      const std::string name = std::string(line.name) + (z[0] == 0.0f ? ", z 0 -> 1" : ", z 1 -> 0");
      std::vector<GLuint> stored;
      EXPECT_EQ(DrawAndCheckLine(this, name, line.from, line.to, z, 1, &stored), 1) << name;
      const LineState l = gc->line;
      ASSERT_EQ(l.length, line.length) << name;
      ASSERT_EQ(stored.size(), (size_t)line.length) << name;
      const int axis = l.yMajor ? 1 : 0;
      const double major0 = (double)v[0].window[axis] - 6144, major1 = (double)v[1].window[axis] - 6144;
      LineWalk w = __glLineWalkStart(l);
      for (GLint k = 0; k < l.length; k++, __glLineWalkStep(w)) {
        const double centre = (l.yMajor ? w.y : w.x) + 1 - 6144;
        const double t = (centre - major0) / (major1 - major0);
        const double want = std::min(1.0, std::max(0.0, (z[0] + t * (z[1] - z[0])) / top)) * 65535;
        EXPECT_LE(std::fabs((double)stored[k] - want), 1.0) << name << " pixel " << k << " stores " << stored[k];
      }
    }
}

// Long aliased lines go out as a few parallelograms that the chip draws on exactly the software
// walk's pixels, storing the walk's depth at every one: every sample of every quad's bounding box
// is put to the chip's rules (its two triangles, the corners as it snaps them), each walk pixel
// must be drawn once with the depth the walk stores there, and the pixels drawn in all must number
// the width times the length, so that nothing is drawn elsewhere. Lines of a table, and random
// lines of 100 to 1500 pixels, with ends off the grid and on whole pixels, widths 1 to 3, depths
// random at the ends or near-constant, each with a bound on its quads.
TEST_F(HwQuads, LongLinesGoAsFewSegmentsOnTheWalksPixels) {
  DepthTestOnTheChipsBuffer();
  struct Line {
    std::string name;
    Corner from, to;
    GLfloat z[2];
    GLint width;
    int maxQuads;
  };
  std::vector<Line> lines = {
      // Near-constant depth over 1,385 pixels: a stored value's edge every four pixels or so.
      {"x-major, near-constant depth", {32.18f, 798.83f}, {1416.58f, 106.54f}, {0.7381f, 0.7438f}, 1, 3},
      {"y-major, near-constant depth, 2 wide", {300.4f, 20.7f}, {820.2f, 1530.9f}, {0.61f, 0.6042f}, 2, 3},
      {"horizontal, near-constant depth", {10.3f, 500.5f}, {1810.6f, 500.5f}, {0.5013f, 0.5106f}, 1, 4},
      {"vertical, constant depth", {700.0f, 5.0f}, {700.0f, 1605.0f}, {0.3f, 0.3f}, 1, 1},
      {"depth across the whole range", {5.5f, 5.5f}, {1205.5f, 905.5f}, {0.0f, 65535.0f / 65536.0f}, 1, 3},
  };
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> place(0.0f, 1.0f);
  for (int i = 0; i < 90; i++) {
    const float length = i % 3 == 0 ? 100.0f : i % 3 == 1 ? 1000.0f : 1500.0f;
    const float angle = place(random) * 6.2831853f;
    float x0 = 100.0f + 1800.0f * place(random), y0 = 100.0f + 1800.0f * place(random);
    float x1 = x0 + length * cosf(angle), y1 = y0 + length * sinf(angle);
    if (i % 2) x0 = floorf(x0), y0 = floorf(y0), x1 = floorf(x1), y1 = floorf(y1);
    const GLint width = 1 + i % 3 / 2 + (i % 7 == 0 ? 1 : 0);
    GLfloat z0 = place(random) * gc->limits.depthScale, z1 = place(random) * gc->limits.depthScale;
    if (i % 5 >= 3) z0 = 0.5f + 0.25f * place(random), z1 = z0 + 0.01f * (place(random) - 0.5f);
    lines.push_back({"random line " + std::to_string(i), {x0, y0}, {x1, y1}, {z0, z1}, width, 12});
  }
  std::vector<int> quadsOf1000;
  for (const Line &c : lines) {
    const int quads = DrawAndCheckLine(this, c.name, c.from, c.to, c.z, c.width);
    EXPECT_LE(quads, c.maxQuads) << c.name;
    if (std::fabs(std::hypot(c.to.x - c.from.x, c.to.y - c.from.y) - 1000.0f) < 2.0f) quadsOf1000.push_back(quads);
  }
  std::sort(quadsOf1000.begin(), quadsOf1000.end());
  ASSERT_FALSE(quadsOf1000.empty());
  EXPECT_LE(quadsOf1000[quadsOf1000.size() / 2], 2) << "quads of the median 1000-pixel line";
}

// The segment search works out no pixel of a line more than twice (steps to it from the pixel
// before, or tests its depth sum), however often its walks go over it: random lines of 10 to 4000
// pixels, with the depth test off, random depths and near-constant depths, counted by the writer's
// build with counters (__glHwLineCounted), whose words the driver's writer sends too. Where a walk
// read pixels an earlier one kept, the line still covers exactly the walk's pixels with its depth.
TEST_F(HwQuads, SegmentSearchWorksOutNoPixelMoreThanTwice) {
  std::mt19937 random(2718);
  std::uniform_real_distribution<float> place(0.0f, 1.0f);
  static const float kLengths[4] = {10.0f, 100.0f, 1000.0f, 4000.0f};
  int read = 0, readChecked = 0;
  // A line of no pixels after one of many counts nothing: the counts are the line's own.
  HwLineWalkCounts counts;
  WriteLine(this, {100.3f, 100.7f}, {900.1f, 500.2f}, nullptr, &counts);
  EXPECT_GT(counts.checked, 0u);
  WriteLine(this, {100.3f, 100.7f}, {100.3f, 100.7f}, nullptr, &counts);
  EXPECT_EQ(gc->line.length, 0);
  EXPECT_EQ(counts.worked + counts.workedMost + counts.checked + counts.checkedMost, 0u);
  for (int i = 0; i < 1200; i++) {
    gc->span.rasterMode = MODE_RGBA;
    const int depth = i % 3;  // off, random, near-constant
    if (depth) DepthTestOnTheChipsBuffer();
    Corner from, to;
    RandomLine(random, kLengths[i % 4], 100.0f, 1800.0f, i / 4 % 2, &from, &to);
    GLfloat z[2] = {place(random) * gc->limits.depthScale, place(random) * gc->limits.depthScale};
    if (depth == 2) z[0] = 0.5f + 0.25f * place(random), z[1] = z[0] + 0.01f * (place(random) - 0.5f);
    WriteLine(this, from, to, z, &counts);
    const std::string name = "line " + std::to_string(i);
    EXPECT_LE(counts.workedMost, 2u) << name;
    EXPECT_LE(counts.worked, 2u * (GLuint)gc->line.length) << name;
    EXPECT_GE(counts.checked, counts.worked) << name;
    // The driver's writer sends the same words.
    std::vector<GLuint> words(half.begin(), half.begin() + Written());
    WriteLine(this, from, to, z);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), half.begin()) && words.size() == Written()) << name;
    if (counts.checked == counts.worked) continue;
    read++;
    if (kLengths[i % 4] <= 1000.0f && depth && readChecked < 6) {
      readChecked++;
      DrawAndCheckLine(this, name, from, to, z, 1);
    }
  }
  EXPECT_GE(read, 8) << "lines whose walks read kept pixels";
  EXPECT_GE(readChecked, 4) << "depth-tested lines of 100 and 1000 pixels among them checked pixel by pixel";
}

// Short depth-tested lines, which go as the one quad between their ends with corners checked only
// at the pixels near a stored value's edge and at held ends, store the walk's depth at every pixel
// all the same: random lines of 2 to 40 pixels with random depths, near-constant depths, depths
// whose ends lie within a few stored values of the range's ends, and each a quad or two at most.
TEST_F(HwQuads, ShortDepthTestedLinesStoreTheWalksDepthAtEveryPixel) {
  DepthTestOnTheChipsBuffer();
  std::mt19937 random(4321);
  std::uniform_real_distribution<float> place(0.0f, 1.0f);
  int quadsOf2 = 0;
  for (int i = 0; i < 600; i++) {
    Corner from, to;
    RandomLine(random, 2.0f + 38.0f * place(random), 100.0f, 1800.0f, i % 2, &from, &to);
    const GLfloat top = gc->limits.depthScale;
    GLfloat z[2] = {place(random) * top, place(random) * top};
    if (i % 4 == 1) z[0] = 0.5f + 0.25f * place(random), z[1] = z[0] + 0.001f * (place(random) - 0.5f);
    if (i % 4 == 2) z[0] = 4.0f / 65536 * place(random), z[1] = top - 4.0f / 65536 * place(random);
    const int quads = DrawAndCheckLine(this, "line " + std::to_string(i), from, to, z, 1 + i % 5 / 4);
    EXPECT_GE(quads, 1) << "line " << i;
    EXPECT_LE(quads, 2) << "line " << i;
    quadsOf2 += quads == 2;
  }
  EXPECT_LE(quadsOf2, 12) << "lines that went as two quads";
}

// Lines of 10 to 300 pixels go as the one quad between their ends wherever that covers the walk's
// pixels: where the writer sends more than one, no quad a grid step outside the first and last
// pixel centres, its low edge on any grid points from a pixel and a grid step below those pixels'
// centres to two grid steps above, draws each walk pixel once and neither neighbour across it.
TEST_F(HwQuads, ShortLinesGoAsTheOneQuadBetweenTheirEndsWhereItCovers) {
  gc->span.rasterMode = MODE_RGBA;
  std::mt19937 random(77);
  std::uniform_real_distribution<float> place(0.0f, 1.0f);
  int several = 0;
  for (int i = 0; i < 400; i++) {
    Corner from, to;
    RandomLine(random, 10.0f + 290.0f * place(random), 400.0f, 200.0f, i % 2, &from, &to);
    WriteLine(this, from, to, nullptr);
    if (Written() <= 9u + 36u) continue;
    several++;
    const LineState l = gc->line;
    const int axis = l.yMajor ? 1 : 0;
    std::vector<std::array<int64_t, 2>> samples;
    LineWalk w = __glLineWalkStart(l);
    for (GLint k = 0; k < l.length; k++, __glLineWalkStep(w))
      samples.push_back({16 * ((int64_t)w.x + 1 - 6144), 16 * ((int64_t)w.y + 1 - 6144)});
    const auto &low = samples.front()[axis] < samples.back()[axis] ? samples.front() : samples.back();
    const auto &high = samples.front()[axis] < samples.back()[axis] ? samples.back() : samples.front();
    int covering = 0;
    for (int64_t a = low[1 - axis] - 17; a <= low[1 - axis] + 2; a++)
      for (int64_t b = high[1 - axis] - 17; b <= high[1 - axis] + 2; b++) {
        int64_t g[4][2];
        const int64_t along[2] = {low[axis] - 1, high[axis] + 1}, edge[2] = {a, b};
        for (int c = 0; c < 4; c++) {
          g[c][axis] = along[c >> 1];
          g[c][1 - axis] = edge[c >> 1] + 16 * (c & 1);
        }
        const GLfloat z[4] = {};
        static const int kOrders[2][3] = {{1, 0, 2}, {1, 2, 3}};
        const ChipTriangle t[2] = {SetUpTriangle(g, z, kOrders[0]), SetUpTriangle(g, z, kOrders[1])};
        auto times = [&](std::array<int64_t, 2> at, int64_t across) {
          at[1 - axis] += across;
          return (int)Draws(t[0], at[0], at[1]) + (int)Draws(t[1], at[0], at[1]);
        };
        bool covers = true;
        for (size_t k = 0; k < samples.size() && covers; k++)
          covers = times(samples[k], 0) == 1 && times(samples[k], -16) == 0 && times(samples[k], 16) == 0;
        covering += covers;
      }
    EXPECT_EQ(covering, 0) << "line " << i << " (" << from.x << ", " << from.y << ") - (" << to.x << ", " << to.y << ") went as "
                           << (Written() - 9) / 36 << " quads";
  }
  EXPECT_GT(several, 0) << "no line went as more than one quad: the check saw nothing";
}
