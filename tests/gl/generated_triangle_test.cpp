// Triangles through opengl32 on the generated path against the fixed rasterizer, which
// "__GL_DISABLE_OG_TRIANGLE" selects: identical pixels for vertices on the 1/16-pixel grid, and
// within one colour step off it, over a table of states; and a draw-buffer switch between front
// and back under the same cached routine. The MMX walk, whose 16-bit lanes round the colour
// steps by design (GlMmxWalk and GlGeneratedPathTable hold it to its lane model), is kept out of
// the context: the fused walk's x87 loop draws, each triangle held to its model on the way.
#include <stdlib.h>

#include <memory>
#include <random>
#include <vector>

#include "gl/current_context.h"
#include "gl/window64.h"
#include "walk_model.h"

namespace {

struct TriangleState {
  const char *name;
  bool smooth, dither, depth, fog;
  GLenum depthFunc;
};

const TriangleState kTriangleStates[] = {
    {"flat", false, false, false, false, GL_LESS},
    {"smooth", true, false, false, false, GL_LESS},
    {"smooth dither", true, true, false, false, GL_LESS},
    {"flat dither depth", false, true, true, false, GL_LEQUAL},
    {"smooth depth less", true, false, true, false, GL_LESS},
    {"smooth depth greater", true, false, true, false, GL_GREATER},
    {"smooth fog depth", true, false, true, true, GL_LESS},
};

// Draws the same random triangles (on the grid or a hair off it) with the state, and reads the
// front buffer back.
std::vector<uint16_t> Scene(const Window &w, const TriangleState &s, bool generated, double offGrid) {
  if (generated)
    unsetenv("__GL_DISABLE_OG_TRIANGLE");
  else
    setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  glClearDepth(s.depthFunc == GL_GREATER ? 0.0 : 1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  s.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
  s.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(s.depthFunc);
  if (s.fog) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, -1.0f);
    glFogf(GL_FOG_END, 1.0f);
  } else {
    glDisable(GL_FOG);
  }
  glShadeModel(s.smooth ? GL_SMOOTH : GL_FLAT);  // also revalidates under the switch just set
#if defined(__i386__)
  walkmodel::KeepMmxWalkOut(CurrentGlContext(), true);
  // Fog takes the walk that calls the span stages.
  std::unique_ptr<walkmodel::Replay> replay;
  if (generated && !s.fog) {
    ValidateNow();
    replay = std::make_unique<walkmodel::Replay>(CurrentGlContext(), MmxInUse());
  }
#endif
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(0, 64 * 16), level(0, 255);
  glBegin(GL_TRIANGLES);
  for (int n = 0; n < 3 * 24; n++) {
    glColor3ub((GLubyte)level(rng), (GLubyte)level(rng), (GLubyte)level(rng));
    const double x = grid(rng) / 16.0 + offGrid, y = grid(rng) / 16.0 + offGrid;
    glVertex3d(x, y, level(rng) / 128.0 - 1.0);
  }
  glEnd();
  glFinish();
#if defined(__i386__)
  if (replay) replay->End(20);
#endif
  unsetenv("__GL_DISABLE_OG_TRIANGLE");
  glDisable(GL_FOG);
  glDisable(GL_DEPTH_TEST);
  std::vector<uint16_t> px((size_t)kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&w.w, KVGL_FRONT, px.data(), px.size()));
  return px;
}

// Largest difference of one 5-bit channel between the two pictures, and the pixels that differ.
int Compare(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, int *differing) {
  int worst = 0;
  *differing = 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] == b[i]) continue;
    (*differing)++;
    for (int shift : {0, 5, 10}) {
      const int d = abs(((a[i] >> shift) & 31) - ((b[i] >> shift) & 31));
      worst = d > worst ? d : worst;
    }
  }
  return worst;
}

TEST(GlGeneratedTriangles, SamePixelsAsTheFixedPath) {
  Window w;
  for (const TriangleState &s : kTriangleStates) {
    for (double offGrid : {0.0, 0.01}) {
      SCOPED_TRACE(testing::Message() << s.name << (offGrid ? " off the grid" : " on the grid"));
      std::vector<uint16_t> fixed = Scene(w, s, false, offGrid);
      std::vector<uint16_t> generated = Scene(w, s, true, offGrid);
      int lit = 0;
      for (uint16_t p : fixed) lit += p != 0;
      EXPECT_GT(lit, kSize * kSize / 4);
      int differing = 0;
      const int worst = Compare(generated, fixed, &differing);
      if (offGrid == 0.0)
        EXPECT_EQ(differing, 0);
      else
        EXPECT_LE(worst, 1);
    }
  }
}

