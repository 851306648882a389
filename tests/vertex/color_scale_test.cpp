// Colours in buffer scale: a float colour array's channels are each the product with the channel's
// scale rounded once and clamped to [0, scale] on the bit pattern, read within the element's own
// bytes; and glColor stores the scaled colour NT's modes give whatever modes the caller has loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "../caller_modes.h"
#include "frame/state.h"
#include "vertex/fetch.h"
#include "vertex/light_pick.h"
#include "vertex_fixture.h"

namespace {

GLuint Bits(GLfloat f) {
  GLuint b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

GLfloat FromBits(GLuint b) {
  GLfloat f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Distinct scales, so that a channel scaled by another's shows.
constexpr GLfloat kScales[4] = {31.0f, 63.0f, 15.0f, 255.0f};  // red, green, blue, alpha

void SetScales(GlContext *gc) {
  gc->limits.redScale = kScales[0];
  gc->limits.greenScale = kScales[1];
  gc->limits.blueScale = kScales[2];
  gc->limits.alphaScale = kScales[3];
}

// The definition: at or below zero (as an integer bit pattern: -0.0 and negative NaNs too) 0, at or
// above 1 (positive NaNs too) the scale, else the exact product rounded once to a float.
GLfloat Reference(GLfloat c, GLfloat scale) {
  const GLint bits = (GLint)Bits(c);
  if (bits <= 0) return 0.0f;
  if (std::isnan(c) || c >= 1.0f) return scale;
  return (GLfloat)((double)c * (double)scale);
}

TEST(ColorScale, FloatArrayColoursAreTheProductRoundedOnceAndClampedOnTheBits) {
  const GLfloat channels[] = {
      -0.0f, 0.0f, -0.5f, FromBits(0x00000001u) /* smallest denormal */, FromBits(0x007FFFFFu),
      1e-30f, 0.1f, 1.0f / 3.0f, 0.5f, FromBits(0x3F7FFFFFu) /* just below 1 */, 1.0f, 1.5f,
      std::numeric_limits<GLfloat>::infinity(), -std::numeric_limits<GLfloat>::infinity(),
      FromBits(0x7FC00000u) /* NaN */, FromBits(0xFFC00000u) /* negative NaN */};
  GlContext *gc = (GlContext *)std::calloc(1, sizeof(GlContext));
  SetScales(gc);
  const GlArrayFetchProc fetch4 = __glColorArrayProcs.fetch[__glArrayTableIndex(GL_FLOAT, 4)];
  ASSERT_NE(fetch4, nullptr);
  struct Form {
    const char *name;
    GLint size;
    GlArrayFetchProc fetch;
  } forms[] = {{"3 floats", 3, __glFetchColor3f}, {"4 floats", 4, fetch4}};
  const int n = (int)(sizeof channels / sizeof channels[0]);
  for (const Form &f : forms) {
    // Each channel value in every position, the others cycling through the table.
    for (int i = 0; i < n; i++)
      for (int k = 0; k < f.size; k++) {
        // The element ends its allocation, so a read past it is caught by the address sanitizer.
        GLfloat *element = (GLfloat *)std::malloc((size_t)f.size * sizeof(GLfloat));
        for (int j = 0; j < f.size; j++) element[j] = channels[(i + (j - k + f.size) * 5) % n];
        element[k] = channels[i];
        GlVertex v{};
        f.fetch(gc, element, &v);
        for (int j = 0; j < 4; j++) {
          const GLfloat want = j < f.size ? Reference(element[j], kScales[j]) : kScales[3];
          EXPECT_EQ(Bits(v.frontColor[j]), Bits(want))
              << f.name << ", channel " << j << " from " << element[j] << " (bits " << std::hex
              << Bits(element[j]) << ")";
        }
        std::free(element);
      }
  }
  std::free(gc);
}

struct ScaledColor {
  GLuint bits[4];
  GLfloat given[4];  // the current colour as converted
};

// The scaled colour each form of glColor leaves, every call made under the given modes; the
// caller's modes are its own again after each call.
std::vector<ScaledColor> ColorsUnder(GlContext *gc, WORD x87, DWORD mxcsr) {
  // The arguments are made before the modes change: the caller's own conversions are its affair.
  std::mt19937 rng(1996);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Args {
    GLfloat f[4];
    GLint i[3];
  } args[64];
  for (Args &a : args)
    for (int k = 0; k < 4; k++) {
      const double d = unit(rng);
      a.f[k] = (GLfloat)d;
      if (k < 3) a.i[k] = (GLint)(d * 2e9);
    }
  std::vector<ScaledColor> out;
  const WORD savedX87 = X87GetControlWord();
  const DWORD savedMxcsr = MxcsrGet();
  for (int i = 0; i < 64; i++) {
    const Args &a = args[i];
    X87SetControlWord(x87);
    MxcsrSet(mxcsr);
    // Floats and integers: qemu's x87, which runs the i386 tests here, rounds a load of a
    // double to the precision the caller set, before the driver can load NT's.
    switch (i % 3) {
      case 0: glColor3f(a.f[0], a.f[1], a.f[2]); break;
      case 1: glColor4fv(a.f); break;
      default: glColor3iv(a.i); break;
    }
    const WORD afterX87 = X87GetControlWord();
    const DWORD afterMxcsr = MxcsrGet() & ~0x3Fu;
    X87SetControlWord(savedX87);
    MxcsrSet(savedMxcsr);
    EXPECT_EQ(afterX87, x87) << "the caller's x87 control word after glColor";
    EXPECT_EQ(afterMxcsr, mxcsr) << "the caller's MXCSR modes after glColor";
    ScaledColor s;
    for (int k = 0; k < 4; k++) {
      s.bits[k] = Bits(gc->current.scaledColor[k]);
      s.given[k] = gc->current.currentColor[k];
    }
    out.push_back(s);
  }
  return out;
}

TEST_F(VertexFixture, GlColorUnderEveryCallersModesScalesAsUnderNts) {
  SetScales(gc);
  gc->procs.applyColor = __glScaleCurrentColor;
  const std::vector<ScaledColor> nt = ColorsUnder(gc, kNtModes.x87, kNtModes.mxcsr);
  // The colours are ones where rounding decides: most products are not floats.
  int inexact = 0;
  for (const ScaledColor &s : nt)
    for (int k = 0; k < 4; k++) inexact += (double)FromBits(s.bits[k]) != (double)s.given[k] * (double)kScales[k];
  EXPECT_GT(inexact, 150);
  for (const CallerModes &m : kCallerModes) {
    const std::vector<ScaledColor> caller = ColorsUnder(gc, m.x87, m.mxcsr);
    ASSERT_EQ(caller.size(), nt.size());
    int differ = 0;
    for (size_t i = 0; i < nt.size(); i++)
      for (int k = 0; k < 4; k++) differ += caller[i].bits[k] != nt[i].bits[k];
    EXPECT_EQ(differ, 0) << "scaled channels differ under " << m.name;
  }
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
