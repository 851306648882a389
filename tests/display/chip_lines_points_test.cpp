// Lines and points the chip draws as quads, held against the software path's pictures of the same
// scenes. Where the chip's line and point rules differ from the software rasterizer's, the scene
// names the difference and the comparison allows exactly that:
// - RUNS_MAY_SHIFT: aliased lines have their ends snapped down to 1/16 pixel before the quad is
//   set up (on this y-inverted window that is upward); where an x-major line changes rows (a
//   y-major one columns) the run may move by one pixel across the line.
// - SAME_SHAPE: smooth lines and points take their coverage from the filtered built-in textures
//   over a quad one pixel wider than the line and half a pixel beyond the point's radius, not from
//   the software's per-pixel area: the same pixels give or take one, in other shades.
#include <ostream>
#include <string>

#include "chip_fixture.h"

namespace {

struct Vtx {
  GLfloat x, y;
  GLfloat rgba[4];
};

// A batch of one primitive kind under one width or size, with state set before it.
struct Batch {
  GLenum mode;
  GLfloat size;
  std::vector<Vtx> v;
  void (*before)(void);
};

enum Comparison { PIXEL_EXACT, RUNS_MAY_SHIFT, SAME_SHAPE };

struct LineScene {
  const char *name;
  void (*state)(void);
  Comparison comparison;
  std::vector<Batch> batches;
};

void PrintTo(const LineScene &scene, std::ostream *out) { *out << scene.name; }

const GLfloat kRedRgba[4] = {1, 0, 0, 1}, kGreenRgba[4] = {0, 1, 0, 1}, kBlueRgba[4] = {0, 0, 1, 1}, kWhiteRgba[4] = {1, 1, 1, 1};
const GLfloat kHalfRed[4] = {1, 0, 0, 0.5f};

void Plain(void) {}
void SmoothBlended(void) {
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
void Additive(void) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

Vtx V(GLfloat x, GLfloat y, const GLfloat *c) { return {x, y, {c[0], c[1], c[2], c[3]}}; }

const LineScene kLineScenes[] = {
    {"points",
     Plain,
     PIXEL_EXACT,
     {{GL_POINTS, 2, {V(30.5f, 20.5f, kRedRgba), V(30.2f, 40.8f, kGreenRgba), V(9.9f, 9.9f, kBlueRgba)}},
      {GL_POINTS, 3, {V(50.2f, 20.8f, kBlueRgba), V(50.7f, 40.3f, kWhiteRgba)}},
      {GL_POINTS, 4, {V(40.6f, 55.3f, kRedRgba), V(12.5f, 50.5f, kGreenRgba)}}}},
    {"single pixel points",
     Plain,
     PIXEL_EXACT,
     {{GL_POINTS, 1, {V(10.7f, 20.7f, kRedRgba), V(10.3f, 40.7f, kGreenRgba), V(20.5f, 50.5f, kBlueRgba)}}}},
    {"lines",
     Plain,
     RUNS_MAY_SHIFT,
     {{GL_LINES,
       1,
       {V(4, 4, kRedRgba), V(60, 10, kRedRgba), V(6, 58, kGreenRgba), V(12, 8, kBlueRgba), V(20, 20, kWhiteRgba), V(40, 40, kWhiteRgba),
        V(30.3f, 50.6f, kRedRgba), V(58.2f, 44.1f, kBlueRgba), V(50, 6, kGreenRgba), V(50, 30, kGreenRgba)}}}},
    {"wide lines",
     Plain,
     RUNS_MAY_SHIFT,
     {{GL_LINES, 3, {V(4, 4, kRedRgba), V(60, 12, kRedRgba), V(10, 58, kGreenRgba), V(16, 20, kBlueRgba)}}}},
    {"smooth lines",
     SmoothBlended,
     SAME_SHAPE,
     {{GL_LINES, 1, {V(4, 4, kRedRgba), V(60, 20, kRedRgba), V(10, 58, kGreenRgba), V(20, 24, kGreenRgba)}},
      {GL_LINES, 2, {V(30, 60, kWhiteRgba), V(60, 30, kBlueRgba)}}}},
    {"smooth points",
     SmoothBlended,
     SAME_SHAPE,
     {{GL_POINTS, 2, {V(10.5f, 10.5f, kRedRgba), V(20.2f, 40.7f, kGreenRgba)}},
      {GL_POINTS, 5, {V(40.5f, 20.5f, kWhiteRgba), V(44.3f, 48.6f, kBlueRgba)}}}},
    // The chip fills the window, then software adds the points once the chip has finished: they
    // show on top of the triangle.
    {"additive points over a triangle",
     Plain,
     PIXEL_EXACT,
     {{GL_TRIANGLES, 1, {V(-10, -10, kBlueRgba), V(200, -10, kBlueRgba), V(-10, 200, kBlueRgba)}},
      {GL_POINTS, 3, {V(20.5f, 20.5f, kHalfRed), V(40.5f, 30.5f, kHalfRed)}, Additive}}},
};

void Draw(const LineScene &scene) {
  Project();
  glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DITHER);
  scene.state();
  for (const Batch &b : scene.batches) {
    if (b.before) b.before();
    glPointSize(b.size);
    glLineWidth(b.size);
    glBegin(b.mode);
    for (const Vtx &v : b.v) {
      glColor4fv(v.rgba);
      glVertex2f(v.x, v.y);
    }
    glEnd();
  }
  glFinish();
}

const uint16_t kBackground = 8 << 10 | 8 << 5 | 8;

// Pictures as 5-5-5 words, rows from the top.
struct Pictures {
  std::vector<uint16_t> chip, soft;
  uint16_t Chip(int x, int row) const { return Inside(x, row) ? chip[row * kSize + x] : kBackground; }
  uint16_t Soft(int x, int row) const { return Inside(x, row) ? soft[row * kSize + x] : kBackground; }
  static bool Inside(int x, int row) { return x >= 0 && row >= 0 && x < kSize && row < kSize; }
};

bool Drawn(uint16_t pixel) { return ChannelSteps(pixel, kBackground) > 1; }
// Shaded lines may round a channel one 5-bit step apart, as the chip's triangles do.
bool Same(uint16_t a, uint16_t b) { return ChannelSteps(a, b) <= 1; }

// Whether the chip's pixel at (x, row) is allowed under the scene's comparison.
bool Allowed(const Pictures &p, Comparison comparison, int x, int row) {
  const uint16_t chip = p.Chip(x, row), soft = p.Soft(x, row);
  if (Same(chip, soft)) return true;
  switch (comparison) {
    case PIXEL_EXACT: return false;
    case RUNS_MAY_SHIFT: {
      // The run moved by one: the pixel the chip drew (or left) stands one step along the minor
      // axis in the software picture.
      const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto &s : steps) {
        if (Drawn(chip) && Same(p.Soft(x + s[0], row + s[1]), chip)) return true;
        if (!Drawn(chip) && Same(p.Chip(x + s[0], row + s[1]), soft)) return true;
      }
      return false;
    }
    case SAME_SHAPE: {
      // Drawn where software drew within one pixel, and the other way round.
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          if (Drawn(chip) && Drawn(p.Soft(x + dx, row + dy))) return true;
          if (Drawn(soft) && Drawn(p.Chip(x + dx, row + dy))) return true;
        }
      return !Drawn(chip) && !Drawn(soft);
    }
  }
  return false;
}

