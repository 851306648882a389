// A table of states drawn through opengl32 by the generated path (triangle routine and fused
// walk: the MMX walk where it serves the state) and by the fixed rasterizer
// ("__GL_DISABLE_OG_TRIANGLE"), in 5-5-5, 5-6-5 and 3-3-2 windows with a 16-bit depth buffer:
// flat and smooth colour, dither on and off, every depth function with and without depth writes,
// also over the scene's own depth words (equal depths), and the blend factor pairs. Where the
// fused walk draws, every triangle is held exactly to the model of the loop that drew it
// (walk_model.h). Unblended, the MMX walk rounds its colour steps by design: the scene is drawn
// with it kept out of the context, and the x87 loop's pixels and depth words are the fixed
// rasterizer's; with MMX, drawn again by the MMX walk, its triangles are held to its lane model
// and its depth words are the fixed rasterizer's. Blended, the MMX walk and the stage chains blend
// the same colour bytes alike, so flat blends and smooth blends in triangles of one colour each
// give the fixed path's pixels exactly, with MMX and without. The 3-3-2 window's unblended fixed
// path is the general span path, whose depth planes and colours round otherwise: there the depth
// words must be those of the fixed rasterizer in a 5-5-5 window, the colours those of the general
// path where the generated path covers, and smooth colours are drawn one per triangle.
#include <stdlib.h>

#include <string>
#include <vector>

#include <memory>

#include "blend_bytes_model.h"
#include "gl/current_context.h"
#include "gl/screen_formats.h"
#include "gl/window64.h"
#include "walk_model.h"
#include "window_buffers.h"

