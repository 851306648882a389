// The 3D triangle object on a 64 x 64 5-5-5 surface: coverage by the sampling and fill rules,
// Gouraud colour, depth, alpha test, fog, blending with its second pass, the clip object, the
// colour and depth clears, and textures read through the texel fetch in Morton order. Expected
// pixels come from the rules in platform/kvx/README.md, worked out by hand in the tables.
#include "triangle_fixture.h"

namespace {

Packet P(float x, float y, ULONG colour = 0xFFFFFFFF, float z = 0.5f) { return {0, 0, colour, x, y, z, 1, 0, 0}; }

struct CoverageCase {
  const char *name;
  float x[3], y[3];
  ULONG pixels;                                   // pixels drawn
  std::vector<std::pair<ULONG, ULONG>> in, out;  // pixels that must and must not be drawn
};

// Pixel (i, j) is sampled at (i + 1, j + 1); samples on left and top edges are out, on right and
// bottom edges in; vertices snap down to the 1/16 grid.
const CoverageCase kCoverage[] = {
    {"right triangle", {0, 8, 0}, {0, 0, 8}, 28, {{0, 0}, {6, 0}, {0, 6}, {3, 3}}, {{7, 0}, {4, 3}, {0, 7}}},
    {"same, other winding", {0, 0, 8}, {0, 8, 0}, 28, {{6, 0}, {3, 3}}, {{7, 0}, {4, 3}}},
    {"sample on the top edge is out", {0, 8, 8}, {1, 1, 3}, 4, {{4, 1}, {7, 1}}, {{3, 1}, {7, 0}, {7, 2}}},
    {"snapped to the grid", {0.03f, 8.03f, 0.03f}, {0.03f, 0.03f, 8.03f}, 28, {{6, 0}, {3, 3}}, {{7, 0}}},
    // (-1/16, 0), (127/16, 0), (-1/16, 8): samples with x + y below 127/16, so up to 7.
    {"just below the grid, a whole step down", {-0.01f, 7.99f, -0.01f}, {0, 0, 8}, 21, {{5, 0}}, {{6, 0}}},
    {"thin sliver between samples", {0.2f, 9.8f, 0.2f}, {0.2f, 0.2f, 0.8f}, 0, {}, {{0, 0}}},
    {"far and NaN positions, cut at the pitch", {NAN, 2e9f, 0}, {0, 0, 64}, 63 * 64, {{0, 0}, {63, 62}}, {{0, 63}}},
    {"clipped by the surface's left and top", {-8, 24, -8}, {-8, -8, 24}, 120, {{0, 0}, {14, 0}, {0, 14}}, {{15, 0}}},
};

TEST_F(TriangleTest, CoverageFollowsTheSamplingRule) {
  for (const CoverageCase &c : kCoverage) {
    SCOPED_TRACE(c.name);
    Clear(0);
    Triangle(P(c.x[0], c.y[0]), P(c.x[1], c.y[1]), P(c.x[2], c.y[2]));
    EXPECT_EQ(Count(0x7FFF), c.pixels);
    for (auto &p : c.in) EXPECT_EQ(Pixel(p.first, p.second), 0x7FFF) << p.first << "," << p.second;
    for (auto &p : c.out) EXPECT_EQ(Pixel(p.first, p.second), 0) << p.first << "," << p.second;
  }
}

// Two triangles sharing an edge, added together: every pixel of the square exactly once.
TEST_F(TriangleTest, SharedEdgeDrawnOnce) {
  Clear(0);
  Control(0x10000100 | kDepthOff | kNoTexture);  // (ONE, ONE)
  Triangle(P(4, 4, 0xFF101010), P(20, 4, 0xFF101010), P(20, 20, 0xFF101010));
  Triangle(P(4, 4, 0xFF101010), P(20, 20, 0xFF101010), P(4, 20, 0xFF101010));
  USHORT once = 2 << 10 | 2 << 5 | 2;  // 16 of 255 is 1.95 of 31
  EXPECT_EQ(Count(once), 256u);
  EXPECT_EQ(Count(0), 64u * 64u - 256u);
}

TEST_F(TriangleTest, GouraudColourAtTheSample) {
  Clear(0);
  // Red from 0 at x = 0 to 248 at x = 62 along both rows of vertices: 4 per pixel.
  Triangle(P(0, 0, 0xFF000000), P(62, 0, 0xFFF80000), P(62, 30, 0xFFF80000));
  Triangle(P(0, 0, 0xFF000000), P(62, 30, 0xFFF80000), P(0, 30, 0xFF000000));
  for (ULONG x = 0; x < 61; x++) {
    ULONG red = (ULONG)floor(4.0 * (x + 1) * 31.0 / 255.0 + 0.5);
    EXPECT_EQ(Pixel(x, 10), red << 10) << x;
  }
}

struct FragmentCase {
  const char *name;
  ULONG control, alpha, fogColour;
  ULONG fog, colour;      // the vertices' fog byte and colour
  float z;
  USHORT before;          // colour and depth before the triangle
  USHORT depthBefore;
  USHORT after, depthAfter;
  ULONG secondPass;       // 0: none
};

const ULONG kDepthLess = 0x3021000, kDepthGreater = 0x3051000, kDepthWrites = 0x300000;

const FragmentCase kFragments[] = {
    {"plain", kDepthOff | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF, 0, 0xFF804020, 0.5f, 0, 0x1234, 16 << 10 | 8 << 5 | 4, 0x1234, 0},
    {"full fog", kDepthOff | kNoBlend | kNoTexture, 0x800, 0xFF0000FF, 255, 0xFFFF0000, 0.5f, 0, 0, 31, 0, 0},
    {"half fog", kDepthOff | kNoBlend | kNoTexture, 0x800, 0xFF0000FF, 128, 0xFFFF0000, 0.5f, 0, 0, 15 << 10 | 16, 0, 0},
    // The fog unit's bytes carry a 5-5-5 level times 8: fog colour bytes 15 and 7 are levels 1 and 0.
    {"full fog in level-times-8 bytes", kDepthOff | kNoBlend | kNoTexture, 0x800, 0xFF0F0007, 255, 0xFFFF0000, 0.5f, 0,
     0, 1 << 10, 0, 0},
    {"alpha GREATER 0.5 passes 128", 0x1081DF0, 0x57F, 0xFFFFFFFF, 0, 0x80FFFFFF, 0.5f, 0, 0, 0x7FFF, 0, 0},
    {"alpha GREATER 0.5 drops 127", 0x1081DF0, 0x57F, 0xFFFFFFFF, 0, 0x7FFFFFFF, 0.5f, 0, 0, 0, 0, 0},
    {"blend SRC_ALPHA, ONE_MINUS_SRC_ALPHA", 0x40811F0, 0x800, 0xFFFFFFFF, 0, 0x80000000, 0.5f, 0x7FFF, 0, 0x3DEF, 0, 0},
    // White at alpha 32/255 over black: 31 x 32/255 = 3.89, and the half level added to the sum
    // rounds it to 4.
    {"blend rounds the sum once", 0x40811F0, 0x800, 0xFFFFFFFF, 0, 0x20FFFFFF, 0.5f, 0, 0, 4 << 10 | 4 << 5 | 4, 0, 0},
    // Black over white: the factor is the source's own colour, 0, so white stays white.
    {"blend ZERO, ONE_MINUS_SRC_COLOR", 0x640815F0, 0x800, 0xFFFFFFFF, 0, 0xFF000000, 0.5f, 0x7FFF, 0, 0x7FFF, 0, 0},
    {"blend ONE, ONE", 0x140811F0, 0x800, 0xFFFFFFFF, 0, 0xFF404040, 0.5f, 0x2108, 0, 0x4210, 0, 0},
    {"blend ZERO, ONE writes no colour", 0x40081DF0, 0x800, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0.5f, 0x1111, 0, 0x1111, 0, 0},
    {"blend ONE, SRC_ALPHA in two passes", 0x840819F0, 0x800, 0xFFFFFFFF, 0, 0x80404040, 0.5f, 0x4210, 0, 0x4210, 0,
     0x10000000},
    {"depth LESS passes and writes", kDepthLess | kDepthWrites | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF, 0, 0xFFFFFFFF,
     0.25f, 0, 0x8000, 0x7FFF, 0x4000, 0},
    {"depth LESS fails", kDepthLess | kDepthWrites | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0.75f, 0,
     0x8000, 0, 0x8000, 0},
    {"depth LESS without writes", kDepthLess | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0.25f, 0, 0x8000,
     0x7FFF, 0x8000, 0},
    // z x 65536: the driver's window depth runs to 65535/65536.
    {"depth GREATER", kDepthGreater | kDepthWrites | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0.75f, 0,
     0x8000, 0x7FFF, 0xC000, 0},
    {"depth off leaves the depth", kDepthOff | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0.75f, 0, 0x8000,
     0x7FFF, 0x8000, 0},
    // Colour mode 2 (alpha and depth), depth mode 3 (depth alone): the failed fragment is
    // discarded, its depth too.
    {"alpha fails, depth passes", 0x2321DF0, 0x57F, 0xFFFFFFFF, 0, 0x10FFFFFF, 0.25f, 0, 0x8000, 0, 0x8000, 0},
};

TEST_F(TriangleTest, FragmentStages) {
  for (const FragmentCase &c : kFragments) {
    SCOPED_TRACE(c.name);
    Clear(0);
    if (c.before) {
      // A rectangle of format 0 takes the surface's own pixel, drawn with bit 15.
      w_.Set(2, 0x100E, {{0x300, 0}, {0x304, 0x8000u | c.before}, {0x400, 0}, {0x404, kSide << 16 | kSide}, {0x300, 1}});
    }
    ClearDepth(c.depthBefore);
    State(kTriVideo, kWhiteOffset, 0x22100000, c.control, c.alpha, c.fogColour);
    Packet v[3] = {{0, c.fog, c.colour, 0, 0, c.z, 1, 0, 0}, {0, c.fog, c.colour, 32, 0, c.z, 1, 0, 0},
                   {0, c.fog, c.colour, 0, 32, c.z, 1, 0, 0}};
    Triangle(v[0], v[1], v[2]);
    if (c.secondPass) {
      Control((c.control & 0x0FFFF2FF) | c.secondPass);
      v[2].control = 0x102;
      Send(v[2], 6);
      Control(c.control);
    }
    EXPECT_EQ(Pixel(4, 4), c.after);
    EXPECT_EQ(Depth(4, 4), c.depthAfter);
    EXPECT_EQ(Pixel(40, 40), c.before);  // outside the triangle
  }
}

// Controls 0, 1, 0x12, 0x21, 0x12: a fan of three triangles around slot 0.
TEST_F(TriangleTest, FanThroughSlots) {
  Clear(0);
  const float x[5] = {16, 32, 32, 16, 0}, y[5] = {0, 0, 16, 16, 16};
  const ULONG controls[5] = {0, 1, 0x12, 0x21, 0x12};
  for (ULONG k = 0; k < 5; k++) {
    Packet p = P(x[k], y[k]);
    p.control = controls[k];
    Send(p, k);
  }
  // The square, and the half square to its left whose samples lie right of its diagonal.
  EXPECT_EQ(Count(0x7FFF), 256u + 136u);
  EXPECT_EQ(Pixel(31, 0), 0x7FFF);
  EXPECT_EQ(Pixel(15, 0), 0x7FFF);
  EXPECT_EQ(Pixel(14, 0), 0);
  EXPECT_EQ(Pixel(0, 15), 0x7FFF);
}

TEST_F(TriangleTest, ClipObjectAndClears) {
  Clear(0);
  w_.Set(2, 0x100E, {{0x304, 0x00102030}, {0x400, 0}, {0x404, kSide << 16 | kSide}});
  EXPECT_EQ(Pixel(0, 0), 0);                          // no alpha byte: nothing drawn
  Clear(0x102030, 2, 3, 4, 5);
  USHORT expected = 2 << 10 | 4 << 5 | 6;             // 16, 32, 48 of 255 in 31 levels
  EXPECT_EQ(Pixel(2, 3), expected);
  EXPECT_EQ(Pixel(5, 7), expected);
  EXPECT_EQ(Pixel(6, 7), 0);
  ClearDepth(0x1234);
  EXPECT_EQ(Depth(63, 63), 0x1234);
  ClearDepth(0);
  EXPECT_EQ(Depth(0, 0), 0);
  Clear(0);
  w_.Set(0, 0x1012, {{0x300, 4 << 16 | 2}, {0x304, 3 << 16 | 5}});
  Triangle(P(0, 0), P(64, 0), P(0, 64));
  EXPECT_EQ(Count(0x7FFF), 15u);
  EXPECT_EQ(Pixel(2, 4), 0x7FFF);
  EXPECT_EQ(Pixel(6, 6), 0x7FFF);
  EXPECT_EQ(Pixel(7, 6), 0);
}

}  // namespace
