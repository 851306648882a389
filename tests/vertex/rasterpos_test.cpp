// The raster position through a context built and made current as the window-system layer does:
// transformed, lit (through the raster colour slot), texture-generated and clip-checked, each
// against a double-precision reference; and glRect against the quad it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "windowless_imports.h"

namespace {

// Column order, as glLoadMatrixf takes them: a perspective projection and a general affine
// modelview (rotation, shear and a non-uniform scale).
const GLfloat kProjection[16] = {1.2f, 0, 0, 0, 0, 1.5f, 0, 0, 0.1f, -0.05f, -11.0f / 9, -1, 0, 0, -20.0f / 9, 0};
const GLfloat kModelview[16] = {0.8f, 0.1f, -0.3f, 0, -0.2f, 1.1f, 0.4f, 0, 0.3f, -0.25f, 0.9f, 0, 0.2f, -0.1f, -4.0f, 1};
const GLfloat kTexture[16] = {0.5f, 0.25f, 0, 0.1f, -0.25f, 1, 0.5f, 0, 0, 0, 2, 0, 0.125f, -0.5f, 0.25f, 1};

struct RefVec4 {
  double v[4];
};

RefVec4 Mul(const GLfloat m[16], const RefVec4 &p) {
  RefVec4 out{};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out.v[r] += (double)m[4 * c + r] * p.v[c];
  return out;
}

double Dot4(const GLfloat p[4], const RefVec4 &v) {
  return p[0] * v.v[0] + p[1] * v.v[1] + p[2] * v.v[2] + p[3] * v.v[3];
}

// The eye normal: the normal times the inverse transpose of the modelview's upper 3 x 3,
// normalised (GL_NORMALIZE is on in the test that reads it).
void EyeNormal(const GLfloat m[16], const double n[3], double out[3]) {
  double a[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) a[r][c] = m[4 * c + r];
  double cof[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
    }
  // inverse transpose = cofactor matrix / determinant; the scale drops out in the normalisation.
  double len = 0;
  for (int r = 0; r < 3; r++) {
    out[r] = cof[r][0] * n[0] + cof[r][1] * n[1] + cof[r][2] * n[2];
    len += out[r] * out[r];
  }
  for (int r = 0; r < 3; r++) out[r] /= std::sqrt(len);
}

class RasterPosTest : public ::testing::Test {
 protected:
  GlContext *gc = nullptr;

  void SetUp() override {
    GlImports imports = WindowlessImports64();
    WglVisual visual{};
    visual.rgbaMode = 1;
    visual.redBits = visual.greenBits = visual.blueBits = 8;
    visual.colorBits = 24;
    gc = __glCreateContext(&imports, &visual);
    ASSERT_NE(gc, nullptr);
    ASSERT_TRUE(gc->exports.makeCurrent(gc));
    // Immediate mode as application (hardware) contexts run it: without the vertex cache, whose
    // glBegin and glEnd only the dispatch table reaches.
    __glTurnVertexCacheOff(gc);
    glViewport(0, 0, 64, 64);
    glDepthRange(0, 1);
  }
  void TearDown() override {
    gc->exports.loseCurrent(gc);
    gc->exports.destroy(gc);
    __glSetContextSlot(nullptr);
  }

  void LoadMatrices(const GLfloat *projection, const GLfloat *modelview) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview);
  }

  GLenum TakeError() {
    GLenum e = gc->error;
    gc->error = GL_NO_ERROR;
    return e;
  }

  // The expected GL_CURRENT_RASTER_POSITION of an object point.
  static RefVec4 WindowOf(const RefVec4 &obj, const GLfloat *projection, const GLfloat *modelview) {
    RefVec4 clip = Mul(projection, Mul(modelview, obj));
    double w = clip.v[3];
    return {{(clip.v[0] / w + 1) * 32, (clip.v[1] / w + 1) * 32, (clip.v[2] / w + 1) * 0.5, w}};
  }

  void ExpectPosition(const RefVec4 &want, bool withW = true) {
    GLfloat got[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, got);
    // The window bias leaves a little under 11 bits of fraction at 6144.
    EXPECT_NEAR(got[0], want.v[0], 2e-3);
    EXPECT_NEAR(got[1], want.v[1], 2e-3);
    EXPECT_NEAR(got[2], want.v[2], 1e-5);
    if (withW) { EXPECT_NEAR(got[3], want.v[3], 1e-5); }
  }
};

