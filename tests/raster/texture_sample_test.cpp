// Texture sampling and environment on the general path, through the procedures the texture
// picker installs: filters and wraps against a float reference sampler, the level chosen from
// rho squared, every environment mode for every base format against the GL equations, and fog.
#include <fenv.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "frame/state_util.h"
#include "frame/validate.h"
#include "raster/fog.h"
#include "raster/fragment.h"
#include "raster/spanrec.h"
#include "raster/texture_sample.h"
#include "texture_fixture.h"
#include "vertex/vcache.h"

using namespace texturetest;

namespace {

struct Sampling : TextureContext {
  void SetUp() override { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }
  // Validates so that the picker installs the chain for the texture now bound and enabled.
  GlTextureProc pick() {
    __glMarkDirty(gc, DIRTY_ALL);
    __glValidateIfNeeded(gc);
    return gc->procs.textureProcs.texture;
  }
  GLfloat max(int k) const {
    const BufferObject &f = gc->buffers.frontBuffer;
    const GLfloat m[4] = {f.redScale, f.greenScale, f.blueScale, f.alphaScale};
    return m[k];
  }
  // RGB levels 0 .. levels - 1 from size0 down, each of one flat colour.
  void flatLevels(const GLubyte (*colours)[3], int levels, int size0) {
    for (int l = 0; l < levels; l++) {
      const int size = size0 >> l;
      std::vector<GLubyte> texels((size_t)size * size * 3);
      for (size_t i = 0; i < texels.size(); i++) texels[i] = colours[l][i % 3];
      glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    }
  }
  // The quad over [8, 56) x [8, 56) with texture coordinates (0, 0) to (S, T), the right edge's
  // scaled by q1; read back whole after the draw.
  std::vector<GLfloat> drawQuad(GLfloat S, GLfloat T, GLfloat q1) {
    glBegin(GL_QUADS);
    glTexCoord4f(0, 0, 0, 1);
    glVertex2f(8, 8);
    glTexCoord4f(S * q1, 0, 0, q1);
    glVertex2f(56, 8);
    glTexCoord4f(S * q1, T, 0, q1);
    glVertex2f(56, 56);
    glTexCoord4f(0, T, 0, 1);
    glVertex2f(8, 56);
    glEnd();
    glFinish();
    std::vector<GLfloat> px(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_FLOAT, px.data());
    return px;
  }
  // The texel that REPLACE leaves in the colour, back in bytes.
  void sampled(GlTextureProc texture, GLfloat s, GLfloat t, GLfloat rho, GLfloat out[4]) {
    GLfloat c[4] = {0, 0, 0, 0};
    texture(gc, c, s, t, rho);
    for (int k = 0; k < 4; k++) out[k] = c[k] / max(k) * 255.0f;
  }
};

// A 4 x 4 RGBA image whose components are multiples of 17, which the 4-bit storage holds exactly.
GLubyte texelOf(int row, int col, int k) { return (GLubyte)(17 * ((row * 4 + col + 5 * k) % 16)); }

// The float reference: GL 1.1 nearest and linear sampling with GL_REPEAT or GL_CLAMP (outside
// texels are the border colour).
struct Reference {
  GLenum filter, wrap;
  GLfloat border[4];
  GLfloat texel(int row, int col, int k) const {
    if (wrap == GL_REPEAT) {
      row &= 3;
      col &= 3;
    } else if (row < 0 || row > 3 || col < 0 || col > 3) {
      return border[k];
    }
    return texelOf(row, col, k);
  }
  GLfloat sample(GLfloat s, GLfloat t, int k) const {
    double u = s * 4.0, v = t * 4.0;
    if (wrap == GL_CLAMP) {
      u = u < 0 ? 0 : (u > 4 ? 4 : u);
      v = v < 0 ? 0 : (v > 4 ? 4 : v);
    }
    if (filter == GL_NEAREST) {
      // Texel indexes are the floor: -0.1 texel is the last column, as -1.0 is.
      int i = (int)floor(u), j = (int)floor(v);
      if (wrap == GL_CLAMP) i = i > 3 ? 3 : i, j = j > 3 ? 3 : j;
      return texel(j, i, k);
    }
    const double a = u - 0.5, b = v - 0.5;
    const int i0 = (int)floor(a), j0 = (int)floor(b);
    const double fa = a - floor(a), fb = b - floor(b);
    return (GLfloat)((1 - fa) * (1 - fb) * texel(j0, i0, k) + fa * (1 - fb) * texel(j0, i0 + 1, k) +
                     (1 - fa) * fb * texel(j0 + 1, i0, k) + fa * fb * texel(j0 + 1, i0 + 1, k));
  }
};

TEST_F(Sampling, FiltersAndWrapsAgreeWithAFloatReference) {
  GLubyte image[4][4][4];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      for (int k = 0; k < 4; k++) image[r][c][k] = texelOf(r, c, k);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
  const GLfloat border[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  const GLfloat coords[][2] = {{-0.25f, 0.1f}, {-0.025f, 0.5f}, {0.0f, 0.0f},  {0.5f, 0.5f},
                               {1.0f, 0.99f},  {1.3f, -0.7f},   {0.12f, 0.87f}, {0.37f, 0.63f}};
  for (GLenum filter : {GL_NEAREST, GL_LINEAR}) {
    for (GLenum wrap : {GL_REPEAT, GL_CLAMP}) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap);
      GlTextureProc texture = pick();
      ASSERT_NE(texture, nullptr);
      Reference ref{filter, wrap, {51, 102, 153, 204}};
      for (const auto &st : coords) {
        GLfloat got[4];
        sampled(texture, st[0], st[1], 0.0f, got);
        for (int k = 0; k < 4; k++)
          EXPECT_NEAR(got[k], ref.sample(st[0], st[1], k), 1.01f)
              << (filter == GL_NEAREST ? "nearest" : "linear") << (wrap == GL_REPEAT ? " repeat" : " clamp")
              << " at " << st[0] << "," << st[1] << " component " << k;
      }
    }
  }
  // Coordinates that are not finite still give a texel of the texture (a divide by q of 0).
  GLfloat got[4];
  sampled(pick(), INFINITY, NAN, 0.0f, got);
  for (int k = 0; k < 4; k++) EXPECT_TRUE(got[k] >= 0.0f && got[k] <= 255.0f) << k;
  glDisable(GL_TEXTURE_2D);
}

