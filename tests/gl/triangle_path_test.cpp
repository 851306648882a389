// Which set-up and which walk fill a triangle, for a table of states drawn through opengl32: the
// generated triangle set-up with the MMX walk (with and without its depth test), with the fused
// walk's x87 loop or with the walk that calls the span stages; the fixed rasterizer; the span-array
// path. The paths draw the same pixels, so only the context's counts of the triangles each path
// filled tell them apart; a picker change that quietly hands a state to another path fails here.
// The MMX column holds where the driver uses MMX, the other one under "__GL_FORCE_MMX=0" (a run of
// its own, see tests/CMakeLists.txt).
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "gl/current_context.h"
#include "gl/window64.h"

namespace {

#if defined(__i386__)

// The current context's counts.
const GLuint *TrianglesBy() {
  const GlContext *gc = CurrentGlContext();
  EXPECT_NE(gc, nullptr);
  return gc->span.trianglesBy;
}

// The paths a triangle went through, one bit per TRIANGLES_BY_* entry.
enum : unsigned {
  BY_GENERATED = 1u << TRIANGLES_BY_GENERATED,
  BY_MMX = 1u << TRIANGLES_BY_MMX_WALK,
  BY_X87 = 1u << TRIANGLES_BY_X87_WALK,
  BY_STAGES = 1u << TRIANGLES_BY_STAGE_WALK,
  BY_FIXED = 1u << TRIANGLES_BY_FIXED,
  BY_GENERAL = 1u << TRIANGLES_BY_GENERAL,
};

std::string Names(unsigned paths) {
  static const char *const kNames[TRIANGLES_BY_COUNT] = {"generated set-up", "MMX walk", "x87 walk",
                                                         "stage walk", "fixed rasterizer",
                                                         "span-array path"};
  std::string s;
  for (int k = 0; k < TRIANGLES_BY_COUNT; k++)
    if (paths & 1u << k) s += std::string(s.empty() ? "" : " + ") + kNames[k];
  return s.empty() ? "nothing" : s;
}

void SmoothDepthLess() {
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
}
void FlatDitherDepthLequalNoWrites() {
  glShadeModel(GL_FLAT);
  glEnable(GL_DITHER);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
}
void Blend() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
void BlendDepthGreater() {
  Blend();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
}
void FixedRasterizer() {
  setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  SmoothDepthLess();
}
void FixedBlend() {
  setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  Blend();
}
void BlendAlphaTest() {
  Blend();
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.1f);
}
// The offset moves depth only: it takes part under a depth test.
void OffsetFill() {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1, 1);
}
void StencilReplace() {
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}
void PolygonSmooth() { glEnable(GL_POLYGON_SMOOTH); }

struct TrianglePathCase {
  const char *name;
  int format;  // index into kFormats below
  void (*state)();
  bool small;  // a triangle of 8 pixels: the fused walk leaves such triangles to its x87 loop
  unsigned withMmx, withoutMmx;
};

const struct {
  int bits;
  bool green6;
} kPathFormats[] = {{16, false}, {16, true}, {8, false}};

const TrianglePathCase kTrianglePathCases[] = {
    {"smooth, depth less", 0, SmoothDepthLess, false, BY_GENERATED | BY_MMX, BY_GENERATED | BY_X87},
    {"smooth, depth less, small", 0, SmoothDepthLess, true, BY_GENERATED | BY_X87, BY_GENERATED | BY_X87},
    {"5-6-5 flat dither, depth lequal without writes", 1, FlatDitherDepthLequalNoWrites, false,
     BY_GENERATED | BY_MMX, BY_GENERATED | BY_X87},
    {"blend", 0, Blend, false, BY_GENERATED | BY_MMX, BY_GENERATED | BY_STAGES},
    // The x87 loop does not blend: the MMX walk keeps small blended triangles.
    {"blend, small", 0, Blend, true, BY_GENERATED | BY_MMX, BY_GENERATED | BY_STAGES},
    {"blend, depth greater", 0, BlendDepthGreater, false, BY_GENERATED | BY_MMX, BY_GENERATED | BY_STAGES},
    {"stencil", 0, StencilReplace, false, BY_GENERATED | BY_STAGES, BY_GENERATED | BY_STAGES},
    {"generated set-up switched off", 0, FixedRasterizer, false, BY_FIXED, BY_FIXED},
    {"polygon offset fill", 0, OffsetFill, false, BY_FIXED, BY_FIXED},
    {"polygon smooth", 0, PolygonSmooth, false, BY_GENERAL, BY_GENERAL},
    // Unblended, 3-3-2 has the fused walk's x87 loop; blended, its colour stages and generic store
    // stand in for the MMX walk; other colour operations are the span-array path's.
    {"3-3-2 smooth, depth less", 2, SmoothDepthLess, false, BY_GENERATED | BY_MMX, BY_GENERATED | BY_X87},
    {"3-3-2 smooth, depth less, small", 2, SmoothDepthLess, true, BY_GENERATED | BY_X87, BY_GENERATED | BY_X87},
    {"3-3-2 blend, depth greater", 2, BlendDepthGreater, false, BY_GENERATED | BY_MMX, BY_GENERATED | BY_STAGES},
    {"3-3-2 blend, generated set-up switched off", 2, FixedBlend, false, BY_FIXED, BY_FIXED},
    {"3-3-2 stencil", 2, StencilReplace, false, BY_GENERAL, BY_GENERAL},
    {"3-3-2 blend, alpha test", 2, BlendAlphaTest, false, BY_GENERAL, BY_GENERAL},
};

TEST(GlTrianglePath, EachStateIsFilledByItsPath) {
  for (const TrianglePathCase &c : kTrianglePathCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(KvglSetDisplayFormat(kPathFormats[c.format].bits, kPathFormats[c.format].green6));
    Window win;
    c.state();
    GLuint before[TRIANGLES_BY_COUNT];
    memcpy(before, TrianglesBy(), sizeof before);
    const float s = c.small ? 4.0f : 56.0f;
    glBegin(GL_TRIANGLES);
    glColor4f(0.9f, 0.2f, 0.4f, 0.5f);
    glVertex3f(4, 4, -0.5f);
    glColor4f(0.1f, 0.7f, 0.3f, 0.75f);
    glVertex3f(4 + s, 4, 0.5f);
    glColor4f(0.5f, 0.5f, 0.9f, 0.25f);
    glVertex3f(4, 4 + s, 0.0f);
    glEnd();
    glFinish();
    unsetenv("__GL_DISABLE_OG_TRIANGLE");
    unsigned paths = 0;
    for (int k = 0; k < TRIANGLES_BY_COUNT; k++) {
      const GLuint n = TrianglesBy()[k] - before[k];
      EXPECT_LE(n, 1u) << "one triangle";
      paths |= n ? 1u << k : 0;
    }
    const unsigned expected = MmxInUse() ? c.withMmx : c.withoutMmx;
    EXPECT_EQ(paths, expected) << "filled by " << Names(paths) << ", expected " << Names(expected);
  }
  KvglSetDisplayFormat(16, false);
}

#endif

}  // namespace
