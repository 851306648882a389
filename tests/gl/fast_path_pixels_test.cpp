// The fast span path and the general span path draw the same pixels, as an application sees it
// through opengl32: for a table of states, a scene of overlapping smooth triangles with every
// vertex on the 1/16-pixel grid is drawn once as the driver picks (the fast path) and once with
// the fast path declined (__GL_DISABLE_FAST_SPANS), and the colour and stencil buffers compared.
// Where the fused walk draws an unblended state, the MMX walk, whose 16-bit lanes round the colour
// steps by design (its own tests hold it to its lane model), is kept out of the context: the fused
// walk's x87 loop draws, each triangle held to its model on the way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "gl/current_context.h"
#include "opengl32/front.h"
#include "walk_model.h"
#include "window64.h"

namespace {

struct State {
  const char *name;
  int format;
  void (*set)();
  // Largest difference allowed per 5-bit channel: 0, except for smooth shading (fixed-point
  // against floating-point colour steps: a step near a rounding edge), fog, and blending, where
  // the fast stages multiply colour bytes of three fraction bits by the square table: up to a
  // step per blended layer, two where triangles overlap.
  int tolerance;
  bool changesPixels = true;  // GL_SRC_ALPHA_SATURATE over a buffer without alpha writes back
  bool fused = false;         // unblended, drawn by the fused walk
};

// Flat shading unless a state says otherwise: the fixed-point colour steps of the fast path and
// the floating-point ones of the general path may round a pixel near a step apart.
void Flat() { glShadeModel(GL_FLAT); }
void Smooth() { glShadeModel(GL_SMOOTH); }
void Dither() {
  Smooth();
  glEnable(GL_DITHER);
}
void DepthLess() {
  Flat();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
}
void DepthLequalSmoothDither() {
  Dither();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
}
void DepthGreaterNoWrites() {
  Flat();
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
  glDepthMask(GL_FALSE);
}
void Stencil() {
  DepthLess();
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_GEQUAL, 2, 0xFF);
  glStencilOp(GL_INCR, GL_INVERT, GL_INCR);
}
void StencilMasked() {
  Flat();
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_NOTEQUAL, 3, 0x03);
  glStencilOp(GL_REPLACE, GL_KEEP, GL_INCR);
  glStencilMask(0x0F);
}
void Stipple() {
  Flat();
  GLubyte pattern[128];
  for (int i = 0; i < 128; i++) pattern[i] = (GLubyte)(i * 37 + (i >> 2) * 11);
  glPolygonStipple(pattern);
  glEnable(GL_POLYGON_STIPPLE);
}
void Scissor() {
  Flat();
  glScissor(7, 5, 33, 41);
  glEnable(GL_SCISSOR_TEST);
}
// One unit per pixel still, but the viewport reaches past the window: the clip stage bounds the
// spans.
void ViewportBeyond() {
  Flat();
  glViewport(-16, -16, 96, 96);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-16, 80, -16, 80, -1, 1);
  glMatrixMode(GL_MODELVIEW);
}
void AlphaTest() {
  Flat();
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.4f);
}
void FogLinear() {
  Flat();
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, -0.5f);
  glFogf(GL_FOG_END, 1.0f);
  const GLfloat color[4] = {0.2f, 0.9f, 0.4f, 1};
  glFogfv(GL_FOG_COLOR, color);
}
// Fog by the hint: the default evaluates it per vertex and interpolates the factor, GL_NICEST
// interpolates the eye distance and evaluates the equation per pixel. The scene's depths are its
// eye distances.
void Fog(GLenum mode, GLenum hint) {
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, (GLint)mode);
  glFogf(GL_FOG_START, 0.1f);
  glFogf(GL_FOG_END, 0.95f);
  glFogf(GL_FOG_DENSITY, 1.7f);
  const GLfloat color[4] = {0.9f, 0.3f, 0.7f, 1};
  glFogfv(GL_FOG_COLOR, color);
  glHint(GL_FOG_HINT, hint);
}
void FogExp() {
  Flat();
  Fog(GL_EXP, GL_FASTEST);
}
void FogExp2Smooth() {
  Smooth();
  Fog(GL_EXP2, GL_FASTEST);
}
void FogLinearPerPixel() {
  Smooth();
  Fog(GL_LINEAR, GL_NICEST);
}
void FogExpPerPixelDepth() {
  DepthLess();
  Fog(GL_EXP, GL_NICEST);
}
// An 8 x 8 texture in steps that the 5-bit buffer holds exactly, so that both paths sample the
// same texel values; the scene's texture coordinates repeat it a few times.
void BindSteppedTexture(GLenum base, GLenum filter, GLenum env) {
  GLubyte texels[8 * 8 * 4];
  for (int i = 0; i < 8 * 8 * 4; i++) texels[i] = (GLubyte)(((i * 7 + i / 32) % 8) * 0x21 + 8);
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)base, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLint)env);
  glEnable(GL_TEXTURE_2D);
}
void FogTexturedModulate() {
  Flat();
  Fog(GL_LINEAR, GL_FASTEST);
  BindSteppedTexture(GL_RGB, GL_NEAREST, GL_MODULATE);
}
void FogTexturedReplacePerPixel() {
  Smooth();
  Fog(GL_EXP2, GL_NICEST);
  BindSteppedTexture(GL_RGBA, GL_NEAREST, GL_REPLACE);
}
void LogicXor() {
  Flat();
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_XOR);
}
void LogicOrReverseDepth() {
  DepthLess();
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_OR_REVERSE);
}
void Blend(GLenum s, GLenum d) {
  Flat();
  glEnable(GL_BLEND);
  glBlendFunc(s, d);
}
void BlendOver() { Blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }
void BlendOverSmooth() {
  BlendOver();
  Smooth();
}
void BlendAdd() { Blend(GL_SRC_ALPHA, GL_ONE); }
void BlendReverse() { Blend(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); }
void BlendSaturate() { Blend(GL_SRC_ALPHA_SATURATE, GL_ONE); }
void BlendOneOne() { Blend(GL_ONE, GL_ONE); }
void RedOnly() {
  DepthLess();
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
}
void NoColorStencilAndDepth() {
  Stencil();
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}
void FrontAndBack() {
  Flat();
  glDrawBuffer(GL_FRONT_AND_BACK);
}