// The columns the nearest and linear filters fetch, over the whole float range, against floor in
// double: a level 2^30 texels wide whose fetch records the columns asked for, so that GL_REPEAT
// shows each index's low 30 bits and GL_CLAMP its side. A coordinate whose floor is outside the
// 32-bit range, or that is not a number, takes the index INT_MIN on a repeating axis; a clamped
// one holds it to the side the coordinate lies on.
struct Columns {
  GLint col[2];
  int n;
};
Columns g_columns;

void RecordColumn(TextureLevel *, TextureObject *, void *, GLint, GLint col, GLubyte texel[4]) {
  if (g_columns.n < 2) g_columns.col[g_columns.n] = col;
  g_columns.n++;
  memset(texel, 0, 4);
}

GLint FloorOrIntMin(double u) {
  return u >= -2147483648.0 && u < 2147483648.0 ? (GLint)floor(u) : (GLint)0x80000000u;
}

TEST(TextureFilterColumns, NearestAndLinearTakeTheFloorOverTheWholeFloatRange) {
  constexpr GLint kSize = 1 << 30;
  TextureLevel level = {};
  level.width = level.width0 = kSize;
  level.height = level.height0 = 1;
  level.fetch = RecordColumn;
  TextureObject tex = {};
  tex.pickedBaseFormat = GL_RGBA;
  // Zeros, the smallest and largest magnitudes below 1, 1 and 1.5, the last fractions at 2^23, the
  // edges of 2^30 and 2^31, infinities and NaNs, each of both signs; then a sweep of bit patterns.
  std::vector<GLuint> patterns;
  for (GLuint magnitude : {0x00000000u, 0x00000001u, 0x3F7FFFFFu, 0x3F800000u, 0x3FC00000u, 0x4AFFFFFFu,
                           0x4B000000u, 0x4E800000u, 0x4EFFFFFFu, 0x4F000000u, 0x7F800000u, 0x7FC00000u})
    for (GLuint sign : {0u, 0x80000000u}) patterns.push_back(magnitude | sign);
  for (GLuint bits = 7; bits < 0xFFFF0000u; bits += 65521) patterns.push_back(bits);
  const GLint mask = kSize - 1;
  for (GLenum wrap : {GL_REPEAT, GL_CLAMP}) {
    tex.wrapS = tex.wrapT = wrap;
    for (GLuint bits : patterns) {
      GLfloat s;
      memcpy(&s, &bits, sizeof s);
      SCOPED_TRACE(testing::Message() << (wrap == GL_REPEAT ? "repeat" : "clamp") << ", s bits 0x" << std::hex
                                      << bits);
      GLubyte texel[4];
      g_columns = {};
      __glTexNearest1D(&tex, &level, s, 0.0f, texel);
      const GLint i = FloorOrIntMin(s);
      // A clamped axis holds the floor to the texture whatever its size; NaN reads texel 0.
      const double nearest = s != s ? 0.0 : fmin(fmax(floor((double)s), 0.0), (double)(kSize - 1));
      ASSERT_EQ(g_columns.n, 1);
      EXPECT_EQ(g_columns.col[0], wrap == GL_REPEAT ? (i & mask) : (GLint)nearest) << "nearest";
      // The linear filter clamps s to [0, size] on a clamped axis (NaN and negatives to 0) and
      // takes the texels either side of s - 1/2.
      GLfloat held = s;
      if (wrap == GL_CLAMP && !(s >= 0.0f) && bits != 0x80000000u) held = 0.0f;
      if (wrap == GL_CLAMP && s > (GLfloat)kSize) held = (GLfloat)kSize;
      volatile GLfloat u = held - 0.5f;
      const GLint i0 = FloorOrIntMin(u);
      g_columns = {};
      __glTexLinear1D(&tex, &level, s, 0.0f, texel);
      ASSERT_EQ(g_columns.n, 2);
      if (wrap == GL_REPEAT) {
        EXPECT_EQ(g_columns.col[0], i0 & mask) << "linear, first";
        EXPECT_EQ(g_columns.col[1], (GLint)((GLuint)i0 + 1) & mask) << "linear, second";
      } else {
        EXPECT_EQ(g_columns.col[0], i0) << "linear, first";
        EXPECT_EQ(g_columns.col[1], i0 + 1) << "linear, second";
      }
    }
  }
}