TEST_F(RasterPosTest, TransformedToWindowCoordinates) {
  LoadMatrices(kProjection, kModelview);
  const RefVec4 points[] = {{{0.3, -0.2, 0.5, 1}}, {{-0.5, 0.4, 0, 1}}, {{0.1, 0.1, -0.7, 2}}};
  for (const RefVec4 &p : points) {
    SCOPED_TRACE(p.v[0]);
    glRasterPos4d(p.v[0], p.v[1], p.v[2], p.v[3]);
    ASSERT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    EXPECT_EQ(valid, GL_TRUE);
    ExpectPosition(WindowOf(p, kProjection, kModelview));
    GLfloat distance;
    glGetFloatv(GL_CURRENT_RASTER_DISTANCE, &distance);
    EXPECT_NEAR(distance, Mul(kModelview, p).v[2], 1e-5);
  }
}

TEST_F(RasterPosTest, EveryFormSetsTheSameObjectCoordinates) {
  const GLdouble d[4] = {-2.1, 3.0, 1.5, 4.0};
  const GLfloat f[4] = {-2.1f, 3.0f, 1.5f, 4.0f};
  const GLint i[4] = {-2, 3, 1, 4};
  const GLshort s[4] = {-2, 3, 1, 4};
  const float fromD[4] = {(float)-2.1, 3, 1.5f, 4}, fromI[4] = {-2, 3, 1, 4};
  struct Form {
    const char *name;
    std::function<void()> call;
    int n;
    const float *want;
  };
  const Form forms[] = {
      {"2d", [&] { glRasterPos2d(d[0], d[1]); }, 2, fromD},
      {"2dv", [&] { glRasterPos2dv(d); }, 2, fromD},
      {"2f", [&] { glRasterPos2f(f[0], f[1]); }, 2, f},
      {"2fv", [&] { glRasterPos2fv(f); }, 2, f},
      {"2i", [&] { glRasterPos2i(i[0], i[1]); }, 2, fromI},
      {"2iv", [&] { glRasterPos2iv(i); }, 2, fromI},
      {"2s", [&] { glRasterPos2s(s[0], s[1]); }, 2, fromI},
      {"2sv", [&] { glRasterPos2sv(s); }, 2, fromI},
      {"3d", [&] { glRasterPos3d(d[0], d[1], d[2]); }, 3, fromD},
      {"3dv", [&] { glRasterPos3dv(d); }, 3, fromD},
      {"3f", [&] { glRasterPos3f(f[0], f[1], f[2]); }, 3, f},
      {"3fv", [&] { glRasterPos3fv(f); }, 3, f},
      {"3i", [&] { glRasterPos3i(i[0], i[1], i[2]); }, 3, fromI},
      {"3iv", [&] { glRasterPos3iv(i); }, 3, fromI},
      {"3s", [&] { glRasterPos3s(s[0], s[1], s[2]); }, 3, fromI},
      {"3sv", [&] { glRasterPos3sv(s); }, 3, fromI},
      {"4d", [&] { glRasterPos4d(d[0], d[1], d[2], d[3]); }, 4, fromD},
      {"4dv", [&] { glRasterPos4dv(d); }, 4, fromD},
      {"4f", [&] { glRasterPos4f(f[0], f[1], f[2], f[3]); }, 4, f},
      {"4fv", [&] { glRasterPos4fv(f); }, 4, f},
      {"4i", [&] { glRasterPos4i(i[0], i[1], i[2], i[3]); }, 4, fromI},
      {"4iv", [&] { glRasterPos4iv(i); }, 4, fromI},
      {"4s", [&] { glRasterPos4s(s[0], s[1], s[2], s[3]); }, 4, fromI},
      {"4sv", [&] { glRasterPos4sv(s); }, 4, fromI},
  };
  for (const Form &form : forms) {
    SCOPED_TRACE(form.name);
    std::memset(gc->current.rasterPos.obj, 0x7F, sizeof gc->current.rasterPos.obj);
    form.call();
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    const GLfloat *obj = gc->current.rasterPos.obj;
    for (int k = 0; k < form.n; k++) EXPECT_EQ(obj[k], form.want[k]) << k;
    EXPECT_EQ(obj[2], form.n >= 3 ? form.want[2] : 0.0f);  // a missing z is 0
    EXPECT_EQ(obj[3], form.n == 4 ? form.want[3] : 1.0f);  // a missing w is 1
  }
}