namespace {

#if defined(__i386__)

struct PathState {
  const char *name;
  bool smooth, dither;
  GLenum src, dst;  // GL_ONE, GL_ZERO: no blending
  bool depth;
  GLenum func;
  bool writes;
  bool equal = false;  // drawn over the depth words the scene itself writes
  bool blend() const { return src != GL_ONE || dst != GL_ZERO; }
  // Whether an incoming depth equal to the stored one passes.
  bool equalPasses() const {
    return func == GL_LEQUAL || func == GL_GEQUAL || func == GL_EQUAL || func == GL_ALWAYS;
  }
};

const PathState kPathStates[] = {
    {"flat", false, false, GL_ONE, GL_ZERO, false, GL_LESS, true},
    {"flat dither", false, true, GL_ONE, GL_ZERO, false, GL_LESS, true},
    {"smooth", true, false, GL_ONE, GL_ZERO, false, GL_LESS, true},
    {"smooth dither", true, true, GL_ONE, GL_ZERO, false, GL_LESS, true},
    {"smooth depth less", true, false, GL_ONE, GL_ZERO, true, GL_LESS, true},
    {"smooth dither depth lequal", true, true, GL_ONE, GL_ZERO, true, GL_LEQUAL, true},
    {"flat depth greater no writes", false, false, GL_ONE, GL_ZERO, true, GL_GREATER, false},
    {"flat dither depth gequal", false, true, GL_ONE, GL_ZERO, true, GL_GEQUAL, true},
    {"smooth depth notequal no writes", true, false, GL_ONE, GL_ZERO, true, GL_NOTEQUAL, false},
    {"smooth depth always", true, false, GL_ONE, GL_ZERO, true, GL_ALWAYS, true},
    {"smooth depth never", true, false, GL_ONE, GL_ZERO, true, GL_NEVER, true},
    {"smooth depth equal", true, false, GL_ONE, GL_ZERO, true, GL_EQUAL, true},
    // Every source and every destination factor, some of them under a depth test.
    {"src alpha, one minus src alpha", false, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, GL_LESS, true},
    {"src alpha, one minus src alpha dither", false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, GL_LESS, true},
    {"one, one", false, false, GL_ONE, GL_ONE, false, GL_LESS, true},
    {"dst colour, zero", false, false, GL_DST_COLOR, GL_ZERO, false, GL_LESS, true},
    {"dst colour, zero depth less", false, true, GL_DST_COLOR, GL_ZERO, true, GL_LESS, true},
    {"zero, src colour", false, false, GL_ZERO, GL_SRC_COLOR, false, GL_LESS, true},
    {"one minus dst colour, one minus src colour", false, true, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, false, GL_LESS, true},
    {"src alpha saturate, one", false, false, GL_SRC_ALPHA_SATURATE, GL_ONE, false, GL_LESS, true},
    {"one minus src alpha, src alpha depth lequal no writes", false, false, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, true, GL_LEQUAL, false},
    {"dst alpha, one minus dst alpha", false, true, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, false, GL_LESS, true},
    {"one minus dst alpha, dst alpha depth greater", false, false, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, true, GL_GREATER, true},
    {"zero, one", false, false, GL_ZERO, GL_ONE, false, GL_LESS, true},
    {"smooth src alpha, one minus src alpha dither depth less", true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, GL_LESS, true},
    {"smooth one, one", true, false, GL_ONE, GL_ONE, false, GL_LESS, true},
    {"smooth dst colour, src colour depth notequal", true, false, GL_DST_COLOR, GL_SRC_COLOR, true, GL_NOTEQUAL, true},
    // Every function over equal depths: the functions that take equality draw the whole scene,
    // the others nothing (GL_GEQUAL against GL_GREATER, GL_LEQUAL against GL_LESS).
    {"smooth depth less, equal depths", true, false, GL_ONE, GL_ZERO, true, GL_LESS, true, true},
    {"smooth dither depth lequal, equal depths", true, true, GL_ONE, GL_ZERO, true, GL_LEQUAL, true, true},
    {"flat depth equal no writes, equal depths", false, false, GL_ONE, GL_ZERO, true, GL_EQUAL, false, true},
    {"smooth depth greater, equal depths", true, false, GL_ONE, GL_ZERO, true, GL_GREATER, true, true},
    {"smooth depth gequal no writes, equal depths", true, false, GL_ONE, GL_ZERO, true, GL_GEQUAL, false, true},
    {"flat dither depth notequal, equal depths", false, true, GL_ONE, GL_ZERO, true, GL_NOTEQUAL, true, true},
    {"smooth depth always, equal depths", true, false, GL_ONE, GL_ZERO, true, GL_ALWAYS, true, true},
    {"smooth depth never, equal depths", true, false, GL_ONE, GL_ZERO, true, GL_NEVER, true, true},
    {"src alpha, one minus src alpha depth gequal, equal depths", false, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, GL_GEQUAL, true, true},
    {"smooth src alpha, one minus src alpha depth greater, equal depths", true, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, GL_GREATER, true, true},
    {"one, one depth equal no writes, equal depths", false, true, GL_ONE, GL_ONE, true, GL_EQUAL, false, true},
};

// The state scene: three triangles that do not overlap (a wide one whose spans run left to right,
// one whose spans run right to left, and a thin one of spans of one to three pixels), each with
// exactly representable colours; the last vertex gives the flat colour.
struct PathVertex {
  float x, y, z;
  float rgba[4];
};
const PathVertex kScene[3][3] = {
    {{1, 1, 0.9f, {0.5f, 0.25f, 0.75f, 0.5f}},
     {30, 1, -0.9f, {0.25f, 1.0f, 0.5f, 0.25f}},
     {1, 62, -0.2f, {0.75f, 0.5f, 0.25f, 0.75f}}},
    {{62, 3, -0.8f, {1.0f, 0.5f, 0.25f, 1.0f}},
     {62, 62, 0.7f, {0.5f, 0.75f, 1.0f, 0.5f}},
     {35, 62, 0.1f, {0.25f, 0.5f, 1.0f, 0.25f}}},
    {{32.3f, 2, 0.3f, {0.5f, 0.5f, 0.5f, 0.5f}},
     {33.1f, 60, -0.3f, {0.25f, 0.75f, 0.25f, 1.0f}},
     {31.6f, 60, 0.0f, {1.0f, 0.25f, 0.5f, 0.75f}}},
};

void UseFixedRasterizer(bool fixed) {
  if (fixed)
    setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  else
    unsetenv("__GL_DISABLE_OG_TRIANGLE");
}

struct PathPicture {
  std::vector<GLubyte> color;  // the DIB's rows as they lie in memory
  std::vector<GLushort> depth;
};

// The background every draw starts from, drawn by the fixed rasterizer: a smooth quad of colours
// below white over the whole window, its depth rising from left to right.
void Background() {
  UseFixedRasterizer(true);
  glDisable(GL_BLEND);
  glDisable(GL_DITHER);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  glShadeModel(GL_SMOOTH);
  glClearColor(0.2f, 0.4f, 0.6f, 0.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_QUADS);
  glColor3f(0.9f, 0.1f, 0.3f);
  glVertex3f(0, 0, -0.5f);
  glColor3f(0.1f, 0.8f, 0.6f);
  glVertex3f(kSize, 0, 0.5f);
  glColor3f(0.6f, 0.3f, 0.9f);
  glVertex3f(kSize, kSize, 0.5f);
  glColor3f(0.3f, 0.6f, 0.1f);
  glVertex3f(0, kSize, -0.5f);
  glEnd();
}

GLubyte *FrontBits(const KvglWindow &w, int *pitch) {
  HBITMAP bitmap = (HBITMAP)GetPropA(w.hwnd, KVGL_FRONT_BITMAP_PROP);
  DIBSECTION ds;
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds) return nullptr;
  *pitch = ds.dsBm.bmWidthBytes;
  return (GLubyte *)ds.dsBm.bmBits;
}

