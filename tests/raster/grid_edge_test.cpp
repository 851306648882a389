// Edge set-up on the 1/16 grid against plain 64-bit division, across the sizes where the set-up
// divides in 32 bits and where it must not (numerators and denominators near 2^31, far-out
// origins, both slopes, remainders of both signs), and floor division at the same boundaries.
// The ranges keep every product within 63 bits, so the reference is exact.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>

#include "raster/grid_edge.h"

namespace {

typedef int64_t Wide;

Wide floorDiv(Wide a, Wide b) {
  Wide q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// ceil(num * 2^31 / den) for 0 <= num < den.
GLuint fraction(Wide num, Wide den) { return num <= 0 ? 0 : (GLuint)(((num << 31) + den - 1) / den); }

// The edge as defined: first sample's x and fraction, the truncated row step and its fraction.
GridEdge exactEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, GLint row) {
  GridEdge e = {};
  const Wide dy = y1 - y0, dx = x1 - x0, den = 16 * dy;
  const Wide num = (Wide)x0 * dy + ((Wide)(row + 1) * 16 - y0) * dx;
  const Wide xi = floorDiv(num, den);
  e.x = (GLint)xi;
  e.err = fraction(num - xi * den, den);
  const Wide q = (16 * dx) / den, rem = 16 * dx - q * den;
  e.step[0] = (GLint)q;
  const bool rising = rem >= 0 && dx >= 0;
  e.step[1] = rising ? (GLint)q + 1 : (GLint)q - 1;
  e.errStep = rising ? fraction(rem, den) : rem == 0 ? 0 : 0x80000000u + fraction(den + rem, den);
  return e;
}

TEST(GridEdge, SetUpIsExactOnBothSidesOfThe32BitRange) {
  std::mt19937_64 rng(31);
  int checked = 0;
  // Magnitudes of the origin and of the edge's extent, in 1/16 units: small edges near the
  // origin, edges whose x0 * dy crosses 2^31, tall edges with den near 2^31, far-out origins.
  const struct {
    int64_t origin, extent;
  } ranges[] = {{1 << 10, 64},       {1 << 16, 1 << 12},  {1 << 20, 1 << 11},  {1 << 21, 1 << 11},
                {1 << 12, 1 << 26},  {1 << 4, ((int64_t)1 << 27) - 1}, {(int64_t)1 << 31, 1 << 8},
                {(int64_t)1 << 33, 1 << 20}};
  for (const auto &r : ranges) {
    for (int n = 0; n < 20000; n++) {
      auto pick = [&](int64_t m) { return (int64_t)(rng() % (uint64_t)(2 * m + 1)) - m; };
      const int64_t x0 = pick(r.origin), y0 = pick(r.origin);
      const int64_t x1 = x0 + pick(r.extent), y1 = y0 + 1 + (int64_t)(rng() % (uint64_t)r.extent);
      // The first row the edge is sampled at, as the rasterizer starts it.
      const GLint row = (GLint)floorDiv(y0, 16);
      const GridEdge got = __glSetupGridEdge(x0, y0, x1, y1, row), want = exactEdge(x0, y0, x1, y1, row);
      ASSERT_EQ(got.x, want.x) << x0 << " " << y0 << " " << x1 << " " << y1;
      ASSERT_EQ(got.err, want.err) << x0 << " " << y0 << " " << x1 << " " << y1;
      ASSERT_EQ(got.step[0], want.step[0]) << x0 << " " << y0 << " " << x1 << " " << y1;
      ASSERT_EQ(got.step[1], want.step[1]) << x0 << " " << y0 << " " << x1 << " " << y1;
      ASSERT_EQ(got.errStep, want.errStep) << x0 << " " << y0 << " " << x1 << " " << y1;
      checked++;
    }
  }
  EXPECT_EQ(checked, 8 * 20000);
}

TEST(GridEdge, FloorDivisionAtThe32BitBoundary) {
  const int64_t values[] = {0, 1, -1, 15, -15, 16, -16, 17, -17, INT32_MAX, INT32_MIN,
                            (int64_t)INT32_MAX + 1, (int64_t)INT32_MIN - 1, (int64_t)1 << 40,
                            -((int64_t)1 << 40) - 3};
  const int64_t divisors[] = {1, 16, 7, INT32_MAX, (int64_t)INT32_MAX + 1, (int64_t)1 << 35};
  for (int64_t a : values)
    for (int64_t b : divisors) EXPECT_EQ((Wide)__glFloorDiv(a, b), floorDiv(a, b)) << a << " / " << b;
}

}  // namespace