TEST_F(RasterPosTest, OutsideTheViewVolumeIsInvalidAndKeepsTheLastPosition) {
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  LoadMatrices(identity, identity);
  const float justAbove = std::nextafter(1.0f, 2.0f);
  struct Case {
    const char *name;
    GLfloat p[4];
    bool valid;
  };
  const Case cases[] = {
      {"on the right plane", {1, 0, 0, 1}, true},
      {"just beyond the right plane", {justAbove, 0, 0, 1}, false},
      {"on the near plane", {0, 0, -1, 1}, true},
      {"just beyond the near plane", {0, 0, -justAbove, 1}, false},
      {"beyond the top plane", {0, 3, 0, 2}, false},
      {"behind the eye", {0, 0, 0, -1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A valid position with one colour first, then the case with another.
    glColor4f(0.5f, 0.25f, 1.0f, 1.0f);
    glRasterPos2f(-0.5f, 0.5f);
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glRasterPos4fv(c.p);
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    GLboolean valid;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    EXPECT_EQ(valid, c.valid ? GL_TRUE : GL_FALSE);
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_RASTER_COLOR, color);
    if (c.valid) {
      ExpectPosition(WindowOf({{c.p[0], c.p[1], c.p[2], c.p[3]}}, identity, identity));
      EXPECT_NEAR(color[1], 1.0f, 1e-6);
    } else {
      // The clip w answered is the one just computed; the window position is the last valid one.
      ExpectPosition({{16, 48, 0.5, 1}}, false);
      EXPECT_NEAR(color[0], 0.5f, 1e-6);
      EXPECT_NEAR(color[1], 0.25f, 1e-6);
    }
  }

  // An enabled user clip plane invalidates the positions on its negative side.
  const GLdouble keepRight[4] = {1, 0, 0, 0};
  glClipPlane(GL_CLIP_PLANE0, keepRight);
  glEnable(GL_CLIP_PLANE0);
  GLboolean valid;
  glRasterPos2f(-0.25f, 0);
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  EXPECT_EQ(valid, GL_FALSE);
  glRasterPos2f(0.25f, 0);
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  EXPECT_EQ(valid, GL_TRUE);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RasterPosTest, InsideBeginEndIsRefusedAndChangesNothing) {
  glRasterPos2f(0.25f, 0.25f);
  GlVertex before = gc->current.rasterPos;
  glBegin(GL_POINTS);
  glRasterPos3f(-0.5f, -0.5f, 0);
  glRectf(0, 0, 1, 1);
  glEnd();
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(std::memcmp(&before, &gc->current.rasterPos, sizeof before), 0);
}

// The raster colour procedure is what lighting installs; this one records how it was reached and
// writes a colour from the eye normal, so the test sees that the normal was completed first.
GlColorProc gSavedCalcColor;
int gRasterColorCalls;
bool gSlotSwapped;
void RasterColorFromNormal(GlContext *gc, GLint face, GlVertex *v) {
  gRasterColorCalls++;
  gSlotSwapped = gc->procs.calcColor == RasterColorFromNormal && face == 0;
  for (int k = 0; k < 3; k++) v->frontColor[k] = std::fabs(v->normal[k]) * gc->limits.redScale;
  v->frontColor[3] = gc->limits.alphaScale;
}

TEST_F(RasterPosTest, LitThroughTheRasterColourProcedureWithTheEyeNormal) {
  LoadMatrices(kProjection, kModelview);
  glEnable(GL_NORMALIZE);
  glEnable(GL_LIGHTING);
  glRasterPos3f(0, 0, 0);  // validates the new state
  gSavedCalcColor = gc->procs.calcColor;
  gc->procs.calcRasterColor = RasterColorFromNormal;
  gRasterColorCalls = 0;

  const double n[3] = {0.36, -0.48, 0.8};
  glNormal3d(n[0], n[1], n[2]);
  glRasterPos3f(0.3f, -0.2f, 0.5f);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(gRasterColorCalls, 1);
  EXPECT_TRUE(gSlotSwapped);
  EXPECT_EQ(gc->procs.calcColor, gSavedCalcColor);  // the vertex slots are restored

  double eyeNormal[3];
  EyeNormal(kModelview, n, eyeNormal);
  GLfloat color[4];
  glGetFloatv(GL_CURRENT_RASTER_COLOR, color);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(color[k], std::fabs(eyeNormal[k]), 1e-5) << k;
  EXPECT_EQ(color[3], 1.0f);

  // Unlit, the current colour is taken as it is.
  glDisable(GL_LIGHTING);
  glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
  glRasterPos3f(0.3f, -0.2f, 0.5f);
  glGetFloatv(GL_CURRENT_RASTER_COLOR, color);
  const float want[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int k = 0; k < 4; k++) EXPECT_NEAR(color[k], want[k], 1e-6);
}

TEST_F(RasterPosTest, TextureCoordinatesGeneratedAndTransformed) {
  LoadMatrices(kProjection, kModelview);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(kTexture);
  glMatrixMode(GL_MODELVIEW);

  // S object-linear and T eye-linear: the general procedure; R and Q come from glTexCoord.
  TexGenCoordState *g = gc->texture.units[0].texGen;
  const GLfloat objectPlane[4] = {1.5f, -0.5f, 0.25f, 0.125f};
  const GLfloat eyePlane[4] = {-0.25f, 1.0f, 0.5f, 2.0f};
  g[0].mode = GL_OBJECT_LINEAR;
  std::memcpy(g[0].objectPlane, objectPlane, sizeof objectPlane);
  g[1].mode = GL_EYE_LINEAR;
  std::memcpy(g[1].eyePlane, eyePlane, sizeof eyePlane);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glTexCoord4f(9.0f, 9.0f, 0.75f, 1.25f);

  glRasterPos3f(0.3f, -0.2f, 0.5f);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  const RefVec4 eye = Mul(kModelview, {{(float)0.3, (float)-0.2, 0.5, 1}});
  const RefVec4 strq{{Dot4(objectPlane, {{(float)0.3, (float)-0.2, 0.5, 1}}), Dot4(eyePlane, eye), 0.75, 1.25}};
  const RefVec4 want = Mul(kTexture, strq);
  GLfloat got[4];
  glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, got);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(got[k], want.v[k], 1e-5) << k;

  // Nothing generated: the current coordinates through the texture matrix.
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glTexCoord4f(0.5f, -2.0f, 0.75f, 1.25f);
  glRasterPos3f(0.3f, -0.2f, 0.5f);
  const RefVec4 plain = Mul(kTexture, {{0.5, -2.0, 0.75, 1.25}});
  glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, got);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(got[k], plain.v[k], 1e-5) << k;
}