const State kStates[] = {
    {"flat", KVGL_SINGLE_BUFFERED, Flat, 0, true, true},
    {"smooth", KVGL_SINGLE_BUFFERED, Smooth, 1, true, true},
    {"dither", KVGL_SINGLE_BUFFERED, Dither, 0, true, true},
    {"depth less", KVGL_SINGLE_BUFFERED, DepthLess, 0, true, true},
    {"depth lequal, smooth, dither", KVGL_SINGLE_BUFFERED, DepthLequalSmoothDither, 0, true, true},
    {"depth greater, no writes", KVGL_SINGLE_BUFFERED, DepthGreaterNoWrites, 0, true, true},
    {"stencil and depth", KVGL_SINGLE_BUFFERED, Stencil, 0},
    {"stencil, masks", KVGL_SINGLE_BUFFERED, StencilMasked, 0},
    {"stipple", KVGL_SINGLE_BUFFERED, Stipple, 0},
    {"scissor", KVGL_SINGLE_BUFFERED, Scissor, 0},
    {"viewport beyond the window", KVGL_SINGLE_BUFFERED, ViewportBeyond, 0},
    {"alpha test", KVGL_SINGLE_BUFFERED, AlphaTest, 0},
    {"fog linear", KVGL_SINGLE_BUFFERED, FogLinear, 1},
    {"fog exp", KVGL_SINGLE_BUFFERED, FogExp, 1},
    {"fog exp2, smooth", KVGL_SINGLE_BUFFERED, FogExp2Smooth, 1},
    {"fog linear per pixel, smooth", KVGL_SINGLE_BUFFERED, FogLinearPerPixel, 1},
    {"fog exp per pixel, depth", KVGL_SINGLE_BUFFERED, FogExpPerPixelDepth, 1},
    {"fog, textured modulate", KVGL_SINGLE_BUFFERED, FogTexturedModulate, 1},
    {"fog per pixel, textured replace", KVGL_SINGLE_BUFFERED, FogTexturedReplacePerPixel, 1},
    {"logic op xor", KVGL_SINGLE_BUFFERED, LogicXor, 0},
    {"logic op or-reverse, depth", KVGL_SINGLE_BUFFERED, LogicOrReverseDepth, 0},
    {"blend over", KVGL_SINGLE_BUFFERED, BlendOver, 2},
    {"blend over, smooth", KVGL_SINGLE_BUFFERED, BlendOverSmooth, 2},
    {"blend add", KVGL_SINGLE_BUFFERED, BlendAdd, 2},
    {"blend reverse", KVGL_SINGLE_BUFFERED, BlendReverse, 2},
    {"blend saturate", KVGL_SINGLE_BUFFERED, BlendSaturate, 0, false},
    {"blend one, one", KVGL_SINGLE_BUFFERED, BlendOneOne, 0},
    {"red only", KVGL_SINGLE_BUFFERED, RedOnly, 0},
    {"no colour, stencil and depth", KVGL_SINGLE_BUFFERED, NoColorStencilAndDepth, 0},
    {"front and back", KVGL_DOUBLE_BUFFERED, FrontAndBack, 0},
};