struct LevelCase {
  const char *name;
  GLenum minFilter, magFilter;
  GLfloat rho2;
  GLint level;    // the level whose colour shows alone, or -1 for a blend
  GLint lower;    // a blend: the finer level and the weight of the coarser one
  GLfloat weight;
};

TEST_F(Sampling, MipmapLevelFollowsRhoSquared) {
  static const GLubyte colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int l = 0; l < 4; l++) {
    std::vector<GLubyte> texels((size_t)(8 >> l) * (8 >> l) * 3);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = colours[l][i % 3];
    glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, 8 >> l, 8 >> l, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  const LevelCase cases[] = {
      {"magnified", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0.5f, 0, 0, 0},
      {"rho2 4: lambda 1", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 4.0f, 1, 0, 0},
      {"lambda 1.5 rounds down", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 8.0f, 1, 0, 0},
      {"lambda 1.6", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 9.6f, 2, 0, 0},
      {"beyond the last level", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.0e6f, 3, 0, 0},
      {"switch at 2 with linear magnification", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 2.0f, 0, 0, 0},
      {"just past the switch", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 2.01f, 1, 0, 0},
      {"switch at 1 otherwise", GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 1.0f, 0, 0, 0},
      {"rho2 6: lambda 1.25 between 1 and 2", GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 6.0f, -1, 1, 0.25f},
      {"linear between levels 0 and 1", GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 2.0f, -1, 0, 0.5f},
      {"linear beyond the last level", GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 1.0e6f, 3, 0, 0},
  };
  for (const LevelCase &c : cases) {
    SCOPED_TRACE(c.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)c.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)c.magFilter);
    GlTextureProc texture = pick();
    ASSERT_NE(texture, nullptr);
    GLfloat got[4];
    sampled(texture, 0.4f, 0.6f, c.rho2, got);
    for (int k = 0; k < 3; k++) {
      const GLfloat expected = c.level >= 0 ? colours[c.level][k]
                                            : colours[c.lower][k] * (1 - c.weight) + colours[c.lower + 1][k] * c.weight;
      // Five-bit storage widens 31 to 254, and the blends truncate.
      EXPECT_NEAR(got[k], expected, 3.0f) << "component " << k;
    }
  }
  glDisable(GL_TEXTURE_2D);
}

TEST(TextureLambda, PiecewiseLinearLogOfRhoSquared) {
  const GLfloat cases[][2] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {1.0f, 0.0f}, {4.0f, 1.0f},
                              {6.0f, 1.25f}, {8.0f, 1.5f}, {16.0f, 2.0f}, {0.5f, -0.25f}};
  for (const auto &c : cases) EXPECT_FLOAT_EQ(__glTexLambda(c[0]), c[1]) << c[0];
}

struct EnvCase {
  GLenum base;
  GLint components;  // of the client image
};

// The GL 1.1 texture functions (and additive texturing), in [0, 1] for colour and texel.
void referenceEnv(GLenum mode, GLenum base, const GLfloat t[4], const GLfloat env[4], GLfloat c[4]) {
  GLfloat tc[4];  // texel colour and alpha by base format; -1 where the format has none
  switch (base) {
    case GL_ALPHA: tc[0] = tc[1] = tc[2] = -1, tc[3] = t[3]; break;
    case GL_LUMINANCE: tc[0] = tc[1] = tc[2] = t[0], tc[3] = -1; break;
    case GL_LUMINANCE_ALPHA: tc[0] = tc[1] = tc[2] = t[0], tc[3] = t[3]; break;
    case GL_INTENSITY: tc[0] = tc[1] = tc[2] = tc[3] = t[0]; break;
    case GL_RGB: tc[0] = t[0], tc[1] = t[1], tc[2] = t[2], tc[3] = -1; break;
    default: tc[0] = t[0], tc[1] = t[1], tc[2] = t[2], tc[3] = t[3]; break;
  }
  for (int k = 0; k < 4; k++) {
    if (tc[k] < 0) continue;
    const bool alpha = k == 3;
    switch (mode) {
      case GL_MODULATE: c[k] *= tc[k]; break;
      case GL_REPLACE: c[k] = tc[k]; break;
      case GL_DECAL:
        if (!alpha) c[k] = base == GL_RGBA ? c[k] * (1 - tc[3]) + tc[k] * tc[3] : tc[k];
        break;
      case GL_BLEND:
        c[k] = (alpha && base != GL_INTENSITY) ? c[k] * tc[k] : c[k] * (1 - tc[k]) + env[k] * tc[k];
        break;
      case GL_ADD:
        c[k] = (alpha && base != GL_INTENSITY) ? c[k] * tc[k] : fminf(1.0f, c[k] + tc[k]);
        break;
    }
  }
}

