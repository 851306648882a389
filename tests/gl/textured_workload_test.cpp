// The textured workloads of bench_gl (bench/gl/workloads.h), drawn through opengl32 as the bench
// draws them: the last frame of each is the same, pixel for pixel, whether the textured span stage
// reads its runs in the loops per filter and storage format (as the picker installs it) or as it
// reads every other state (the same stage without those loops, "__GL_DISABLE_TEXEL_RUNS").
#include <gtest/gtest.h>
#include <stdlib.h>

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

// The workload's state, its frame drawn twice (the second kept), without the run loops
// ("__GL_DISABLE_TEXEL_RUNS") where asked.
Frames LastFrame(const Workload &w, bool withoutRuns) {
  if (withoutRuns)
    setenv("__GL_DISABLE_TEXEL_RUNS", "1", 1);
  else
    unsetenv("__GL_DISABLE_TEXEL_RUNS");
  Frames f;
  KvglWindow win;
  EXPECT_TRUE(KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win));
  SetUp(kKora, w);
  const std::vector<Vertex> v = MakeTriangles(w);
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

TEST(GlTexturedWorkloads, LastFrameIsTheSameWithAndWithoutTheRunLoops) {
  int textured = 0;
  for (const Workload &w : kWorkloads) {
    if (!w.textured) continue;
    SCOPED_TRACE(w.name);
    textured++;
    const Frames loops = LastFrame(w, false), without = LastFrame(w, true);
    EXPECT_NE(loops.texture, without.texture) << "the stages with and without the run loops drew";
    int differ = 0, lit = 0;
    for (size_t i = 0; i < loops.pixels.size(); i++) {
      differ += loops.pixels[i] != without.pixels[i];
      lit += loops.pixels[i] != 0;
    }
    EXPECT_EQ(differ, 0) << "pixels differ";
    EXPECT_GT(lit, kWidth * kHeight / 4) << "the triangles cover the window";
  }
  EXPECT_EQ(textured, 25);
}

}  // namespace