PathPicture Read(const KvglWindow &w) {
  glFinish();
  PathPicture p;
  int pitch = 0;
  const GLubyte *bits = FrontBits(w, &pitch);
  EXPECT_NE(bits, nullptr);
  if (bits) p.color.assign(bits, bits + (size_t)pitch * kSize);
  p.depth.resize((size_t)kSize * kSize);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, p.depth.data());
  return p;
}

void Scene(bool marker, bool uniform) {
  glBegin(GL_TRIANGLES);
  for (const auto &t : kScene)
    for (const PathVertex &v : t) {
      if (marker)
        glColor4f(1, 1, 1, 1);
      else
        glColor4fv(uniform ? t[2].rgba : v.rgba);
      glVertex3f(v.x, v.y, v.z);
    }
  glEnd();
}

// The scene with the state over the background; `marker` draws it unblended in white instead,
// which shows the pixels it covers; `uniform` gives each triangle its flat colour at every vertex;
// without `mmx` the MMX walk is kept out of the context. Where the generated path's fused walk
// draws, its triangles are held to the model of the loop that drew them.
PathPicture Draw(const KvglWindow &w, const PathState &s, bool fixed, bool marker, bool uniform, bool mmx = true) {
  Background();
  UseFixedRasterizer(fixed);
  walkmodel::KeepMmxWalkOut(CurrentGlContext(), !mmx);
  if (s.equal) {
    // The scene's own depth words first, no colour.
    glDepthFunc(GL_ALWAYS);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    Scene(true, false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  s.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
  s.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(s.func);
  glDepthMask(s.writes ? GL_TRUE : GL_FALSE);
  if (s.blend() && !marker) {
    glEnable(GL_BLEND);
    glBlendFunc(s.src, s.dst);
  }
  glShadeModel(s.smooth ? GL_SMOOTH : GL_FLAT);  // also revalidates under the switch just set
  std::unique_ptr<walkmodel::Replay> replay;
  // Blends without MMX take the walk that calls the span stages.
  if (!fixed && !marker && (!s.blend() || (mmx && MmxInUse()))) {
    ValidateNow();
    replay = std::make_unique<walkmodel::Replay>(CurrentGlContext(), MmxInUse());
  }
  Scene(marker, uniform);
  glFinish();
  if (replay) {
    EXPECT_EQ(replay->Finish(), 0) << "bytes where the walk differs from its model";
  }
  PathPicture p = Read(w);
  UseFixedRasterizer(false);
  walkmodel::KeepMmxWalkOut(CurrentGlContext(), false);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  return p;
}

// The MMX walk's arithmetic. Its colour words carry the fixed path's colour bytes in their top
// eight bits, and it blends them as the 16-bit stores do (blend_bytes_model.h).
int Log2(int v) { return 31 - __builtin_clz((unsigned)v); }

// A channel's word: its 16.16 value (rounded to nearest) shifted left and its high half taken.
GLushort WordOf(double units, int shift) {
  const GLint fixed = (GLint)__builtin_llrint(units * 65536.0);
  return (GLushort)((GLuint)fixed << shift >> 16);
}
int ColorShift(int max) { return 14 - Log2(max); }

// A flat channel as the triangle routine hands it over: the vertex value (in 0..255) times the
// channel's ratio, rounded to a float, plus the offset, as a word; alpha is scaled by 256/255.
GLushort FlatWord(float value255, int max, double offset, bool alpha) {
  volatile float ratio = (1.0f / 255.0f) * (alpha ? 255.0f : (float)max);
  volatile float scaled = value255 * ratio;
  if (alpha) scaled = scaled * (256.0f / 255.0f);
  return WordOf((double)scaled + offset, alpha ? 6 : ColorShift(max));
}

const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The pixel the MMX walk stores for the colour words `c` (red, green, blue) and the alpha word
// blended over `below` at memory row `row` and column x: the colour byte of each channel (its
// word's top eight bits), the alpha byte (alpha plus the offset, from its word), the blend of
// bytes, the dither, the channel.
unsigned BlendedWords(const Format &f, const PathState &s, const GLushort c[3], int alphaWord, unsigned below, int row,
                      int x) {
  const int alpha = (alphaWord * 255 + (s.dither ? 512 : 8192)) >> 14;
  unsigned out = 0;
  for (int k = 0; k < 3; k++) {
    const int top = Log2(f.max[k]), bits = top + 1, field = (int)(below >> f.shift[k]) & f.max[k];
    int b = BlendByteModel(s.src, s.dst, c[k] >> 7, alpha, field, bits, s.dither);
    if (s.dither) b = std::min(b + (((kBayer[row & 3][x & 3] * 0x1000) >> (top + 2)) >> 7), 255);
    out |= (unsigned)(b >> (8 - bits)) << f.shift[k];
  }
  return out & (f.bits == 8 ? 0xFF : 0xFFFF);
}

double Offset(const PathState &s) { return s.dither ? 1.0 / 32.0 : 0.5; }

// The same for the flat colour of `v`.
unsigned Blended(const Format &f, const PathState &s, const PathVertex &v, unsigned below, int row, int x) {
  GLushort src[3];
  for (int k = 0; k < 3; k++) src[k] = FlatWord(v.rgba[k] * 255.0f, f.max[k], Offset(s), false);
  return BlendedWords(f, s, src, FlatWord(v.rgba[3] * 255.0f, 255, 0.0, true), below, row, x);
}

// Which of the scene's triangles covers window pixel (x, row from the top), by the marker picture
// and the triangles' extents (they do not overlap): -1 for none.
int Triangle(int x, int yUp) {
  for (int t = 0; t < 3; t++) {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const PathVertex &v : kScene[t]) {
      x0 = v.x < x0 ? v.x : x0, x1 = v.x > x1 ? v.x : x1;
      y0 = v.y < y0 ? v.y : y0, y1 = v.y > y1 ? v.y : y1;
    }
    if (x + 0.5f >= x0 && x + 0.5f <= x1 && yUp + 0.5f >= y0 && yUp + 0.5f <= y1) return t;
  }
  return -1;
}

int Differences(const PathPicture &a, const PathPicture &b, int pitch, int bytes) {
  int wrong = 0;
  for (int row = 0; row < kSize; row++)
    for (int x = 0; x < kSize; x++) {
      const unsigned p = PixelAt(a.color, pitch, bytes, row, x),
                     q = PixelAt(b.color, pitch, bytes, row, x);
      if (p != q && wrong++ < 3)
        ADD_FAILURE() << "row " << row << " x " << x << ": generated " << std::hex << p
                      << ", fixed " << q;
    }
  return wrong;
}

TEST(GlGeneratedPathTable, SamePixelsAsTheFixedRasterizerOrTheMmxArithmetic) {
  std::vector<std::vector<GLushort>> depthOf(sizeof kPathStates / sizeof kPathStates[0]);
  // 5-5-5 comes first: its fixed rasterizer gives the depth words of every window.
  for (const Format &f : kFormats) {
    ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
    Window win;
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    ASSERT_EQ(depthBits, 16);
    int pitch = 0;
    ASSERT_NE(FrontBits(win.w, &pitch), nullptr);
    const int bytes = f.bits / 8;
    const bool general = f.bits == 8;
    Background();
    const PathPicture below = Read(win.w);
    for (size_t n = 0; n < depthOf.size(); n++) {
      const PathState &s = kPathStates[n];
      SCOPED_TRACE(std::string(f.name) + " " + s.name);
      const bool uniform = s.smooth && general;
      // Unblended, the x87 loop draws the generated picture.
      const PathPicture generated = Draw(win.w, s, false, false, uniform, s.blend());
      const PathPicture fixed = Draw(win.w, s, true, false, uniform);
      if (!general) depthOf[n] = fixed.depth;
      auto wrongDepth = [&](const PathPicture &p, const char *by) {
        int wrong = 0;
        for (size_t i = 0; i < p.depth.size(); i++)
          if (p.depth[i] != depthOf[n][i] && wrong++ < 3)
            ADD_FAILURE() << "depth at x " << i % kSize << " y " << i / kSize << ": " << by << " "
                          << p.depth[i] << ", fixed rasterizer " << depthOf[n][i];
        return wrong;
      };
      EXPECT_EQ(wrongDepth(generated, "generated"), 0);
      // The MMX walk's unblended triangles: held to its lane model in Draw, its depth words the
      // fixed rasterizer's.
      if (!s.blend() && MmxInUse()) {
        EXPECT_EQ(wrongDepth(Draw(win.w, s, false, false, uniform), "MMX walk"), 0);
      }
      int drawn = 0;
      for (int row = 0; row < kSize; row++)
        for (int x = 0; x < kSize; x++)
          drawn += PixelAt(generated.color, pitch, bytes, row, x) != PixelAt(below.color, pitch, bytes, row, x);
      if (s.equal) {
        if (s.equalPasses()) {
          EXPECT_GT(drawn, 600);
        } else {
          EXPECT_EQ(drawn, 0);
        }
      } else if (!s.blend() && (!s.depth || s.func == GL_LESS || s.func == GL_LEQUAL || s.func == GL_ALWAYS)) {
        EXPECT_GT(drawn, 600);
      }
      // Smooth blends of the MMX walk: its lanes, held by its model alone.
      if (s.blend() && s.smooth && !uniform && MmxInUse()) continue;
      if (!general || s.blend() || !s.depth) {
        EXPECT_EQ(Differences(generated, fixed, pitch, bytes), 0);
        continue;
      }
      // Under a depth test the 3-3-2 window's general path covers other pixels with its depth:
      // the generated path's own unblended picture in white shows the pixels it covered (the
      // fixed rasterizer's, where that draws the same depth words), the background the pixel
      // beneath; a covered pixel is the general path's without the depth test.
      const PathPicture marked = Draw(win.w, s, false, true, false);
      PathState open = s;
      open.depth = false;
      open.equal = false;
      const PathPicture whole = Draw(win.w, open, true, false, uniform);
      int wrong = 0, covered = 0;
      for (int row = 0; row < kSize; row++)
        for (int x = 0; x < kSize; x++) {
          const unsigned b = PixelAt(below.color, pitch, bytes, row, x),
                         m = PixelAt(marked.color, pitch, bytes, row, x),
                         g = PixelAt(generated.color, pitch, bytes, row, x);
          const bool inside = m != b;
          if (inside && Triangle(x, kSize - 1 - row) < 0) {
            ADD_FAILURE() << "row " << row << " x " << x << " outside the scene";
            continue;
          }
          const unsigned want = inside ? PixelAt(whole.color, pitch, bytes, row, x) : b;
          covered += inside;
          if (g != want && wrong++ < 3)
            ADD_FAILURE() << "row " << row << " x " << x << ": generated " << std::hex << g
                          << ", expected " << want << " over " << b;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
  KvglSetDisplayFormat(16, false);
}

// Which path drew, told by the pixels: a flat multiply (GL_DST_COLOR, GL_ZERO) over the
// background, as a quad in front of the background's left half only. The generated path runs the
// MMX walk with its depth test: the left half holds the MMX arithmetic's pixels and the right
// half is untouched; the fixed rasterizer blends the same bytes alike, so its pixels are the
// same (the multiply no longer tells the two apart; the depth test's halves do). With the
// depth test off the MMX walk covers the window.
TEST(GlGeneratedPathTable, TheMmxWalkDrawsBlendsUnderTheDepthTest) {
  if (!MmxInUse()) GTEST_SKIP() << "no MMX walk without MMX";
  const Format &f = kFormats[0];
  ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
  Window win;
  int pitch = 0;
  ASSERT_NE(FrontBits(win.w, &pitch), nullptr);
  const PathVertex quad = {0, 0, 0, {0.75f, 0.5f, 1.0f, 1.0f}};
  const PathState multiply = {"multiply", false, false, GL_DST_COLOR, GL_ZERO, true, GL_LESS, true};
  struct Case {
    const char *name;
    bool fixed, depth;
    int changedLeft, changedRight;  // pixels of each half that the quad changes
    int otherwise;                  // changed pixels that are not the MMX arithmetic's
  } cases[] = {
      {"generated, MMX walk with depth", false, true, kSize * kSize / 2, 0, 0},
      {"generated, MMX walk", false, false, kSize * kSize / 2, kSize * kSize / 2, 0},
      {"fixed rasterizer", true, true, kSize * kSize / 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Background();
    const PathPicture below = Read(win.w);
    UseFixedRasterizer(c.fixed);
    c.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glShadeModel(GL_FLAT);
    glColor4fv(quad.rgba);
    glRectf(0, 0, kSize, kSize);
    const PathPicture p = Read(win.w);
    UseFixedRasterizer(false);
    glDisable(GL_BLEND);
    int changed[2] = {0, 0}, otherwise = 0;
    for (int row = 0; row < kSize; row++)
      for (int x = 0; x < kSize; x++) {
        const unsigned b = PixelAt(below.color, pitch, 2, row, x), g = PixelAt(p.color, pitch, 2, row, x);
        changed[x >= kSize / 2] += g != b;
        otherwise += g != b && g != Blended(f, multiply, quad, b, row, x);
      }
    EXPECT_EQ(changed[0], c.changedLeft);
    EXPECT_EQ(changed[1], c.changedRight);
    // The pixels are all the MMX arithmetic's, which is the fixed path's.
    EXPECT_EQ(otherwise, c.otherwise);
  }
  KvglSetDisplayFormat(16, false);
}

// Smooth colour that changes along x only, over the whole window in two triangles (spans left to
// right in the lower one, right to left in the upper one, starting at every lane of the MMX
// groups along the diagonal). The channels' values are multiples of a power of two at every pixel
// centre: the set-up's 16.16 values and steps are exact in both paths, so the MMX walk's words
// hold the exact colour too. The pictures do not depend on MMX (this test runs once more without
// it, tests/CMakeLists.txt), 3-3-2 included: unblended, both paths give the same pixels in every
// window format (3-3-2's fixed path is the span-array path); blended, the generated path (the MMX
// walk, or the stage chains without MMX) and the fixed path give the colour-bytes arithmetic's
// pixel from those words exactly.
const PathState kSmoothStates[] = {
    {"smooth", true, false, GL_ONE, GL_ZERO, false, GL_LESS, true},
    {"smooth dither", true, true, GL_ONE, GL_ZERO, false, GL_LESS, true},
    {"smooth dither depth less", true, true, GL_ONE, GL_ZERO, true, GL_LESS, true},
    {"src alpha, one minus src alpha", true, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, GL_LESS, true},
    {"src alpha, one minus src alpha dither depth less", true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, GL_LESS, true},
    {"one, one", true, false, GL_ONE, GL_ONE, false, GL_LESS, true},
    {"dst colour, zero", true, false, GL_DST_COLOR, GL_ZERO, false, GL_LESS, true},
    {"zero, src colour dither", true, true, GL_ZERO, GL_SRC_COLOR, false, GL_LESS, true},
    {"one minus dst colour, one minus src colour", true, false, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, false, GL_LESS, true},
    {"src alpha saturate, one dither", true, true, GL_SRC_ALPHA_SATURATE, GL_ONE, false, GL_LESS, true},
    {"dst colour, src colour depth lequal", true, false, GL_DST_COLOR, GL_SRC_COLOR, true, GL_LEQUAL, true},
};

// Red rises from 0 to 1 across the window, green falls from 1 to 0.25, blue rises from 0.25 to
// 0.75 (each vertex's value a multiple of 1/64 on x = 0 or 64); alpha is 0.75 everywhere. In
// front of the background at every pixel.
float GradientAt(int k, double x) {
  const double v[3] = {x / 64.0, 1.0 - 0.75 * x / 64.0, 0.25 + 0.5 * x / 64.0};
  return (float)v[k];
}

PathPicture DrawGradient(const KvglWindow &w, const PathState &s, bool fixed) {
  Background();
  UseFixedRasterizer(fixed);
  s.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
  s.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(s.func);
  glDepthMask(s.writes ? GL_TRUE : GL_FALSE);
  if (s.blend()) {
    glEnable(GL_BLEND);
    glBlendFunc(s.src, s.dst);
  }
  glShadeModel(GL_SMOOTH);
  const float corners[2][3][2] = {{{0, 0}, {kSize, 0}, {0, kSize}}, {{kSize, 0}, {kSize, kSize}, {0, kSize}}};
  glBegin(GL_TRIANGLES);
  for (const auto &t : corners)
    for (const auto &p : t) {
      glColor4f(GradientAt(0, p[0]), GradientAt(1, p[0]), GradientAt(2, p[0]), 0.75f);
      glVertex3f(p[0], p[1], 0.9f);
    }
  glEnd();
  PathPicture p = Read(w);
  UseFixedRasterizer(false);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  return p;
}

TEST(GlSmoothBlend, GradientsAreTheSameWithAndWithoutMmx) {
  for (const Format &f : kFormats) {
    ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
    Window win;
    int pitch = 0;
    ASSERT_NE(FrontBits(win.w, &pitch), nullptr);
    const int bytes = f.bits / 8;
    Background();
    const PathPicture below = Read(win.w);
    for (const PathState &s : kSmoothStates) {
      SCOPED_TRACE(std::string(f.name) + " " + s.name);
      const PathPicture generated = DrawGradient(win.w, s, false);
      const PathPicture fixed = DrawGradient(win.w, s, true);
      int wrongDepth = 0, behind = 0;
      for (size_t i = 0; i < generated.depth.size(); i++) {
        wrongDepth += generated.depth[i] != fixed.depth[i];
        behind += generated.depth[i] == below.depth[i];
      }
      EXPECT_EQ(wrongDepth, 0);
      if (s.depth) {
        EXPECT_EQ(behind, 0) << "depth words left as they were";
      }
      EXPECT_EQ(Differences(generated, fixed, pitch, bytes), 0);
      if (!s.blend()) continue;
      const int alpha = FlatWord(0.75f * 255.0f, 255, 0.0, true);
      int wrong = 0;
      for (int row = 0; row < kSize; row++)
        for (int x = 0; x < kSize; x++) {
          GLushort src[3];
          for (int k = 0; k < 3; k++)
            src[k] = WordOf(GradientAt(k, x + 0.5) * f.max[k] + Offset(s), ColorShift(f.max[k]));
          const unsigned b = PixelAt(below.color, pitch, bytes, row, x),
                         g = PixelAt(generated.color, pitch, bytes, row, x),
                         want = BlendedWords(f, s, src, alpha, b, row, x);
          if (g != want && wrong++ < 3)
            ADD_FAILURE() << "row " << row << " x " << x << ": generated " << std::hex << g
                          << ", expected " << want << " over " << b;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
  KvglSetDisplayFormat(16, false);
}

#endif

}  // namespace