TEST_F(RasterPosTest, CompletedEvenWhenVerticesNeedNothing) {
  // Flat shading without lighting, texturing or fog needs nothing of ordinary vertices, so
  // validation installs the empty completion; the raster position still gets its eye distance
  // and its texture coordinates through the texture matrix.
  glShadeModel(GL_FLAT);
  LoadMatrices(kProjection, kModelview);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(kTexture);
  glMatrixMode(GL_MODELVIEW);
  glTexCoord2f(0.5f, 0.25f);
  glRasterPos3f(-0.5f, 0.4f, 0.0f);
  EXPECT_EQ(gc->vertices.frontNeeds, 0u);
  GLfloat distance, tex[4];
  glGetFloatv(GL_CURRENT_RASTER_DISTANCE, &distance);
  EXPECT_NEAR(distance, Mul(kModelview, {{-0.5f, 0.4f, 0, 1}}).v[2], 1e-5);
  glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, tex);
  const RefVec4 want = Mul(kTexture, {{0.5, 0.25, 0, 1}});
  for (int k = 0; k < 4; k++) EXPECT_NEAR(tex[k], want.v[k], 1e-6) << k;
}

// --- Rectangles --------------------------------------------------------------------------------

struct Quad {
  std::vector<float> xy;  // window x, y of each vertex as it reached the render procedure
};
std::vector<Quad> *gRendered;
void RecordTriangle(GlContext *, GlVertex *a, GlVertex *b, GlVertex *c) {
  Quad q;
  for (GlVertex *v : {a, b, c}) q.xy.insert(q.xy.end(), {v->window[0], v->window[1]});
  gRendered->push_back(q);
}