// Overlapping triangles of both windings with smooth colour, alpha and depth, every vertex on
// the 1/16 grid (unless moved off it by `off` in x and y) and inside the window, so that no
// clipping moves one.
void DrawScene(float off = 0) {
  struct V {
    float x, y, z, r, g, b, a;
  };
  const V tris[][3] = {
      {{3.25f, 2.125f, 0.5f, 1, 0, 0, 1}, {60.75f, 9.5f, -0.5f, 0, 1, 0, 0.2f}, {19.1875f, 61.375f, 0, 0, 0, 1, 0.7f}},
      {{50.5f, 58.0625f, -0.8f, 1, 1, 0, 0.9f}, {8.4375f, 30.25f, 0.8f, 0, 1, 1, 0.1f}, {58.875f, 4.5f, 0.1f, 1, 0, 1, 0.6f}},
      {{0.5f, 20.0f, 0.9f, 0.5f, 0.5f, 0.5f, 0.5f}, {63.25f, 24.75f, -0.9f, 1, 1, 1, 1}, {30.0f, 63.125f, 0.3f, 0, 0, 0, 0}},
      {{20.0625f, 10.0f, -0.2f, 0.3f, 0.8f, 0.1f, 0.8f}, {40.0f, 50.5f, -0.2f, 0.9f, 0.2f, 0.6f, 0.3f}, {44.1875f, 12.25f, -0.2f, 0.1f, 0.4f, 0.9f, 0.55f}},
  };
  glBegin(GL_TRIANGLES);
  for (const auto &t : tris)
    for (const V &v : t) {
      glColor4f(v.r, v.g, v.b, v.a);
      glTexCoord2f(v.x / 24, v.y / 24);
      glVertex3f(v.x + off, v.y + off, v.z);
    }
  glEnd();
}

struct Picture {
  std::vector<uint16_t> front, back;
  std::vector<GLubyte> stencil;
};

Picture Draw(const State &s, bool general) {
  UsePath(general);
  Picture p;
  {
    Window win(s.format);
    glClearColor(0.3f, 0.1f, 0.6f, 0.5f);
    glClearStencil(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (s.format == KVGL_DOUBLE_BUFFERED) {
      glDrawBuffer(GL_BACK);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    s.set();
#if defined(__i386__)
    std::unique_ptr<walkmodel::Replay> replay;
    if (s.fused && !general) {
      walkmodel::KeepMmxWalkOut(CurrentGlContext(), true);
      ValidateNow();
      replay = std::make_unique<walkmodel::Replay>(CurrentGlContext(), MmxInUse());
    }
#endif
    DrawScene();
    glFinish();
#if defined(__i386__)
    if (replay) replay->End(4);
#endif
    p.front.resize(kSize * kSize);
    EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, p.front.data(), p.front.size()));
    if (s.format == KVGL_DOUBLE_BUFFERED) {
      p.back.resize(kSize * kSize);
      EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_BACK, p.back.data(), p.back.size()));
    }
    p.stencil.resize(kSize * kSize);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, p.stencil.data());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return p;
}

