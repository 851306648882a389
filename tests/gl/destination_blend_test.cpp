// Blends that read the destination colour or alpha, in 5-5-5, 5-6-5 and 3-3-2 windows, on the
// path the driver picks (the MMX walk where the processor has MMX, in the i386 build), the fixed
// rasterizer and the general span path: a source over a ramp of every level of each channel,
// where GL's result is a whole level, must give exactly that level. A full destination channel is
// a full factor (31 of 31 is 1, not 31/32), and the windows have no alpha, so the destination
// alpha is 1.
#include <stdlib.h>

#include <string>
#include <vector>

#include "gl/screen_formats.h"
#include "gl/window64.h"
#include "window_buffers.h"

namespace {

struct RasterPath {
  const char *name, *variable;  // the variable that selects the path, or none
};
const RasterPath kRasterPaths[] = {
    {"picked path", nullptr},
    {"fixed rasterizer", "__GL_DISABLE_OG_TRIANGLE"},
    {"general span path", "__GL_DISABLE_FAST_SPANS"},
};

// A source colour of level s (of max) blended over destination level d: the level GL gives, or
// -1 where that is not a whole level.
struct BlendCase {
  const char *name;
  GLenum src, dst;
  bool white;  // source white, else the middle level (max + 1) / 2
  int (*expected)(int s, int d, int max);
};
const BlendCase kBlendCases[] = {
    {"white times the destination", GL_DST_COLOR, GL_ZERO, true,
     [](int, int d, int) { return d; }},
    {"white times one minus the destination", GL_ONE_MINUS_DST_COLOR, GL_ZERO, true,
     [](int, int d, int max) { return max - d; }},
    {"white times one minus the destination, plus the destination", GL_ONE_MINUS_DST_COLOR, GL_ONE,
     true, [](int, int, int max) { return max; }},
    {"middle times the destination", GL_DST_COLOR, GL_ZERO, false,
     [](int s, int d, int max) { return d == max ? s : d == 0 ? 0 : -1; }},
    {"middle times one minus the destination, plus the destination", GL_ONE_MINUS_DST_COLOR, GL_ONE,
     false, [](int s, int d, int max) { return d == max ? max : d == 0 ? s : -1; }},
    {"middle times the destination alpha", GL_DST_ALPHA, GL_ZERO, false,
     [](int s, int, int) { return s; }},
    {"middle times the destination alpha, plus one minus it", GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
     false, [](int s, int, int) { return s; }},
};

// Column x holds level x (max + 1) / 64 of each channel.
int Level(int x, int max) { return x * (max + 1) / kSize; }

void Ramp(const Format &f) {
  glDisable(GL_BLEND);
  glShadeModel(GL_FLAT);
  glBegin(GL_QUADS);
  for (int x = 0; x < kSize; x++) {
    glColor3f(Level(x, f.max[0]) / (float)f.max[0], Level(x, f.max[1]) / (float)f.max[1],
              Level(x, f.max[2]) / (float)f.max[2]);
    glVertex2i(x, 0);
    glVertex2i(x + 1, 0);
    glVertex2i(x + 1, kSize);
    glVertex2i(x, kSize);
  }
  glEnd();
}

// The front buffer's pixels, row by row as they lie in memory.
std::vector<unsigned> Pixels(const KvglWindow &w, int bytes) {
  glFinish();
  HBITMAP bitmap = (HBITMAP)GetPropA(w.hwnd, KVGL_FRONT_BITMAP_PROP);
  DIBSECTION ds;
  std::vector<unsigned> px;
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds) return px;
  const GLubyte *bits = (const GLubyte *)ds.dsBm.bmBits;
  for (int row = 0; row < kSize; row++)
    for (int x = 0; x < kSize; x++) {
      const GLubyte *p = bits + (size_t)row * ds.dsBm.bmWidthBytes + (size_t)x * bytes;
      px.push_back(bytes == 2 ? p[0] | p[1] << 8 : p[0]);
    }
  return px;
}

TEST(DestinationBlend, WholeLevelsInEveryFormatOnEveryPath) {
  for (const Format &f : kFormats)
    for (const RasterPath &path : kRasterPaths)
      for (const BlendCase &c : kBlendCases) {
        SCOPED_TRACE(std::string(f.name) + ", " + path.name + ", " + c.name);
        ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
        if (path.variable) setenv(path.variable, "1", 1);
        std::vector<unsigned> px;
        int source[3];
        {
          Window win;
          Ramp(f);
          glEnable(GL_BLEND);
          glBlendFunc(c.src, c.dst);
          for (int k = 0; k < 3; k++) source[k] = c.white ? f.max[k] : (f.max[k] + 1) / 2;
          glColor4f(source[0] / (float)f.max[0], source[1] / (float)f.max[1],
                    source[2] / (float)f.max[2], 0.5f);
          glRecti(0, 0, kSize, kSize);
          EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
          px = Pixels(win.w, f.bits / 8);
        }
        if (path.variable) unsetenv(path.variable);
        ASSERT_EQ(px.size(), (size_t)kSize * kSize);
        int wrong = 0, checked = 0;
        for (int row = 0; row < kSize; row++)
          for (int x = 0; x < kSize; x++)
            for (int k = 0; k < 3; k++) {
              const int max = f.max[k], want = c.expected(source[k], Level(x, max), max);
              if (want < 0) continue;
              checked++;
              const int got = (int)(px[(size_t)row * kSize + x] >> f.shift[k]) & max;
              if (got != want && wrong++ < 3)
                ADD_FAILURE() << "x " << x << " row " << row << " channel " << k << ": " << got
                              << ", expected " << want << " (destination " << Level(x, max) << ")";
            }
        EXPECT_EQ(wrong, 0) << "of " << checked;
        EXPECT_GE(checked, 2 * kSize * 2);
      }
  KvglSetDisplayFormat(16, false);
}

}  // namespace
