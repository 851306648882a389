// The rasterizers' arithmetic is the same everywhere: triangles come out alike whatever x87
// control word the calling thread has loaded (set-up and spans run at NT's precision and
// rounding), and the i386 and the x86-64 build draw them bit for bit alike. The i386 build's MMX
// walk rounds its colour steps by design and the x86-64 build has none: the builds are compared
// with the MMX walk kept out of the i386 context, whose x87 loop then draws (held to its model).
#include <memory>
#include <random>
#include <vector>

#include "codegen/og_state.h"
#include "fixture.h"
#include "frame/glapi.h"
#include "walk_model.h"
#include "win32/x87.h"

using namespace rastertest;

namespace {

#define GL(name) __GL_CALL(&__glGetCurrentContext()->dispatch, name)

constexpr int kFrameSize = 64;

// Smooth triangles with vertices on the 1/16 grid and colours whose scaling is exact, so that
// nothing before the rasterizer can round differently; drawn under `control`, with and without
// dither. The 16-bit layout takes the fast path, the 32-bit one the general path; `withoutMmx`
// keeps the MMX walk out.
std::vector<GLuint> Draw(const PixelLayout &layout, WORD control, bool withoutMmx = false) {
  (void)withoutMmx;  // the other build's generated code never runs
  Drawn d(layout, kFrameSize, kFrameSize);
  std::vector<GLuint> pixels;
  if (!d.gc) return pixels;
  GL(Viewport)(0, 0, kFrameSize, kFrameSize);
  GL(MatrixMode)(GL_PROJECTION);
  GL(LoadIdentity)();
  GL(Ortho)(0, kFrameSize, 0, kFrameSize, -1, 1);
  GL(ShadeModel)(GL_SMOOTH);
  GL(Clear)(GL_COLOR_BUFFER_BIT);
  std::mt19937 rng(27);
  auto coord = [&] { return (GLfloat)(rng() % (kFrameSize * 16 + 1)) / 16.0f; };
  auto level = [&] { return (GLfloat)(rng() % 9) * 0.125f; };
  const WORD saved = X87GetControlWord();
  X87SetControlWord(control);
  for (int dither = 0; dither < 2; dither++) {
    if (dither)
      GL(Enable)(GL_DITHER);
    else
      GL(Disable)(GL_DITHER);
#if defined(__i386__)
    std::unique_ptr<walkmodel::Replay> replay;
    if (withoutMmx && layout.bits == 16) {
      walkmodel::KeepMmxWalkOut(d.gc, true);
      GL(Begin)(GL_TRIANGLES);
      GL(End)();
      replay = std::make_unique<walkmodel::Replay>(d.gc, __glOgMmxAvailable() != GL_FALSE);
    }
#endif
    GL(Begin)(GL_TRIANGLES);
    for (int n = 0; n < 3 * 40; n++) {
      GL(Color3f)(level(), level(), level());
      GL(Vertex2f)(coord(), coord());
    }
    GL(End)();
#if defined(__i386__)
    if (replay) {
      GL(Finish)();
      replay->End(30);
    }
#endif
  }
  GL(Finish)();
  X87SetControlWord(saved);
  for (int y = 0; y < kFrameSize; y++)
    for (int x = 0; x < kFrameSize; x++) pixels.push_back(d.pixel(x, y));
  return pixels;
}

unsigned long long Checksum(const std::vector<GLuint> &pixels) {
  unsigned long long h = 1469598103934665603ull;
  for (GLuint p : pixels) h = (h ^ p) * 1099511628211ull;
  return h;
}

TEST(RasterPrecision, PixelsDoNotDependOnTheCallersControlWord) {
  struct Word {
    const char *name;
    WORD control;
  } words[] = {{"64-bit precision", 0x037F}, {"24-bit precision", 0x007F},
               {"rounding toward zero", 0x0E7F}, {"rounding up", 0x0A7F}};
  for (const PixelLayout *layout : {&kRGB555, &kXRGB8888}) {
    const std::vector<GLuint> want = Draw(*layout, X87_NT_CONTROL_WORD);
    ASSERT_EQ(want.size(), (size_t)kFrameSize * kFrameSize);
    int drawn = 0;
    for (GLuint p : want) drawn += p != 0;
    EXPECT_GT(drawn, kFrameSize * kFrameSize / 4);
    for (const Word &w : words) {
      SCOPED_TRACE(testing::Message() << layout->name << ", " << w.name);
      const std::vector<GLuint> got = Draw(*layout, w.control);
      ASSERT_EQ(got.size(), want.size());
      int differ = 0;
      for (size_t i = 0; i < got.size(); i++) differ += got[i] != want[i];
      EXPECT_EQ(differ, 0);
    }
  }
}

// Both builds must print the same checksums here; a deliberate change of the rasterizers' pixels
// changes them in both, and the constants with it.
TEST(RasterPrecision, BothBuildsDrawTheSamePixels) {
  struct Case {
    const PixelLayout *layout;
    unsigned long long checksum;
  } cases[] = {{&kRGB555, 105475346361220366ull}, {&kXRGB8888, 16120030230073422971ull}};
  for (const Case &c : cases) {
    EXPECT_EQ(Checksum(Draw(*c.layout, 0x037F, true)), c.checksum) << c.layout->name;
  }
}

}  // namespace
