// The step of a textured span's straight line over a piece (raster/span_step.h), in both forms:
// the division that the x86-64 build's stages take and the integer quotient of the i386 build's,
// each reached from both builds' tests.
#include <gtest/gtest.h>
#include <limits.h>

#include "raster/span_step.h"

namespace {

struct Form {
  const char *name;
  GLint (*step)(GLint d, GLint n);
};
const Form kForms[] = {{"division", [](GLint d, GLint n) { return spanstep::byDivision(d, n); }},
                       {"quotient", [](GLint d, GLint n) { return spanstep::byQuotient(d, n); }}};

// Known steps: ties to even both ways and on both sides of 0, odd and even lengths, and
// differences that the 32-bit range holds.
TEST(SpanStep, BothFormsRoundToNearestTiesToEven) {
  const struct {
    GLint from, to, n, want;
  } cases[] = {
      {0, 8, 16, 0},           // 1/2: down to the even 0
      {0, 24, 16, 2},          // 3/2: up to the even 2
      {0, -8, 16, 0},          // -1/2
      {0, -24, 16, -2},        // -3/2
      {0, 40, 16, 2},          // 5/2: down
      {0, -40, 16, -2},        // -5/2: up
      {0, 9, 16, 1},           // 9/16
      {0, 7, 16, 0},           // 7/16
      {0, -9, 16, -1},         // -9/16
      {0, -7, 16, 0},          // -7/16
      {0, 3, 6, 0},            // 1/2 over an even length that is no power of two
      {0, 9, 6, 2},            // 3/2
      {0, -9, 6, -2},          // -3/2
      {0, 15, 6, 2},           // 5/2
      {0, 2, 3, 1},            // 2/3, odd length
      {0, -2, 3, -1},          // -2/3
      {0, 1, 3, 0},            // 1/3
      {0, -1, 3, 0},           // -1/3
      {0, 50, 7, 7},           // 7 1/7
      {5, -26, 5, -6},         // -31/5
      {100, 100, 9, 0},        // no change
      {0x10000, 0x38000, 15, 10923},  // 163840/15 = 10922.67
      {INT_MIN, INT_MAX, 1, INT_MAX},   // past the range: held to its top
      {INT_MAX, INT_MIN, 1, INT_MIN},   // and its bottom
      {INT_MIN, INT_MAX, 2, 0x40000000},  // (2^31 - 1) / 2 = 2^30 - 1/2: up to the even 2^30
      {INT_MAX, INT_MIN, 16, -0x8000000},
      {-0x40000000, 0x40000000, 16, 0x8000000},
  };
  for (const Form &f : kForms)
    for (const auto &c : cases)
      EXPECT_EQ(f.step(spanstep::difference(c.from, c.to), c.n), c.want)
          << f.name << ": " << c.from << " to " << c.to << " over " << c.n;
  EXPECT_EQ(spanstep::stepOver(INT_MIN, INT_MAX, 1), INT_MAX);
  EXPECT_EQ(spanstep::stepOver(0, 24, 16), 2);
}

// Every length from 1 to 16, over differences around 0, around each tie and at both ends of the
// range: the two forms agree everywhere, and each step times n lies within n / 2 of the difference.
TEST(SpanStep, BothFormsAgreeOverEveryLength) {
  for (GLint n = 1; n <= 16; n++) {
    const auto check = [n](GLint d) {
      const GLint a = spanstep::byDivision(d, n), b = spanstep::byQuotient(d, n);
      ASSERT_EQ(a, b) << d << " over " << n;
      const long long off = (long long)a * n - d;
      ASSERT_LE(2 * (off < 0 ? -off : off), n) << d << " over " << n;
    };
    for (GLint d = -100000; d <= 100000; d++) check(d);
    for (GLint d = INT_MAX - 100000; d < INT_MAX; d++) check(d);
    check(INT_MAX);
    for (GLint d = INT_MIN; d < INT_MIN + 100000; d++) check(d);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