TEST_F(Sampling, EveryEnvironmentForEveryBaseFormat) {
  const EnvCase formats[] = {{GL_ALPHA, 1},     {GL_LUMINANCE, 1}, {GL_LUMINANCE_ALPHA, 2},
                             {GL_INTENSITY, 1}, {GL_RGB, 3},       {GL_RGBA, 4}};
  const GLubyte centre[4] = {200, 90, 30, 160};
  const GLfloat envColour[4] = {0.25f, 0.5f, 0.75f, 0.4f};
  const GLfloat colour[4] = {0.9f, 0.6f, 0.3f, 0.7f};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  glEnable(GL_TEXTURE_2D);
  for (const EnvCase &f : formats) {
    // 3 x 3 with a one-texel border: the software formats keep eight bits, and the centre is the
    // image's only texel.
    std::vector<GLubyte> image(9 * (size_t)f.components, 7);
    for (int k = 0; k < f.components; k++) {
      int from = f.components == 1 ? (f.base == GL_ALPHA ? 3 : 0) : (f.components == 2 ? (k ? 3 : 0) : k);
      image[4 * (size_t)f.components + k] = centre[from];
    }
    const GLenum clientFormat = f.base == GL_INTENSITY ? GL_LUMINANCE : f.base;
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)f.base, 3, 3, 1, clientFormat, GL_UNSIGNED_BYTE, image.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum mode : {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD}) {
      SCOPED_TRACE(testing::Message() << std::hex << "mode " << mode << " base " << f.base);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLint)mode);
      GlTextureProc texture = pick();
      GLfloat c[4], expected[4];
      for (int k = 0; k < 4; k++) c[k] = colour[k] * max(k), expected[k] = colour[k];
      if (mode == GL_DECAL && f.base != GL_RGB && f.base != GL_RGBA) {
        // Decal needs colour in the texture: without it the texture is not complete.
        EXPECT_EQ(texture, nullptr);
        continue;
      }
      ASSERT_NE(texture, nullptr);
      ASSERT_NE(gc->textureUnits.textureInUse->envProc, nullptr);
      texture(gc, c, 0.5f, 0.5f, 0.0f);
      GLfloat t[4];
      for (int k = 0; k < 4; k++) t[k] = centre[k] / 255.0f;
      referenceEnv(mode, f.base, t, envColour, expected);
      for (int k = 0; k < 4; k++) EXPECT_NEAR(c[k] / max(k), expected[k], 1e-5f) << "component " << k;
    }
  }
  glDisable(GL_TEXTURE_2D);
}

struct FogCase {
  const char *name;
  GLenum mode;
  GLfloat start, end, density, distance;
  GLfloat factor;  // GL 1.1: f, the part of the colour that stays
};

TEST_F(Sampling, FogFactorsFollowTheEquations) {
  const FogCase cases[] = {
      {"linear halfway", GL_LINEAR, 0, 10, 1, 5, 0.5f},
      {"linear past the end", GL_LINEAR, 0, 10, 1, 12, 0.0f},
      {"linear behind the eye", GL_LINEAR, 0, 10, 1, -3, 0.7f},
      {"linear before the start", GL_LINEAR, 2, 10, 1, 1, 1.0f},
      {"exp of density 0", GL_EXP, 0, 1, 0, 7, 1.0f},
      {"exp", GL_EXP, 0, 1, 0.5f, 2, expf(-1.0f)},
      {"exp2", GL_EXP2, 0, 1, 0.5f, 2, expf(-1.0f)},
      {"exp2 behind the eye", GL_EXP2, 0, 1, 0.25f, -4, expf(-1.0f)},
  };
  const GLfloat fogColour[4] = {0.2f, 0.4f, 0.6f, 0.9f};
  glFogfv(GL_FOG_COLOR, fogColour);
  glEnable(GL_FOG);
  for (const FogCase &c : cases) {
    SCOPED_TRACE(c.name);
    glFogi(GL_FOG_MODE, (GLint)c.mode);
    glFogf(GL_FOG_START, c.start);
    glFogf(GL_FOG_END, c.end);
    glFogf(GL_FOG_DENSITY, c.density);
    __glValidateIfNeeded(gc);
    GlVertex v = {};
    v.eye[2] = c.distance;
    EXPECT_NEAR(__glFogVertexFactor(gc, &v), c.factor, 1e-6f);
    if (c.mode == GL_LINEAR) {
      EXPECT_NEAR(__glFogVertexLinearFactor(gc, &v), c.factor, 1e-6f);
    }
    // A fragment moves towards the fog colour by 1 - f; its alpha stays.
    Fragment frag = {};
    const GLfloat in[4] = {0.9f, 0.1f, 0.5f, 0.3f};
    for (int k = 0; k < 4; k++) frag.color[k] = in[k] * max(k);
    __glFogFragment(gc, &frag, c.distance);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(frag.color[k] / max(k), c.factor * in[k] + (1 - c.factor) * fogColour[k], 1e-5f) << k;
    EXPECT_FLOAT_EQ(frag.color[3], in[3] * max(3));
  }
  glDisable(GL_FOG);
}

