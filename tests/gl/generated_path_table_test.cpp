// A table of states drawn through opengl32 by the generated path (triangle routine and fused
// walk: the MMX walk where it serves the state) and by the fixed rasterizer
// ("__GL_DISABLE_OG_TRIANGLE"), in 5-5-5, 5-6-5 and 3-3-2 windows with a 16-bit depth buffer:
// flat and smooth colour, dither on and off, depth functions with and without depth writes, and
// the blend factor pairs. Unblended states give the same pixels and depth words. Blended ones are
// computed by the MMX walk in 16-bit words (colour at full range 2^15, factors with 1.0 as 0x4000,
// products by their high halves), which differs from the fixed path's byte arithmetic by design;
// with flat colour each pixel must be exactly what that arithmetic gives from the pixel beneath.
// The 3-3-2 window's fixed path is the general span path, whose depth planes and colour bytes
// round otherwise: there the depth words must be those of the fixed rasterizer in a 5-5-5 window,
// and smooth states draw triangles of one colour each, as smooth blends do everywhere (the blend
// lanes step in words, rounded by design).
#include <stdlib.h>

#include <string>
#include <vector>

#include "gl/screen_formats.h"
#include "gl/window64.h"
#include "window_buffers.h"

namespace {

#if defined(__i386__)

struct State {
  const char *name;
  bool smooth, dither;
  GLenum src, dst;  // GL_ONE, GL_ZERO: no blending
  bool depth;
  GLenum func;
  bool writes;
  bool blend() const { return src != GL_ONE || dst != GL_ZERO; }
};

const State kStates[] = {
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
    // Smooth blends: their lanes, with triangles of one colour each.
    {"smooth src alpha, one minus src alpha dither depth less", true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, GL_LESS, true},
    {"smooth one, one", true, false, GL_ONE, GL_ONE, false, GL_LESS, true},
    {"smooth dst colour, src colour depth notequal", true, false, GL_DST_COLOR, GL_SRC_COLOR, true, GL_NOTEQUAL, true},
};

// The state scene: three triangles that do not overlap (a wide one whose spans run left to right,
// one whose spans run right to left, and a thin one of spans of one to three pixels), each with
// exactly representable colours; the last vertex gives the flat colour.
struct Vertex {
  float x, y, z;
  float rgba[4];
};
const Vertex kScene[3][3] = {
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

struct Picture {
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

Picture Read(const KvglWindow &w) {
  glFinish();
  Picture p;
  int pitch = 0;
  const GLubyte *bits = FrontBits(w, &pitch);
  EXPECT_NE(bits, nullptr);
  if (bits) p.color.assign(bits, bits + (size_t)pitch * kSize);
  p.depth.resize((size_t)kSize * kSize);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, p.depth.data());
  return p;
}

// The scene with the state over the background; `marker` draws it unblended in white instead,
// which shows the pixels it covers; `uniform` gives each triangle its flat colour at every vertex.
Picture Draw(const KvglWindow &w, const State &s, bool fixed, bool marker, bool uniform) {
  Background();
  UseFixedRasterizer(fixed);
  s.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
  s.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(s.func);
  glDepthMask(s.writes ? GL_TRUE : GL_FALSE);
  if (s.blend() && !marker) {
    glEnable(GL_BLEND);
    glBlendFunc(s.src, s.dst);
  }
  glShadeModel(s.smooth ? GL_SMOOTH : GL_FLAT);  // also revalidates under the switch just set
  glBegin(GL_TRIANGLES);
  for (const auto &t : kScene)
    for (const Vertex &v : t) {
      if (marker)
        glColor4f(1, 1, 1, 1);
      else
        glColor4fv(uniform ? t[2].rgba : v.rgba);
      glVertex3f(v.x, v.y, v.z);
    }
  glEnd();
  Picture p = Read(w);
  UseFixedRasterizer(false);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  return p;
}

// The MMX walk's word arithmetic.
int Log2(int v) { return 31 - __builtin_clz((unsigned)v); }
GLshort Sat(int v) { return (GLshort)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
GLshort MulHigh(GLshort a, GLshort b) { return (GLshort)(((int)a * (int)b) >> 16); }
GLushort ShiftWord(GLushort w, int from, int to) {
  return (GLushort)(to > from ? w << (to - from) : w >> (from - to));
}

// A flat channel as the triangle routine hands it over: the vertex value (in 0..255) times the
// channel's ratio, rounded to a float, plus the offset, in 16.16 rounded to nearest; and its word,
// the 16.16 value shifted left and its high half taken.
GLushort FlatWord(float value255, int max, double offset, bool alpha) {
  volatile float ratio = (1.0f / 255.0f) * (alpha ? 255.0f : (float)max);
  volatile float scaled = value255 * ratio;
  if (alpha) scaled = scaled * (256.0f / 255.0f);
  const GLint fixed = (GLint)__builtin_llrint(((double)scaled + offset) * 65536.0);
  return (GLushort)((GLuint)fixed << (alpha ? 6 : 14 - Log2(max)) >> 16);
}

GLshort Factor(GLenum f, GLshort src, GLshort alpha, GLshort dst) {
  switch (f) {
    case GL_ZERO: return 0;
    case GL_ONE: return 0x4000;
    case GL_SRC_ALPHA: return alpha;
    case GL_ONE_MINUS_SRC_ALPHA: return (GLshort)(0x4000 - alpha);
    case GL_DST_ALPHA: return 0x4000;
    case GL_ONE_MINUS_DST_ALPHA: return 0;
    case GL_SRC_COLOR: return (GLshort)((GLushort)src >> 1);
    case GL_ONE_MINUS_SRC_COLOR: return (GLshort)((GLushort)(0x8000 - src) >> 1);
    case GL_DST_COLOR: return (GLshort)((GLushort)dst >> 1);
    case GL_ONE_MINUS_DST_COLOR: return (GLshort)((GLushort)(0x8000 - dst) >> 1);
    default: return alpha < 0 ? alpha : 0;  // GL_SRC_ALPHA_SATURATE: min(alpha, 1 - 1.0)
  }
}

const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The pixel the MMX walk stores for the flat colour of `v` blended over `below` at memory row
// `row` and column x.
unsigned Blended(const Format &f, const State &s, const Vertex &v, unsigned below, int row, int x) {
  const double offset = s.dither ? 1.0 / 32.0 : 0.5;
  const GLshort alpha = (GLshort)FlatWord(v.rgba[3] * 255.0f, 255, 0.0, true);
  unsigned out = 0;
  for (int k = 0; k < 3; k++) {
    const int top = Log2(f.max[k]), field = (int)(below >> f.shift[k]) & f.max[k];
    const GLshort src = (GLshort)FlatWord(v.rgba[k] * 255.0f, f.max[k], offset, false);
    const GLshort dst = (GLshort)(field << (14 - top));
    GLshort r;
    int at = 14;
    if (s.src == GL_ONE && s.dst == GL_ONE) {
      r = Sat(src + dst);
    } else {
      r = MulHigh(dst, Factor(s.dst, src, alpha, dst));
      if (s.src != GL_ZERO) {
        r = Sat(r + MulHigh(src, Factor(s.src, src, alpha, dst)));
        r = Sat(r + r);
        r = Sat(r + r);
      } else {
        at = 12;
      }
    }
    if (s.dither) {
      r = (GLshort)ShiftWord((GLushort)r, at, 14);
      r = Sat(r + ((kBayer[row & 3][x & 3] * 0x1000) >> (top + 2)));
      at = 14;
    }
    GLushort w = ShiftWord((GLushort)r, at, top + f.shift[k]);
    if (k < 2) w &= (GLushort)(f.max[k] << f.shift[k]);
    out |= w;
  }
  return out & (f.bits == 8 ? 0xFF : 0xFFFF);
}

// Which of the scene's triangles covers window pixel (x, row from the top), by the marker picture
// and the triangles' extents (they do not overlap): -1 for none.
int Triangle(int x, int yUp) {
  for (int t = 0; t < 3; t++) {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const Vertex &v : kScene[t]) {
      x0 = v.x < x0 ? v.x : x0, x1 = v.x > x1 ? v.x : x1;
      y0 = v.y < y0 ? v.y : y0, y1 = v.y > y1 ? v.y : y1;
    }
    if (x + 0.5f >= x0 && x + 0.5f <= x1 && yUp + 0.5f >= y0 && yUp + 0.5f <= y1) return t;
  }
  return -1;
}

unsigned PixelAt(const std::vector<GLubyte> &bits, int pitch, int bytes, int row, int x) {
  const size_t i = (size_t)row * pitch + (size_t)x * bytes;
  return bytes == 2 ? bits[i] | bits[i + 1] << 8 : bits[i];
}

int Differences(const Picture &a, const Picture &b, int pitch, int bytes) {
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
  std::vector<std::vector<GLushort>> depthOf(sizeof kStates / sizeof kStates[0]);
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
    for (size_t n = 0; n < depthOf.size(); n++) {
      const State &s = kStates[n];
      SCOPED_TRACE(std::string(f.name) + " " + s.name);
      const bool uniform = s.smooth && (general || s.blend());
      const Picture generated = Draw(win.w, s, false, false, uniform);
      const Picture fixed = Draw(win.w, s, true, false, uniform);
      if (!general) depthOf[n] = fixed.depth;
      int wrongDepth = 0;
      for (size_t i = 0; i < generated.depth.size(); i++)
        if (generated.depth[i] != depthOf[n][i] && wrongDepth++ < 3)
          ADD_FAILURE() << "depth at x " << i % kSize << " y " << i / kSize << ": generated "
                        << generated.depth[i] << ", fixed rasterizer " << depthOf[n][i];
      EXPECT_EQ(wrongDepth, 0);
      // Under a depth test the 3-3-2 window's general path covers other pixels with its depth.
      const bool ownCoverage = general && s.depth;
      if ((!s.blend() || !MmxInUse()) && !ownCoverage) {
        EXPECT_EQ(Differences(generated, fixed, pitch, bytes), 0);
        continue;
      }
      if (s.blend() && !MmxInUse()) continue;
      // The generated path's own unblended picture in white shows the pixels it covered (the
      // fixed rasterizer's, where that draws the same depth words), the background the pixel
      // beneath; unblended, a covered pixel is the fixed path's without the depth test.
      State plain = s;
      plain.src = GL_ONE, plain.dst = GL_ZERO;
      const Picture marked = Draw(win.w, plain, false, true, false);
      State open = s;
      open.depth = false;
      const Picture whole = Draw(win.w, open, true, false, uniform);
      Background();
      const Picture below = Read(win.w);
      int wrong = 0, covered = 0;
      for (int row = 0; row < kSize; row++)
        for (int x = 0; x < kSize; x++) {
          const unsigned b = PixelAt(below.color, pitch, bytes, row, x),
                         m = PixelAt(marked.color, pitch, bytes, row, x),
                         g = PixelAt(generated.color, pitch, bytes, row, x);
          const int t = Triangle(x, kSize - 1 - row);
          const bool inside = m != b;
          if (inside && t < 0) {
            ADD_FAILURE() << "row " << row << " x " << x << " outside the scene";
            continue;
          }
          // Outside every triangle (t < 0) the buffer keeps what lay below.
          const unsigned want = !inside    ? b
                                : s.blend() ? Blended(f, s, kScene[t][2], b, row, x)
                                            : PixelAt(whole.color, pitch, bytes, row, x);
          covered += inside;
          if (g != want && wrong++ < 3)
            ADD_FAILURE() << "row " << row << " x " << x << ": generated " << std::hex << g
                          << ", expected " << want << " over " << b;
        }
      EXPECT_EQ(wrong, 0);
      if (!s.depth || (s.func != GL_GREATER && s.func != GL_NEVER && s.func != GL_EQUAL))
        EXPECT_GT(covered, 600);
    }
  }
  KvglSetDisplayFormat(16, false);
}

// Which path drew, told by the pixels: a flat multiply (GL_DST_COLOR, GL_ZERO) over the
// background, whose MMX words round below the fixed path's bytes, as a quad in front of the
// background's left half only. The generated path runs the MMX walk with its depth test: the
// left half holds the MMX arithmetic's pixels and the right half is untouched; the fixed
// rasterizer gives its own pixels there, 53 of them a step apart from the MMX walk's. With the
// depth test off the MMX walk covers the window.
TEST(GlGeneratedPathTable, TheMmxWalkDrawsBlendsUnderTheDepthTest) {
  if (!MmxInUse()) GTEST_SKIP() << "no MMX walk without MMX";
  const Format &f = kFormats[0];
  ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
  Window win;
  int pitch = 0;
  ASSERT_NE(FrontBits(win.w, &pitch), nullptr);
  const Vertex quad = {0, 0, 0, {0.75f, 0.5f, 1.0f, 1.0f}};
  const State multiply = {"multiply", false, false, GL_DST_COLOR, GL_ZERO, true, GL_LESS, true};
  struct Case {
    const char *name;
    bool fixed, depth;
    int changedLeft, changedRight;  // pixels of each half that the quad changes
    int otherwise;                  // changed pixels that are not the MMX arithmetic's
  } cases[] = {
      {"generated, MMX walk with depth", false, true, kSize * kSize / 2, 0, 0},
      {"generated, MMX walk", false, false, kSize * kSize / 2, kSize * kSize / 2, 0},
      {"fixed rasterizer", true, true, kSize * kSize / 2, 0, 53},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Background();
    const Picture below = Read(win.w);
    UseFixedRasterizer(c.fixed);
    c.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glShadeModel(GL_FLAT);
    glColor4fv(quad.rgba);
    glRectf(0, 0, kSize, kSize);
    const Picture p = Read(win.w);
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
    // The generated path's pixels are all the MMX arithmetic's; the fixed path's bytes round
    // otherwise in some of them.
    EXPECT_EQ(otherwise, c.otherwise);
  }
  KvglSetDisplayFormat(16, false);
}

#endif

}  // namespace