TEST_F(RasterPosTest, RectanglesAreTheQuadsTheyStandFor) {
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  LoadMatrices(identity, identity);
  glRasterPos2f(0, 0);  // validates
  std::vector<Quad> rects, quads;
  gc->procs.renderTriangle = RecordTriangle;

  struct Form {
    const char *name;
    std::function<void(float, float, float, float)> call;
  };
  const Form forms[] = {
      {"d", [](float a, float b, float c, float d) { glRectd(a, b, c, d); }},
      {"dv", [](float a, float b, float c, float d) {
         const GLdouble p[2] = {a, b}, q[2] = {c, d};
         glRectdv(p, q);
       }},
      {"f", [](float a, float b, float c, float d) { glRectf(a, b, c, d); }},
      {"fv", [](float a, float b, float c, float d) {
         const GLfloat p[2] = {a, b}, q[2] = {c, d};
         glRectfv(p, q);
       }},
  };
  const GLfloat boxes[][4] = {{-0.5f, -0.25f, 0.75f, 0.5f}, {0.75f, 0.5f, -0.5f, -0.25f}};
  for (const GLfloat *b : boxes) {
    for (const Form &form : forms) {
      SCOPED_TRACE(form.name);
      gRendered = &rects;
      rects.clear();
      form.call(b[0], b[1], b[2], b[3]);
      gRendered = &quads;
      quads.clear();
      glBegin(GL_QUADS);
      glVertex2f(b[0], b[1]);
      glVertex2f(b[2], b[1]);
      glVertex2f(b[2], b[3]);
      glVertex2f(b[0], b[3]);
      glEnd();
      EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
      ASSERT_EQ(rects.size(), 2u);
      ASSERT_EQ(quads.size(), rects.size());
      for (size_t k = 0; k < rects.size(); k++) EXPECT_EQ(rects[k].xy, quads[k].xy);
    }
  }

  // The integer forms convert exactly.
  gRendered = &rects;
  rects.clear();
  const GLint lo[2] = {-1, 0}, hi[2] = {1, 1};
  glRectiv(lo, hi);
  glRecti(-1, 0, 1, 1);
  const GLshort slo[2] = {-1, 0}, shi[2] = {1, 1};
  glRectsv(slo, shi);
  glRects(-1, 0, 1, 1);
  ASSERT_EQ(rects.size(), 8u);
  for (size_t k = 0; k < rects.size(); k++) EXPECT_EQ(rects[k].xy, rects[k % 2].xy) << k;
  for (const Quad &q : rects) {
    for (size_t k = 0; k < q.xy.size(); k += 2) {
      EXPECT_TRUE(q.xy[k] == 6144.5f || q.xy[k] == 6144.5f + 64) << q.xy[k];
      EXPECT_TRUE(q.xy[k + 1] == 6144.5f + 32 || q.xy[k + 1] == 6144.5f + 64) << q.xy[k + 1];
    }
  }
}

}  // namespace