// Interpolated factors (per-vertex fog) and distances (GL_NICEST) across a span: each pixel is
// fogged by the equation at its own value, the factor clamped per pixel while the running value
// goes on unclamped.
TEST_F(Sampling, FogSpansPerVertexAndPerPixel) {
  const GLfloat fogColour[4] = {1, 1, 1, 1};
  glFogfv(GL_FOG_COLOR, fogColour);
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, 0.5f);
  __glValidateIfNeeded(gc);
  GlSpanState &s = gc->span;
  s.spanLength = 8;
  for (int perPixel = 0; perPixel < 2; perPixel++) {
    for (int i = 0; i < 8; i++) s.spanColors[i][0] = 0, s.spanColors[i][3] = 0.5f;
    s.spanFog = perPixel ? -1.0f : 1.3f;  // a distance behind the eye, or a factor above 1
    s.fogDx = perPixel ? 0.5f : -0.25f;
    EXPECT_FALSE(perPixel ? __glFogSpanPerPixel(gc) : __glFogSpan(gc));
    for (int i = 0; i < 8; i++) {
      const GLfloat value = (perPixel ? -1.0f : 1.3f) + i * (perPixel ? 0.5f : -0.25f);
      GLfloat f = perPixel ? expf(-0.5f * fabsf(value)) : value;
      f = f < 0 ? 0 : (f > 1 ? 1 : f);
      EXPECT_NEAR(s.spanColors[i][0], (1 - f) * max(0), 1e-4f) << (perPixel ? "per pixel " : "per vertex ") << i;
      EXPECT_EQ(s.spanColors[i][3], 0.5f);
    }
  }
}

}  // namespace

