// The textured workloads of bench_gl (bench/gl/workloads.h), drawn through opengl32 as the bench
// draws them: the last frame of each is the same, pixel for pixel, whether the textured span stage
// reads its runs in the loops per filter and storage format (as the picker installs it) or as it
// reads every other state (the same stage without those loops, "__GL_DISABLE_TEXEL_RUNS").
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "../../bench/gl/workloads.h"
#include "gl/current_context.h"
#include "opengl32/front.h"
#include "raster/spanrec.h"

namespace {

struct Frames {
  std::vector<uint16_t> pixels;
  SpanStage texture;  // the textured-span stage that drew them
};

// Wrap modes of the two axes, and the texture coordinates moved and scaled (each s to
// s scale + s0, each t to t scale + t0), for a workload drawn otherwise than the bench draws it.
struct Wraps {
  GLenum s, t;
  GLfloat scale, s0, t0;
};

// The workload's state, its frame drawn twice (the second kept), without the run loops
// ("__GL_DISABLE_TEXEL_RUNS") where asked; with other wrap modes and coordinates where given.
Frames LastFrame(const Workload &w, bool withoutRuns, const Wraps *wraps = nullptr) {
  if (withoutRuns)
    setenv("__GL_DISABLE_TEXEL_RUNS", "1", 1);
  else
    unsetenv("__GL_DISABLE_TEXEL_RUNS");
  Frames f;
  KvglWindow win;
  EXPECT_TRUE(KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win));
  SetUp(kKora, w);
  std::vector<Vertex> v = MakeTriangles(w);
  if (wraps) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wraps->s);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wraps->t);
    const GLfloat border[4] = {0.8f, 0.3f, 0.55f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (Vertex &p : v) {
      p.tex[0] = p.tex[0] * wraps->scale + wraps->s0;
      p.tex[1] = p.tex[1] * wraps->scale + wraps->t0;
    }
  }
  Frame(kKora, w, v);
  Frame(kKora, w, v);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  f.texture = CurrentGlContext()->procs.spanStages[SPAN_TEXTURE];
  f.pixels.resize((size_t)kWidth * kHeight);
  EXPECT_TRUE(KvglReadPixels(&win, KVGL_FRONT, f.pixels.data(), f.pixels.size()));
  KvglDestroyWindow(&win);
  unsetenv("__GL_DISABLE_TEXEL_RUNS");
  return f;
}

// The frames of the stages with and without the run loops: every pixel the same, and the triangles
// cover the window.
void ExpectSameFrame(const Frames &loops, const Frames &without) {
  EXPECT_NE(loops.texture, without.texture) << "the stages with and without the run loops drew";
  int differ = 0, lit = 0;
  for (size_t i = 0; i < loops.pixels.size(); i++) {
    differ += loops.pixels[i] != without.pixels[i];
    lit += loops.pixels[i] != 0;
  }
  EXPECT_EQ(differ, 0) << "pixels differ";
  EXPECT_GT(lit, kWidth * kHeight / 4) << "the triangles cover the window";
}

TEST(GlTexturedWorkloads, LastFrameIsTheSameWithAndWithoutTheRunLoops) {
  int textured = 0;
  for (const Workload &w : kWorkloads) {
    if (!w.textured) continue;
    SCOPED_TRACE(w.name);
    textured++;
    const Frames loops = LastFrame(w, false), without = LastFrame(w, true);
    ExpectSameFrame(loops, without);
  }
  EXPECT_EQ(textured, 25);
}

// The clamped workloads with one axis clamped and the other repeating, and with coordinates whose
// spans cross the texture's edges, reach past them into the border colour, or lie far outside it:
// the same frame, pixel for pixel, with and without the run loops.
TEST(GlTexturedWorkloads, ClampedAndMixedWrapFramesAreTheSameWithAndWithoutTheRunLoops) {
  const struct {
    const char *workload;
    Wraps wraps;
  } cases[] = {
      {"clamp-bilinear/1000px", {GL_CLAMP, GL_REPEAT, 1, 0, 0}},
      {"clamp-bilinear/1000px", {GL_REPEAT, GL_CLAMP, 1, 0, 0}},
      {"clamp-trilinear/1000px", {GL_CLAMP, GL_REPEAT, 1, 0, 0}},
      {"clamp-trilinear/100px", {GL_REPEAT, GL_CLAMP, 1, 0, 0}},
      // Across both edges, a width either side.
      {"clamp-bilinear/1000px", {GL_CLAMP, GL_CLAMP, 3, -1, -1}},
      {"clamp-trilinear/1000px", {GL_CLAMP, GL_CLAMP, 3, -1, -1}},
      {"fastest-clamp-bilinear/1000px", {GL_CLAMP, GL_REPEAT, 3, -1, -1}},
      {"clamp-nearest/1000px", {GL_REPEAT, GL_CLAMP, 3, -1, -1}},
      // Far outside: 40000 widths on s, past t's edge.
      {"clamp-bilinear/1000px", {GL_CLAMP, GL_CLAMP, 1, 40000, 0.75f}},
      {"clamp-trilinear/1000px", {GL_CLAMP, GL_REPEAT, 1, -40000, 0}},
      {"fastest-clamp-nearest/1000px", {GL_CLAMP, GL_CLAMP, 1, -40000, 0.75f}},
  };
  for (const auto &c : cases) {
    const Workload *w = nullptr;
    for (const Workload &k : kWorkloads)
      if (strcmp(k.name, c.workload) == 0) w = &k;
    ASSERT_NE(w, nullptr) << c.workload;
    SCOPED_TRACE(testing::Message() << c.workload << std::hex << " wrap " << c.wraps.s << ", " << c.wraps.t
                                    << std::dec << " coordinates times " << c.wraps.scale << " plus "
                                    << c.wraps.s0 << ", " << c.wraps.t0);
    const Frames loops = LastFrame(*w, false, &c.wraps), without = LastFrame(*w, true, &c.wraps);
    ExpectSameFrame(loops, without);
  }
}

}  // namespace