// Pixels whose channels differ by more than the tolerance; also counts the pixels that changed
// from the clear colour, so that a state that draws nothing is noticed.
int Differences(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, int tolerance,
                const char *what) {
  int wrong = 0;
  for (size_t i = 0; i < a.size(); i++) {
    for (int shift : {10, 5, 0}) {
      const int d = abs((int)((a[i] >> shift) & 31) - (int)((b[i] >> shift) & 31));
      if (d > tolerance) {
        if (wrong++ < 3)
          ADD_FAILURE() << what << " pixel " << i % kSize << "," << i / kSize << ": fast " << std::hex
                        << a[i] << " general " << b[i];
        break;
      }
    }
  }
  return wrong;
}

TEST(FastPathPixels, SameAsTheGeneralPathForEachState) {
  for (const State &s : kStates) {
    SCOPED_TRACE(s.name);
    const Picture fast = Draw(s, false), general = Draw(s, true);
    EXPECT_EQ(Differences(fast.front, general.front, s.tolerance, "front"), 0);
    if (!fast.back.empty()) {
      EXPECT_EQ(Differences(fast.back, general.back, s.tolerance, "back"), 0);
    }
    EXPECT_EQ(fast.stencil, general.stencil);
    // Something was drawn over the clear colour.
    const uint16_t clear = fast.front[0];
    int drawn = 0;
    for (uint16_t p : fast.front) drawn += p != clear;
    for (GLubyte st : fast.stencil) drawn += st != 1;
    if (s.changesPixels) {
      EXPECT_GT(drawn, 300);
    }
  }
}


// Off the grid the general path takes the fixed rasterizer's colour planes through the snapped
// corners, with its 16.16 steps and rounding, so the two store the same pixel everywhere; the
// fixed rasterizer, as the generated walks round colour steps their own way.
TEST(FastPathPixels, SmoothColoursOffTheGridSameAsTheFixedRasterizer) {
  const State states[] = {
      {"smooth", KVGL_SINGLE_BUFFERED, Smooth, 0},
      {"dither", KVGL_SINGLE_BUFFERED, Dither, 0},
      {"depth lequal, smooth, dither", KVGL_SINGLE_BUFFERED, DepthLequalSmoothDither, 0},
      {"stencil and depth", KVGL_SINGLE_BUFFERED, Stencil, 0},
  };
  setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  for (float off : {1.0f / 32, 0.3f, 0.5f})
    for (const State &s : states) {
      SCOPED_TRACE(testing::Message() << s.name << ", corners moved by " << off);
      std::vector<uint16_t> front[2];
      for (int general = 0; general < 2; general++) {
        UsePath(general != 0);
        Window win(s.format);
        glClearColor(0.3f, 0.1f, 0.6f, 0.5f);
        glClearStencil(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        s.set();
        const GLuint *by = CurrentGlContext()->span.trianglesBy;
        const GLuint fixedBefore = by[TRIANGLES_BY_FIXED], generalBefore = by[TRIANGLES_BY_GENERAL];
        const GLuint generatedBefore = by[TRIANGLES_BY_GENERATED];
        DrawScene(off);
        glFinish();
        // The pass drew by the path it stands for, and by no other.
        EXPECT_EQ(by[TRIANGLES_BY_FIXED] != fixedBefore, general == 0) << "the fixed rasterizer drew";
        EXPECT_EQ(by[TRIANGLES_BY_GENERAL] != generalBefore, general != 0) << "the general span path drew";
        EXPECT_EQ(by[TRIANGLES_BY_GENERATED], generatedBefore) << "a generated routine drew";
        front[general].resize(kSize * kSize);
        EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, front[general].data(), front[general].size()));
      }
      int differ = 0;
      for (size_t i = 0; i < front[0].size(); i++) differ += front[0][i] != front[1][i];
      EXPECT_EQ(differ, 0);
    }
  unsetenv("__GL_DISABLE_FAST_SPANS");
  unsetenv("__GL_DISABLE_OG_TRIANGLE");
}
}  // namespace

