// Words that both builds must draw alike: the i386 build computes on the x87, the x86-64 build
// partly in SSE, and a value that one build rounds to float and the other keeps in an x87 register
// moves a pixel a level. Each fixture is one triangle whose listed pixels sit at such a boundary;
// their words are the ones the i386 driver draws.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "../../bench/gl/workloads.h"
#include "../window_ortho.h"
#include "gl/current_context.h"
#include "opengl32/front.h"

namespace {

struct Word {
  int x, y;  // y up, as in GL
  uint16_t word;
};

// Smooth colours on a 64x64 window, orthographic, dithered (GL's default): the colour's scale to
// the 5-bit channels (31/255) rounded once, not from a reciprocal kept unrounded.
void SmoothTriangle() {
  OrthoOverWindow64();
  glShadeModel(GL_SMOOTH);
  const GLfloat v[3][6] = {{0.00714276545f, 0.441281199f, 0.853955269f, 26.0820637f, 38.471481f, 0},
                           {0.103370391f, 0.065395005f, 0.674802303f, 33.2670593f, 26.290512f, 0},
                           {0.584247589f, 0.875521839f, 0.940584838f, 38.2630272f, 45.656479f, 0}};
  glInterleavedArrays(GL_C3F_V3F, 0, v);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// One textured triangle of bench_gl's perspective workload (its 46th): a corner's window y
// projected with 1 / w rounded to float, as the generated vertex routines multiply by it.
void PerspectiveTriangle() {
  const Workload &w = kWorkloads[15];
  EXPECT_STREQ(w.name, "persp-nearest/100px");
  SetUp(kKora, w);
  const std::vector<Vertex> all = MakeTriangles(w);
  const std::vector<Vertex> one(all.begin() + 3 * 45, all.begin() + 3 * 46);
  glClear(GL_COLOR_BUFFER_BIT);
  glInterleavedArrays(GL_T2F_C3F_V3F, 0, one.data());
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

struct Fixture {
  const char *name;
  int width, height;  // of the window
  void (*draw)();
  std::vector<Word> words;
};

const Fixture kFixtures[] = {
    {"smooth colour", 64, 64, SmoothTriangle, {{31, 35, 0x1999}, {30, 35, 0x1199}, {32, 35, 0x1998}, {31, 36, 0x19B9}}},
    {"perspective corner",
     kWidth,
     kHeight,
     PerspectiveTriangle,
     {{285, 461, 0x3864}, {286, 460, 0x3884}, {286, 458, 0x4084}, {288, 457, 0x3C84}, {286, 456, 0x44A3}}},
};

TEST(BuildWords, FixturesDrawTheI386DriversWords) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    KvglWindow win;
    ASSERT_TRUE(KvglCreateWindow(0, 0, f.width, f.height, KVGL_SINGLE_BUFFERED, &win));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    f.draw();
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint16_t> px((size_t)f.width * f.height);
    EXPECT_TRUE(KvglReadPixels(&win, KVGL_FRONT, px.data(), px.size()));
    KvglDestroyWindow(&win);
    for (const Word &w : f.words) {
      SCOPED_TRACE(testing::Message() << "pixel " << w.x << "," << w.y);
      EXPECT_EQ(px[(size_t)(f.height - 1 - w.y) * f.width + w.x], w.word);
    }
  }
}

// 255 to 31 in one division: 31/255 rounded to float. The product of 31 with the float reciprocal
// of 255 is a unit higher in the last place.
TEST(BuildWords, ColourScaleToTheChannelsIsTheQuotientRoundedOnce) {
  KvglWindow win;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 64, 64, KVGL_SINGLE_BUFFERED, &win));
  const GlLimits &l = CurrentGlContext()->limits;
  const GLfloat ratios[3] = {l.redRatio, l.greenRatio, l.blueRatio};
  for (GLfloat r : ratios) {
    uint32_t bits;
    memcpy(&bits, &r, sizeof bits);
    EXPECT_EQ(bits, 0x3DF8F8F9u);
  }
  EXPECT_EQ(l.alphaRatio, 1.0f);
  KvglDestroyWindow(&win);
}

}  // namespace