class ChipLines : public ChipBoard, public ::testing::WithParamInterface<LineScene> {};

TEST_P(ChipLines, MatchTheSoftwarePictureButForTheNamedDifferences) {
  const LineScene &scene = GetParam();
  Pictures p;
  p.soft = Software([&] { Draw(scene); });
  OpenOnBoard();
  const HwContext *hc = DrawOnChip([&] { Draw(scene); });
  p.chip.resize(kSize * kSize);
  int drawn = 0;
  for (int row = 0; row < kSize; row++)
    for (int x = 0; x < kSize; x++) {
      p.chip[row * kSize + x] = VideoWord(hc->gc.buffers.frontBuffer, x, row) & 0x7FFF;
      p.soft[row * kSize + x] &= 0x7FFF;
      drawn += Drawn(p.chip[row * kSize + x]);
    }
  EXPECT_GT(drawn, 0);
  std::string picture;
  int differing = 0;
  for (int row = 0; row < kSize; row++) {
    for (int x = 0; x < kSize; x++) {
      const bool allowed = Allowed(p, scene.comparison, x, row);
      differing += !allowed;
      picture += !allowed ? '#' : !Same(p.Chip(x, row), p.Soft(x, row)) ? '~' : Drawn(p.Chip(x, row)) ? 'o' : '.';
    }
    picture += '\n';
  }
  EXPECT_EQ(differing, 0) << "the chip's picture, # where it differs unexpectedly, ~ where as named:\n" << picture;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChipLines, ::testing::ValuesIn(kLineScenes),
                         [](const ::testing::TestParamInfo<LineScene> &info) {
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