namespace {

// Colour index on an 8-bit screen: fogged triangles (the index moves towards the fog index by the
// fog value) draw the same indices on both paths, per vertex and per pixel.
struct IndexFog {
  const char *name;
  GLenum mode, hint;
  bool smooth;
  bool frontAndBack = false;  // a double-buffered window drawing into both buffers
};

// The indices of the front buffer, then of the back one where the window has it.
std::vector<uint8_t> DrawIndexed(const IndexFog &c, bool general) {
  UsePath(general);
  const size_t n = (size_t)kSize * kSize;
  std::vector<uint8_t> rgb(n * 3), index;
  EXPECT_TRUE(KvglSetDisplayFormat(8, FALSE));
  {
    Window win(c.frontAndBack ? KVGL_INDEX_DOUBLE_BUFFERED : KVGL_INDEX_SINGLE_BUFFERED);
    glClearIndex(3);
    if (c.frontAndBack) glDrawBuffer(GL_FRONT_AND_BACK);
    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(c.smooth ? GL_SMOOTH : GL_FLAT);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, (GLint)c.mode);
    glFogf(GL_FOG_START, 0.1f);
    glFogf(GL_FOG_END, 0.95f);
    glFogf(GL_FOG_DENSITY, 1.7f);
    glFogf(GL_FOG_INDEX, 96);
    glHint(GL_FOG_HINT, c.hint);
    const struct {
      float x, y, z, index;
    } v[] = {{3.25f, 2.125f, 0.5f, 10}, {60.75f, 9.5f, -0.9f, 40}, {19.1875f, 61.375f, 0, 70},
             {50.5f, 58.0625f, -0.8f, 20}, {8.4375f, 30.25f, 0.8f, 60}, {58.875f, 4.5f, 0.1f, 30}};
    glBegin(GL_TRIANGLES);
    for (const auto &p : v) {
      glIndexf(p.index);
      glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    for (KvglBuffer buffer : {KVGL_FRONT, KVGL_BACK}) {
      if (buffer == KVGL_BACK && !c.frontAndBack) break;
      EXPECT_TRUE(KvglReadPixelsRGB(&win.w, buffer, rgb.data(), n));
      for (size_t i = 0; i < n; i++) index.push_back(rgb[3 * i]);
    }
  }
  KvglSetDisplayFormat(16, FALSE);
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return index;
}

TEST(FastPathPixels, FoggedIndexTrianglesSameAsTheGeneralPath) {
  const IndexFog cases[] = {
      {"linear per vertex, flat", GL_LINEAR, GL_FASTEST, false},
      {"exp per vertex, smooth", GL_EXP, GL_DONT_CARE, true},
      {"exp2 per pixel, smooth", GL_EXP2, GL_NICEST, true},
      {"linear per pixel, flat", GL_LINEAR, GL_NICEST, false},
      {"exp per vertex, smooth, front and back", GL_EXP, GL_FASTEST, true, true},
  };
  for (const IndexFog &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> fast = DrawIndexed(c, false), general = DrawIndexed(c, true);
    // The fast stage takes the fog value to a byte and its products from the square table, each
    // rounded down: up to one index at this fog index, and one more where the index meets a
    // rounding edge.
    int wrong = 0, fogged = 0;
    for (size_t i = 0; i < fast.size(); i++) {
      if (abs(fast[i] - general[i]) > 2 && wrong++ < 3)
        ADD_FAILURE() << "pixel " << i % kSize << "," << i / kSize << ": fast " << (int)fast[i]
                      << " general " << (int)general[i];
      fogged += general[i] > 70;  // beyond every vertex index: the fog index took part
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(fogged, 300);
  }
}

}  // namespace