// A 32 x 32 RGBA texture with every mipmap level, each level its own pattern so that the level
// chosen shows in the pixels.
void LoadMipmaps() {
  for (int level = 0, size = 32; size >= 1; level++, size /= 2) {
    std::vector<GLubyte> texels((size_t)size * size * 4);
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        GLubyte *p = &texels[((size_t)y * size + x) * 4];
        p[0] = (GLubyte)(((x ^ y) & 1) ? 255 : 40 * level);
        p[1] = (GLubyte)(x * 255 / size);
        p[2] = (GLubyte)(y * 255 / size);
        p[3] = 255;
      }
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
  }
}

// Textured triangles through the generated set-up and through the fixed rasterizer: the same
// pixels, affine and perspective, with one filter and with a minification/magnification switch.
TEST(GlGeneratedTriangles, TexturedSamePixelsAsTheFixedPath) {
  struct Case {
    const char *name;
    GLenum hint, minFilter, magFilter, env;
    bool perspective;
  } cases[] = {
      {"affine nearest, modulate", GL_FASTEST, GL_NEAREST, GL_NEAREST, GL_MODULATE, false},
      {"affine linear, replace", GL_FASTEST, GL_LINEAR, GL_LINEAR, GL_REPLACE, false},
      {"perspective nearest", GL_NICEST, GL_NEAREST, GL_NEAREST, GL_MODULATE, true},
      {"perspective trilinear switch", GL_NICEST, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_MODULATE,
       true},
      {"affine hint, nearest mipmap switch", GL_FASTEST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
       GL_DECAL, true},
  };
  Window w;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  LoadMipmaps();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> pictures[2];
    for (int generated = 0; generated < 2; generated++) {
      if (generated)
        unsetenv("__GL_DISABLE_OG_TRIANGLE");
      else
        setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)c.minFilter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)c.magFilter);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLint)c.env);
      glHint(GL_PERSPECTIVE_CORRECTION_HINT, c.hint);
      glShadeModel(GL_SMOOTH);  // also revalidates under the switch just set
      std::mt19937 rng(11);
      std::uniform_int_distribution<int> grid(0, 64 * 16), level(64, 255), wide(0, 24);
      std::uniform_real_distribution<double> ws(0.5, 4.0);
      glBegin(GL_TRIANGLES);
      for (int n = 0; n < 3 * 16; n++) {
        glColor3ub((GLubyte)level(rng), (GLubyte)level(rng), (GLubyte)level(rng));
        // Coordinates from a quarter of the texture (magnified) to several repeats (minified).
        glTexCoord2d(wide(rng) / 4.0 - 1.0, wide(rng) / 4.0 - 1.0);
        const double x = grid(rng) / 16.0, y = grid(rng) / 16.0, q = c.perspective ? ws(rng) : 1.0;
        glVertex4d(x * q, y * q, 0.0, q);
      }
      glEnd();
      glFinish();
      glDisable(GL_TEXTURE_2D);
      pictures[generated].resize((size_t)kSize * kSize);
      EXPECT_TRUE(KvglReadPixels(&w.w, KVGL_FRONT, pictures[generated].data(), pictures[generated].size()));
    }
    unsetenv("__GL_DISABLE_OG_TRIANGLE");
    int lit = 0;
    for (uint16_t p : pictures[0]) lit += p != 0;
    EXPECT_GT(lit, kSize * kSize / 4);
    int differing = 0;
    Compare(pictures[1], pictures[0], &differing);
    EXPECT_EQ(differing, 0);
  }
  glDeleteTextures(1, &name);
}

// A routine cached for one draw buffer draws into the other after glDrawBuffer.
TEST(GlGeneratedTriangles, DrawBufferSwitchReachesTheChosenBuffer) {
  Window w(KVGL_DOUBLE_BUFFERED);
  glDrawBuffer(GL_FRONT_AND_BACK);
  glClear(GL_COLOR_BUFFER_BIT);
  glShadeModel(GL_SMOOTH);
  const struct {
    GLenum buffer;
    double x0;
  } draws[] = {{GL_BACK, 2}, {GL_FRONT, 34}, {GL_BACK, 18}};
  for (const auto &d : draws) {
    glDrawBuffer(d.buffer);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 1, 1);
    glVertex2d(d.x0, 2);
    glVertex2d(d.x0 + 12, 2);
    glVertex2d(d.x0, 40);
    glEnd();
  }
  glFinish();
  std::vector<uint16_t> front((size_t)kSize * kSize), back((size_t)kSize * kSize);
  ASSERT_TRUE(KvglReadPixels(&w.w, KVGL_FRONT, front.data(), front.size()));
  ASSERT_TRUE(KvglReadPixels(&w.w, KVGL_BACK, back.data(), back.size()));
  // Row 60 from the top is GL row 3: lit from x0 on in the buffer drawn to, dark in the other.
  auto lit = [](const std::vector<uint16_t> &px, int x) { return px[(size_t)60 * kSize + x] != 0; };
  EXPECT_TRUE(lit(back, 3) && lit(back, 19) && !lit(back, 35));
  EXPECT_TRUE(!lit(front, 3) && !lit(front, 19) && lit(front, 35));
}

}  // namespace