namespace {

struct RenderCase {
  const char *name;
  GLenum base, filter, wrap, env;
  bool perspective;
  GLenum mag = 0;  // the magnification filter where it differs from the minification one
};

// GL 1.1 sampling of the 8 x 8 test texture at (S, T), texture units; the border colour is black.
GLfloat referenceTexel(const std::vector<GLubyte> &rgba, GLenum filter, GLenum wrap, double S, double T, int k) {
  auto texel = [&](int row, int col) -> double {
    if (wrap == GL_REPEAT) {
      row &= 7, col &= 7;
    } else if (row < 0 || row > 7 || col < 0 || col > 7) {
      return 0.0;
    }
    return rgba[((size_t)row * 8 + col) * 4 + k] / 255.0;
  };
  double u = S * 8, v = T * 8;
  if (wrap == GL_CLAMP) u = fmin(fmax(u, 0), 8), v = fmin(fmax(v, 0), 8);
  if (filter == GL_NEAREST) {
    int i = (int)floor(u), j = (int)floor(v);
    if (wrap == GL_CLAMP) i = i > 7 ? 7 : i, j = j > 7 ? 7 : j;
    return (GLfloat)texel(j, i);
  }
  const double a = u - 0.5, b = v - 0.5, fa = a - floor(a), fb = b - floor(b);
  const int i0 = (int)floor(a), j0 = (int)floor(b);
  return (GLfloat)((1 - fa) * (1 - fb) * texel(j0, i0) + fa * (1 - fb) * texel(j0, i0 + 1) +
                   (1 - fa) * fb * texel(j0 + 1, i0) + fa * fb * texel(j0 + 1, i0 + 1));
}

void *refuseCalloc(GlContext *, size_t, size_t) { return nullptr; }

// A textured quad over [8, 56) x [8, 56) of a 64 x 64 window, drawn on the fast path and on the
// general path, each pixel compared with the float reference.
TEST_F(Sampling, TexturedQuadsOnBothPathsAgreeWithAFloatReference) {
  const RenderCase cases[] = {
      {"RGB nearest repeat modulate", GL_RGB, GL_NEAREST, GL_REPEAT, GL_MODULATE, false},
      {"RGBA linear clamp replace", GL_RGBA, GL_LINEAR, GL_CLAMP, GL_REPLACE, false},
      {"RGBA nearest decal, perspective", GL_RGBA, GL_NEAREST, GL_REPEAT, GL_DECAL, true},
      {"luminance linear blend", GL_LUMINANCE, GL_LINEAR, GL_REPEAT, GL_BLEND, false},
      {"luminance-alpha nearest modulate, perspective", GL_LUMINANCE_ALPHA, GL_NEAREST, GL_CLAMP, GL_MODULATE, true},
      {"intensity linear replace, perspective", GL_INTENSITY, GL_LINEAR, GL_REPEAT, GL_REPLACE, true},
      {"RGB linear replace, perspective", GL_RGB, GL_LINEAR, GL_CLAMP, GL_REPLACE, true},
      {"RGBA linear blend", GL_RGBA, GL_LINEAR, GL_REPEAT, GL_BLEND, false},
      // Magnified everywhere: the magnification filter alone decides.
      {"RGB min linear, mag nearest", GL_RGB, GL_LINEAR, GL_REPEAT, GL_MODULATE, false, GL_NEAREST},
      {"RGBA min nearest, mag linear, perspective", GL_RGBA, GL_NEAREST, GL_CLAMP, GL_REPLACE, true, GL_LINEAR},
  };
  // Texels in multiples of 17: what four-bit storage holds exactly.
  std::vector<GLubyte> rgba(8 * 8 * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (GLubyte)(17 * ((i * 7 + i / 32) % 16));
  const GLfloat envColour[4] = {0.2f, 0.8f, 0.4f, 0.6f}, colour[4] = {0.9f, 0.7f, 0.5f, 0.8f};
  pixelOrtho();
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  for (const RenderCase &c : cases) {
    // The client image in the components of the base format.
    const GLenum client = c.base == GL_INTENSITY ? GL_LUMINANCE : c.base;
    const int n = c.base == GL_RGBA ? 4 : c.base == GL_RGB ? 3 : c.base == GL_LUMINANCE_ALPHA ? 2 : 1;
    std::vector<GLubyte> image(64 * (size_t)n);
    for (int i = 0; i < 64; i++)
      for (int k = 0; k < n; k++) image[(size_t)i * n + k] = rgba[(size_t)i * 4 + (n == 2 && k == 1 ? 3 : k)];
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)c.base, 8, 8, 0, client, GL_UNSIGNED_BYTE, image.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)c.filter);
    const GLenum mag = c.mag ? c.mag : c.filter;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)c.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)c.wrap);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLint)c.env);
    glEnable(GL_TEXTURE_2D);
    for (int general = 0; general < 2; general++) {
      SCOPED_TRACE(testing::Message() << c.name << (general ? ", general path" : ", fast path"));
      // The general path: the level's frame-buffer copy cannot be had, so the fast path declines.
      auto savedCalloc = gc->imports.calloc;
      if (general) {
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)c.base, 8, 8, 0, client, GL_UNSIGNED_BYTE, image.data());
        gc->imports.calloc = refuseCalloc;
      }
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glColor4fv(colour);
      // A mild perspective: the fast path divides twice per 16 pixels and steps linearly between.
      const GLfloat q1 = c.perspective ? 1.25f : 1.0f;
      const std::vector<GLfloat> px = drawQuad(1, 1, q1);
      gc->imports.calloc = savedCalloc;
      EXPECT_EQ(gc->picked.renderTriangle == PICKED_FAST_PATH_TRIANGLE, !general) << "the path that drew";
      int off = 0;
      for (int y = 9; y < 55; y++) {
        for (int x = 9; x < 55; x++) {
          const double u = (x + 0.5 - 8) / 48, v = (y + 0.5 - 8) / 48;
          const double q = c.perspective ? 1 + 0.25 * u : 1;
          const double S = c.perspective ? 1.25 * u / q : u, T = v / q;
          GLfloat t[4], e[4] = {colour[0], colour[1], colour[2], colour[3]};
          for (int k = 0; k < 4; k++) t[k] = referenceTexel(rgba, mag, c.wrap, S, T, k);
          referenceEnv(c.env, c.base, t, envColour, e);
          for (int k = 0; k < 3; k++) {
            if (fabsf(px[((size_t)y * 64 + x) * 4 + k] - e[k]) > 0.07f) {
              off++;
              break;
            }
          }
        }
      }
      // Pixels whose coordinate lies on a texel edge may take either texel (up to 5%); the fast
      // path's perspective is exact only every 16 pixels and linear between, which on this steep
      // texture moves another few percent of the pixels by more than the tolerance.
      const int allowed = (!general && c.perspective) ? 46 * 46 / 10 : 46 * 46 / 20;
      EXPECT_LE(off, allowed) << off << " pixels differ";
    }
    glDisable(GL_TEXTURE_2D);
  }
}

// The perspective stage of a texture with one filter runs in triangles whose set-up leaves the
// record's level-of-detail words as they happen to be. A probe in the texture slot runs the stage
// once on a copy of the record whose level-of-detail words hold signalling not-a-numbers, then on
// the record itself: the copy's texels are the record's, its level-of-detail words stay as they
// were and no invalid operation is raised, so the stage takes nothing from them.
SpanStage gPerspectiveStage;
int gProbed, gLodTouched, gTexelsDiffer, gInvalid;

void FASTCALL ProbePerspectiveStage(GLuint mask, SpanRecord *r) {
  SpanRecord poisoned = *r;
  const GLuint snan = 0x7FA00001u;
  GLfloat *const words[] = {&poisoned.lod, &poisoned.lodDx16, &poisoned.lodStep};
  for (GLfloat *w : words) memcpy(w, &snan, sizeof snan);
  feclearexcept(FE_ALL_EXCEPT);
  gPerspectiveStage(mask, &poisoned);
  gInvalid += fetestexcept(FE_INVALID) != 0;
  for (GLfloat *w : words) gLodTouched += memcmp(w, &snan, sizeof snan) != 0;
  gPerspectiveStage(mask, r);
  gTexelsDiffer += memcmp(poisoned.texelBuf, r->texelBuf, sizeof r->texelBuf) != 0;
  gProbed++;
}

TEST_F(Sampling, PerspectiveStageOfOneFilterTakesNoLevelOfDetail) {
  std::vector<GLubyte> rgb(8 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (GLubyte)(17 * (i % 16));
  pixelOrtho();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  for (GLenum filter : {GL_NEAREST, GL_LINEAR}) {
    SCOPED_TRACE(filter == GL_NEAREST ? "nearest" : "linear");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    glClear(GL_COLOR_BUFFER_BIT);
    pick();
    gPerspectiveStage = gc->procs.spanStages[SPAN_TEXTURE];
    ASSERT_EQ(gPerspectiveStage, __glTexSpanRgbPersp);
    gc->procs.spanStages[SPAN_TEXTURE] = ProbePerspectiveStage;
    gProbed = gLodTouched = gTexelsDiffer = gInvalid = 0;
    const std::vector<GLfloat> px = drawQuad(1, 1, 1.25f);
    EXPECT_EQ(gc->picked.renderTriangle, PICKED_FAST_PATH_TRIANGLE);
    // 48 rows of one or two runs of up to 32 pixels.
    EXPECT_GE(gProbed, 96);
    EXPECT_EQ(gLodTouched, 0);
    EXPECT_EQ(gTexelsDiffer, 0);
    EXPECT_EQ(gInvalid, 0);
    __glMarkDirty(gc, DIRTY_ALL);
  }
  glDisable(GL_TEXTURE_2D);
}

}  // namespace

namespace {

// A receding plane with one flat colour per mipmap level: looking up the screen, the level (read
// back from the colour) never goes down and several levels show, on both paths.
TEST_F(Sampling, RecedingPlaneShowsTheMipmapLevelsInBands) {
  static const GLubyte colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                        {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
  flatLevels(colours, 6, 32);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  __glTurnVertexCacheOff(gc);
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DITHER);
  glEnable(GL_TEXTURE_2D);
  for (int general = 0; general < 2; general++) {
    SCOPED_TRACE(general ? "general path" : "fast path");
    auto savedCalloc = gc->imports.calloc;
    if (general) {
      gc->textureUnits.textureInUse = bound(0, TEXTURE_TARGET_2D);
      TextureLevel *l0 = bound(0, TEXTURE_TARGET_2D)->levels[0];
      gc->imports.free(gc, l0->fbCopy);
      l0->fbCopy = nullptr;
      __glMarkDirty(gc, DIRTY_ALL);
      gc->imports.calloc = refuseCalloc;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);  // a floor from 1.5 to 60 units ahead, 8 texture repeats deep
    glTexCoord2f(0, 0);
    glVertex3f(-2, -1, -1.5f);
    glTexCoord2f(2, 0);
    glVertex3f(2, -1, -1.5f);
    glTexCoord2f(2, 8);
    glVertex3f(2, -1, -60);
    glTexCoord2f(0, 8);
    glVertex3f(-2, -1, -60);
    glEnd();
    glFinish();
    gc->imports.calloc = savedCalloc;
    EXPECT_EQ(gc->picked.renderTriangle == PICKED_FAST_PATH_TRIANGLE, !general) << "the path that drew";
    std::vector<GLfloat> column(64 * 4);
    glReadPixels(32, 0, 1, 64, GL_RGBA, GL_FLOAT, column.data());
    int previous = -1, bands = 0, drawn = 0;
    for (int y = 0; y < 64; y++) {
      const GLfloat *p = &column[(size_t)y * 4];
      if (p[0] + p[1] + p[2] == 0) continue;  // above the plane's horizon
      int level = -1;
      for (int l = 0; l < 6; l++)
        if (fabsf(p[0] - colours[l][0] / 255.0f) < 0.1f && fabsf(p[1] - colours[l][1] / 255.0f) < 0.1f &&
            fabsf(p[2] - colours[l][2] / 255.0f) < 0.1f)
          level = l;
      ASSERT_GE(level, 0) << "row " << y << " shows a level's colour";
      EXPECT_GE(level, previous) << "row " << y;
      if (level != previous) bands++;
      previous = level;
      drawn++;
    }
    EXPECT_GT(drawn, 10);
    EXPECT_GE(bands, 3) << "levels seen up the plane";
  }
  glDisable(GL_TEXTURE_2D);
}

}  // namespace

namespace {

// An orthographic triangle has one rho over all its pixels (s and t are linear in x and y), so
// one level: GL_NEAREST_MIPMAP_NEAREST takes level 1 from rho squared 2 up, level 0 below. Quads
// turned by a few angles with rho squared within a millionth of 2 (what the corners' rounding
// moves a corner's rho across), black level 0 and white level 1: each triangle one colour.
TEST_F(Sampling, AnOrthographicTriangleTakesOneLevelAtEveryPixel) {
  static const GLubyte colours[7][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
                                        {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
  flatLevels(colours, 7, 64);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  pixelOrtho();
  glEnable(GL_TEXTURE_2D);
  const struct {
    double angle, off;  // radians; rho's relative distance from the square root of 2
  } cases[] = {{0.1, -2e-7}, {1.95, 2e-7}, {4.17, 0.0}, {8.24, 0.0}, {9.72, -1e-7}, {12.68, 1e-7}};
  for (const auto &c : cases) {
    const double angle = c.angle, rho = sqrt(2.0) * (1.0 + c.off);
    SCOPED_TRACE(testing::Message() << "angle " << angle << ", rho " << rho);
    const double ds = rho / 64 * cos(angle), dt = rho / 64 * sin(angle);
    // A triangle over [8, 56) x [8, 56), (s, t) at its corner (8, 8) far from the origin.
    const double s0 = 37.3, t0 = 11.9;
    const GLfloat corner[3][2] = {{8, 8}, {56, 8}, {8, 56}};
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    for (const auto &v : corner) {
      const double x = v[0] - 8, y = v[1] - 8;
      glTexCoord2f((GLfloat)(s0 + x * ds - y * dt), (GLfloat)(t0 + x * dt + y * ds));
      glVertex2f(v[0], v[1]);
    }
    glEnd();
    glFinish();
    EXPECT_EQ(gc->picked.renderTriangle, PICKED_FAST_PATH_TRIANGLE) << "the path that drew";
    std::vector<GLfloat> px(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_FLOAT, px.data());
    int black = 0, white = 0, other = 0;
    for (int y = 8; y < 56; y++)
      for (int x = 8; x + y < 63; x++) {
        const GLfloat *p = &px[((size_t)y * 64 + x) * 4];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0)
          black++;
        else if (p[0] == 1 && p[1] == 1 && p[2] == 1)
          white++;
        else
          other++;
      }
    EXPECT_EQ(other, 0);
    EXPECT_GT(black + white, 1000);
    EXPECT_TRUE(black == 0 || white == 0) << black << " pixels of level 0, " << white << " of level 1";
  }
  glDisable(GL_TEXTURE_2D);
}

// Each mipmap filter on a minified quad with one flat colour per level, on both paths: three
// texels to a pixel is lambda = log2 3, so the nearest level is 2 and the linear filters blend
// levels 1 and 2 by the fraction of lambda, as GL 1.1 has it.
TEST_F(Sampling, MipmapFiltersOnBothPathsFollowLambda) {
  static const GLubyte colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  flatLevels(colours, 4, 8);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  pixelOrtho();
  glEnable(GL_TEXTURE_2D);
  const double lambda = log2(3.0), frac = lambda - floor(lambda);
  const struct {
    GLenum filter;
    double level2;  // the weight of level 2; the rest is level 1
  } cases[] = {
      {GL_NEAREST_MIPMAP_NEAREST, 1}, {GL_LINEAR_MIPMAP_NEAREST, 1},
      {GL_NEAREST_MIPMAP_LINEAR, frac}, {GL_LINEAR_MIPMAP_LINEAR, frac}};
  for (const auto &c : cases) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)c.filter);
    for (int general = 0; general < 2; general++) {
      SCOPED_TRACE(testing::Message() << std::hex << c.filter << (general ? ", general path" : ", fast path"));
      auto savedCalloc = gc->imports.calloc;
      TextureLevel *l0 = bound(0, TEXTURE_TARGET_2D)->levels[0];
      if (general) {
        gc->imports.free(gc, l0->fbCopy);
        l0->fbCopy = nullptr;
        __glMarkDirty(gc, DIRTY_ALL);
        gc->imports.calloc = refuseCalloc;
      }
      glClear(GL_COLOR_BUFFER_BIT);
      const std::vector<GLfloat> px = drawQuad(18, 18, 1);  // 18 repeats of 8 texels over 48 pixels
      gc->imports.calloc = savedCalloc;
      EXPECT_EQ(gc->picked.renderTriangle == PICKED_FAST_PATH_TRIANGLE, !general) << "the path that drew";
      int off = 0;
      for (int y = 9; y < 55; y++)
        for (int x = 9; x < 55; x++)
          for (int k = 0; k < 3; k++) {
            const double e = ((1 - c.level2) * colours[1][k] + c.level2 * colours[2][k]) / 255.0;
            if (fabs(px[((size_t)y * 64 + x) * 4 + k] - e) > 0.07) {
              if (off++ < 3) ADD_FAILURE() << x << "," << y << " channel " << k << ": " << px[((size_t)y * 64 + x) * 4 + k] << " for " << e;
              break;
            }
          }
      EXPECT_EQ(off, 0);
    }
  }
  glDisable(GL_TEXTURE_2D);
}

}  // namespace
