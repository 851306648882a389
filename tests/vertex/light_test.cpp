// Lit colours against a double-precision evaluation of the OpenGL lighting equation, over a table
// of light and material states. Tolerance: 1% of the colour scale, which covers the power tables'
// sampling (shininess and spot exponents up to 20) and the fast reciprocal square roots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/validate.h"
#include "vertex/light_calc.h"
#include "vertex/light_pick.h"
#include "vertex/matrix.h"
#include "vertex/shine_table.h"
#include "vertex/vertex.h"

namespace {

// One scale for all four channels, so the 1% tolerance is an absolute 2.55 everywhere.
const GLfloat kScale = 255.0f;

// Unscaled light parameters in eye coordinates. A position with w = 0 is a direction, and a cutoff
// of 180 means no cone. The constants below initialise these fields by position, so their order
// matters.
struct Light {
  double ambient[3], diffuse[3], specular[3];
  double position[4];
  double spotDirection[3];
  double spotExponent, spotCutoff;
  double k0, k1, k2;
};

// Diffuse alone carries a fourth component, because the alpha of a lit colour is the material's
// diffuse alpha.
struct Mat {
  double ambient[3], diffuse[4], specular[3], emission[3];
  double shininess;
};

struct State {
  const char *name;
  int lights;
  Light light[2];
  Mat front, back;
  bool localViewer, twoSide;
  GLenum colorMaterial;  // 0: off
};

double Dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector is left as it is, which avoids dividing by zero when the eye point is the origin.
void Normalize(double *v) {
  double l = std::sqrt(Dot(v, v));
  if (l > 0)
    for (int k = 0; k < 3; k++) v[k] /= l;
}

// The OpenGL 1.1 lighting equation for one face, in units of the colour scale.
void Reference(const State &s, const Mat &m, const double nIn[3], const double eye[4], double out[4]) {
  // The global ambient light. It must equal the 0.2f that Load puts in the light model.
  const double lma = 0.2;
  double n[3] = {nIn[0], nIn[1], nIn[2]};
  double c[3];
  for (int k = 0; k < 3; k++) c[k] = m.emission[k] + lma * m.ambient[k];
  for (int i = 0; i < s.lights; i++) {
    const Light &l = s.light[i];
    double L[3], d = 0;
    if (l.position[3] != 0) {
      for (int k = 0; k < 3; k++) L[k] = l.position[k] / l.position[3] - eye[k] / eye[3];
      // The distance has to be taken before L is normalised, since attenuation needs the true
      // length.
      d = std::sqrt(Dot(L, L));
    } else {
      for (int k = 0; k < 3; k++) L[k] = l.position[k];
    }
    Normalize(L);
    // Directional lights do not fade. For kFadingLamp seen from the origin, d = sqrt(13) = 3.606,
    // so the factor is 1 / (0.5 + 0.721 + 1.3), about 0.397.
    double att = l.position[3] != 0 ? 1.0 / (l.k0 + l.k1 * d + l.k2 * d * d) : 1.0;
    double spot = 1.0;
    if (l.spotCutoff != 180.0) {
      double sd[3] = {l.spotDirection[0], l.spotDirection[1], l.spotDirection[2]};
      Normalize(sd);
      // L points towards the light and the spot direction away from it, hence the minus sign: a
      // vertex on the axis gives 1.
      double cs = -Dot(L, sd);
      // Outside the cone the light loses its ambient part as well, because the factor multiplies
      // the whole term. The max keeps a negative base out of pow when the cutoff exceeds 90
      // degrees.
      spot = cs >= std::cos(l.spotCutoff * M_PI / 180) ? std::pow(std::max(cs, 0.0), l.spotExponent) : 0.0;
    }
    double V[3] = {0, 0, 1};
    // The viewer sits at the eye-space origin. For a vertex at that very point V stays zero, and H
    // becomes simply L.
    if (s.localViewer) {
      for (int k = 0; k < 3; k++) V[k] = -eye[k];
      Normalize(V);
    }
    double H[3] = {L[0] + V[0], L[1] + V[1], L[2] + V[2]};
    Normalize(H);
    double nL = Dot(n, L);
    for (int k = 0; k < 3; k++) {
      double term = l.ambient[k] * m.ambient[k];
      // A face turned away from the light keeps only the ambient product. Specular depends on this
      // test too, and with shininess 0 pow gives 1, so a lit face then receives the full specular
      // product.
      if (nL > 0) {
        term += nL * l.diffuse[k] * m.diffuse[k];
        double nH = std::max(Dot(n, H), 0.0);
        term += std::pow(nH, m.shininess) * l.specular[k] * m.specular[k];
      }
      c[k] += att * spot * term;
    }
  }
  // Clamping comes once, after the sum over the lights. Clamping per light would change results
  // where several lights add up beyond 1.
  for (int k = 0; k < 3; k++) out[k] = std::min(std::max(c[k], 0.0), 1.0) * kScale;
  out[3] = std::min(std::max(m.diffuse[3], 0.0), 1.0) * kScale;
}

// Runs the lighting code on a zeroed context whose light arrays belong to the fixture. A test
// calls Load to enter and validate a state, then calls the colour procedure that validation
// installed.
struct LightTest : ::testing::Test {
  GlContext *gc = static_cast<GlContext *>(std::calloc(1, sizeof(GlContext)));
  LightSource sources[8] = {};
  LightDerived derived[8] = {};

  static void *Calloc(GlContext *, size_t n, size_t size) { return std::calloc(n, size); }
  static void *Realloc(GlContext *, void *p, size_t bytes) { return std::realloc(p, bytes); }
  static void Free(GlContext *, void *p) { std::free(p); }
  // Marks the requested parts as present without computing them, so a test must fill in the eye
  // position and normal itself.
  static void Complete(GlContext *, GlVertex *v, GLuint need) { v->flags |= need; }

  void SetUp() override {
    gc->imports.calloc = Calloc;
    gc->imports.realloc = Realloc;
    gc->imports.free = Free;
    gc->limits.maxLights = 8;
    gc->limits.redScale = gc->limits.greenScale = gc->limits.blueScale = gc->limits.alphaScale = kScale;
    gc->visual.rgbaMode = 1;
    gc->procs.normalize = __glNormalize;
    for (auto &p : gc->procs.completeVertex) p = Complete;
    gc->lightingState.lightSources = sources;
    gc->lights.lightDerived = derived;
    // A zeroed key would equal the shininess 0 of kShiny0; -1 matches no material used here.
    gc->lights.frontDerived.shininessKey = gc->lights.backDerived.shininessKey = -1.0f;
    __glInitSpecLUTCache(gc);
  }
  void TearDown() override {
    __glReleaseLightingTables(gc);
    // MissingPowerTableStillLightsCorrectly has already freed the cache once when this runs, so
    // the call has to tolerate being repeated.
    __glFreeSpecLUTCache(gc);
    std::free(gc);
  }

  // Light colours and emission are loaded with the colour scale, material reflectances with 1. A
  // product of light and material is thus scaled exactly once, and emission, which is added and
  // not multiplied, is in the same units.
  static void Set3(GLfloat *dst, const double *src, GLfloat scale, GLfloat alpha) {
    for (int k = 0; k < 3; k++) dst[k] = (GLfloat)src[k] * scale;
    dst[3] = alpha;
  }

  void Load(const State &s) {
    GlLightingState &ls = gc->lightingState;
    for (int k = 0; k < 4; k++) ls.lightModel.lightModelAmbient[k] = 0.2f * kScale;
    ls.lightModel.localViewer = s.localViewer;
    ls.lightModel.twoSide = s.twoSide;
    // One bit per light from bit 0 up: two lights give (1 << 2) - 1 = 3.
    gc->enables.lightEnables = (1u << s.lights) - 1;
    // Assigned, not or-ed in, so a colour material flag left by an earlier case is cleared.
    gc->enables.enableFlags = ENABLE_LIGHTING;
    for (int i = 0; i < s.lights; i++) {
      const Light &l = s.light[i];
      LightSource &src = sources[i];
      Set3(src.ambient, l.ambient, kScale, kScale);
      Set3(src.diffuse, l.diffuse, kScale, kScale);
      Set3(src.specular, l.specular, kScale, kScale);
      // Both positions get the same values, as if the modelview matrix were the identity; the
      // reference reads them as eye coordinates.
      for (int k = 0; k < 4; k++) src.position[k] = src.eyePosition[k] = (GLfloat)l.position[k];
      GLfloat sd[3] = {(GLfloat)l.spotDirection[0], (GLfloat)l.spotDirection[1],
                       (GLfloat)l.spotDirection[2]};
      __glNormalize(derived[i].spotDirection, sd);
      src.spotExponent = (GLfloat)l.spotExponent;
      src.spotCutoff = (GLfloat)l.spotCutoff;
      src.constantAttenuation = (GLfloat)l.k0;
      src.linearAttenuation = (GLfloat)l.k1;
      src.quadraticAttenuation = (GLfloat)l.k2;
    }
    for (int f = 0; f < 2; f++) {
      const Mat &m = f ? s.back : s.front;
      Material &mat = f ? ls.backMaterial : ls.frontMaterial;
      Set3(mat.ambient, m.ambient, 1.0f, 1.0f);
      Set3(mat.diffuse, m.diffuse, 1.0f, (GLfloat)m.diffuse[3]);
      Set3(mat.specular, m.specular, 1.0f, 1.0f);
      Set3(mat.emission, m.emission, kScale, kScale);
      mat.shininess = (GLfloat)m.shininess;
    }
    // The mask is set just for this validation and cleared after it, so that the tests start with
    // nothing pending.
    gc->dirtyMask = DIRTY_LIGHTING;
    __glValidateLighting(gc);
    gc->dirtyMask = 0;
  }
};

const Light kWhiteSun = {{0.1, 0.1, 0.1}, {1, 1, 1}, {1, 1, 1}, {-1, 1, 1, 0}, {0, 0, -1}, 0, 180, 1, 0, 0};
const Light kBlueLamp = {{0, 0, 0.2}, {0.2, 0.3, 0.9}, {0.5, 0.5, 1}, {1, 0.5, 2, 1}, {0, 0, -1}, 0, 180, 1, 0, 0};
const Light kFadingLamp = {{0.3, 0.3, 0.3}, {1, 0.8, 0.6}, {1, 1, 1}, {0, 2, 3, 1}, {0, 0, -1}, 0, 180, 0.5, 0.2, 0.1};
// All four sample eyes lie inside this cone, so the exponent is what shows. At (-0.5, 0.4, -2) the
// cosine is 0.992, and its eighth power about 0.937.
const Light kSpot = {{0.2, 0, 0}, {1, 1, 0.5}, {1, 1, 1}, {0, 0, 3, 1}, {0, 0, -1}, 8, 40, 1, 0, 0};
// L is the same at every vertex and lies on the spot axis, so the cone factor is 1 throughout.
// What matters is that a directional light may have a cutoff.
const Light kInfiniteSpot = {{0, 0, 0}, {0.7, 0.7, 0.7}, {0, 0, 0}, {0, 0, 1, 0}, {0, 0, -1}, 2, 60, 1, 0, 0};
const Mat kRed = {{0.2, 0.2, 0.2}, {0.8, 0.1, 0.1, 0.75}, {1, 1, 1}, {0, 0, 0}, 20};
const Mat kGreen = {{0.1, 0.5, 0.1}, {0.1, 0.7, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.05, 0.1, 0}, 5};
const Mat kShiny0 = {{0.2, 0.2, 0.2}, {0.4, 0.4, 0.4, 1}, {0.6, 0.2, 0.2}, {0, 0, 0}, 0};

// Tests pick entries by index, so new states belong at the end.
const State kStates[] = {
    {"directional", 1, {kWhiteSun}, kRed, kRed, false, false, 0},
    {"directional, shininess 0", 1, {kWhiteSun}, kShiny0, kShiny0, false, false, 0},
    {"positional", 1, {kBlueLamp}, kGreen, kGreen, false, false, 0},
    {"two lights, local viewer", 2, {kWhiteSun, kBlueLamp}, kRed, kRed, true, false, 0},
    {"attenuation", 1, {kFadingLamp}, kGreen, kGreen, false, false, 0},
    {"spot", 1, {kSpot}, kRed, kRed, false, false, 0},
    {"infinite spot and sun", 2, {kInfiniteSpot, kWhiteSun}, kGreen, kGreen, false, false, 0},
    {"two-sided", 2, {kWhiteSun, kBlueLamp}, kRed, kGreen, false, true, 0},
    {"two-sided, local viewer, spot", 2, {kSpot, kFadingLamp}, kGreen, kRed, true, true, 0},
};

// Normals and eye positions of the sample vertices.
const double kNormals[][3] = {{0, 0, 1}, {-0.6, 0.6, 0.52915}, {0.8, 0, 0.6}, {0, -1, 0}, {0.1, 0.2, -0.97468}, {-0.32, 0.32, 0.89}};
// The first point coincides with a local viewer, and the last lies behind it at positive z.
// Reference ignores w when it forms V, so w must stay 1.
const double kEyes[][4] = {{0, 0, 0, 1}, {0.3, -0.2, -1, 1}, {-0.5, 0.4, -2, 1}, {0.1, 0.1, 0.5, 1}};

void ExpectFace(GlContext *gc, const State &s, GLint face, const char *what) {
  const Mat &m = face ? s.back : s.front;
  for (const double *nd : kNormals) {
    for (const double *e : kEyes) {
      GlVertex v = {};
      for (int k = 0; k < 3; k++) v.normal[k] = (GLfloat)nd[k];
      for (int k = 0; k < 4; k++) v.eye[k] = (GLfloat)e[k];
      v.flags = VTX_EYE | VTX_EYE_NORMAL | VTX_SIZE_3;
      gc->procs.calcColor(gc, face, &v);
      // The vertex keeps the front normal for both faces. calcColor is expected to flip it for
      // face 1, while the reference has to be given the flipped one.
      double n[3] = {face ? -nd[0] : nd[0], face ? -nd[1] : nd[1], face ? -nd[2] : nd[2]};
      double want[4];
      Reference(s, m, n, e, want);
      const GLfloat *got = face ? v.backColor : v.frontColor;
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], want[k], 0.01 * kScale)
            << s.name << " " << what << " face " << face << " channel " << k << " normal ("
            << nd[0] << "," << nd[1] << "," << nd[2] << ") eye (" << e[0] << "," << e[1] << ","
            << e[2] << ")";
    }
  }
}

TEST_F(LightTest, RgbaColoursMatchTheLightingEquation) {
  for (const State &s : kStates) {
    Load(s);
    ExpectFace(gc, s, 0, "front");
    if (s.twoSide) ExpectFace(gc, s, 1, "back");
  }
}

// Infinite lights alone are not enough: both lights of kStates[6] are directional, yet the 60
// degree cutoff of one calls for the general procedure.
TEST_F(LightTest, FastProcedureOnlyWhenEveryLightIsInfiniteUnderAnInfiniteViewer) {
  struct Case {
    const State *state;
    GlColorProc want;
  } cases[] = {
      {&kStates[0], __glCalcRGBLitColorFast},
      {&kStates[2], __glCalcRGBLitColor},
      {&kStates[3], __glCalcRGBLitColor},
      {&kStates[6], __glCalcRGBLitColor},
  };
  for (const Case &c : cases) {
    Load(*c.state);
    EXPECT_EQ(gc->procs.calcColor, c.want) << c.state->name;
    EXPECT_EQ(gc->procs.calcRasterColor, c.want) << c.state->name;
  }
  gc->enables.enableFlags = 0;
  __glValidateLighting(gc);
  EXPECT_EQ(gc->procs.calcColor, &__glNopColor);
}

// Colour material: the current colour becomes the chosen material colour of the chosen faces, and
// lit colours follow it exactly as if glMaterial had set it.
TEST_F(LightTest, ColourMaterialFeedsTheEquation) {
  struct Case {
    GLenum face, parameter;
  } cases[] = {
      {GL_FRONT, GL_DIFFUSE},         {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE},
      {GL_BACK, GL_AMBIENT},          {GL_FRONT, GL_SPECULAR},
      {GL_FRONT_AND_BACK, GL_EMISSION},
  };
  const double color[4] = {0.3, 0.9, 0.5, 0.6};
  for (const Case &c : cases) {
    State s = kStates[7];  // two-sided, two lights
    // Load comes first in each case. It restores both materials after the previous case and
    // overwrites the enable flags, so the colour material bit has to be added afterwards.
    Load(s);
    gc->lightingState.colorMaterialFace = c.face;
    gc->lightingState.colorMaterialParameter = c.parameter;
    gc->enables.enableFlags |= ENABLE_COLOR_MATERIAL;
    for (int k = 0; k < 4; k++) gc->current.currentColor[k] = (GLfloat)color[k];
    // The face, parameter and enable bit must be in place before the pick, which chooses the
    // procedure called next.
    __glPickColorMaterialProcs(gc);
    gc->procs.applyColor(gc);
    for (int f = 0; f < 2; f++) {
      if ((f == 0 && c.face == GL_BACK) || (f == 1 && c.face == GL_FRONT)) continue;
      Mat &m = f ? s.back : s.front;
      for (int k = 0; k < 3; k++) {
        if (c.parameter == GL_DIFFUSE || c.parameter == GL_AMBIENT_AND_DIFFUSE) m.diffuse[k] = color[k];
        if (c.parameter == GL_AMBIENT || c.parameter == GL_AMBIENT_AND_DIFFUSE) m.ambient[k] = color[k];
        if (c.parameter == GL_SPECULAR) m.specular[k] = color[k];
        if (c.parameter == GL_EMISSION) m.emission[k] = color[k];
      }
      // Alpha follows the current colour only through diffuse: 0.6 * 255 = 153. With the other
      // parameters the front face keeps 0.75 * 255 = 191.25.
      if (c.parameter == GL_DIFFUSE || c.parameter == GL_AMBIENT_AND_DIFFUSE) m.diffuse[3] = color[3];
    }
    ExpectFace(gc, s, 0, "colour material");
    ExpectFace(gc, s, 1, "colour material");
  }
}

TEST_F(LightTest, BaseColourIsClampedSceneColourPlusAmbientProducts) {
  Load(kStates[3]);
  const Material &m = gc->lightingState.frontMaterial;
  // Written straight into the context, so these values must already carry the colour scale. Red is
  // twice the scale in order to force the clamp.
  GLfloat emission[4] = {2.0f * kScale, 0.1f * kScale, 0.0f, 0.0f};
  for (int k = 0; k < 4; k++) gc->lightingState.frontMaterial.emission[k] = emission[k];
  __glValidateMaterials(gc, MATERIAL_EMISSION, 0);
  EXPECT_EQ(gc->lights.baseColor[0], kScale);  // clamped
  // Emission, global ambient, then the ambient green of the two lights, 0.1 and 0. With a material
  // ambient of 0.2 this is 25.5 + 10.2 + 5.1 = 40.8.
  double g = 0.1 * kScale + 0.2 * kScale * m.ambient[1] + (0.1 + 0.0) * kScale * m.ambient[1];
  EXPECT_NEAR(gc->lights.baseColor[1], g, 1e-3);
  EXPECT_EQ(gc->lights.baseColor[3], 0.0f);
}

TEST_F(LightTest, ColourIndexLightingAndShift) {
  // Cleared before Load, because validation there chooses between the RGBA and the index
  // procedures.
  gc->visual.rgbaMode = 0;
  Load(kStates[0]);
  Material &m = gc->lightingState.frontMaterial;
  m.ambientIndex = 10, m.diffuseIndex = 40, m.specularIndex = 60;
  __glValidateMaterials(gc, MATERIAL_INDEXES, 0);
  EXPECT_EQ(gc->procs.calcColor, &__glCalcCILitColorFast);

  // Full specular: exactly the specular index. Facing away: the ambient index.
  GlVertex v = {};
  const double h[3] = {-0.32444, 0.32444, 0.88852};  // the half vector of the sun
  for (int k = 0; k < 3; k++) v.normal[k] = (GLfloat)h[k];
  gc->procs.calcColor(gc, 0, &v);
  // A full specular term moves the index all the way from 10 to 60, and the diffuse index 40 drops
  // out.
  EXPECT_EQ(v.frontColor[0], 60.0f);
  v.normal[0] = 0, v.normal[1] = -1, v.normal[2] = 0;
  gc->procs.calcColor(gc, 0, &v);
  EXPECT_EQ(v.frontColor[0], 10.0f);

  struct Shift {
    // The offset is added after the shift, and fractions survive: 2.5 * 2 + 3 = 8, and 2.5 / 2 =
    // 1.25.
    GLfloat index, shift, offset, want;
  } shifts[] = {
      {2.5f, 1.0f, 3.0f, 8.0f},  {2.5f, -1.0f, 0.0f, 1.25f}, {2.5f, 0.0f, -2.0f, 0.5f},
      // Shifts beyond the word are taken as the largest defined shift.
      {1.0f / 256, 40.0f, 0.0f, __glShiftColorIndex(1.0f / 256, 31.0f, 0.0f)},
      {1000.0f, -40.0f, 0.0f, __glShiftColorIndex(1000.0f, -31.0f, 0.0f)},
  };
  for (const Shift &s : shifts)
    EXPECT_EQ(__glShiftColorIndex(s.index, s.shift, s.offset), s.want)
        << s.index << " " << s.shift << " " << s.offset;
  // The rows above compare the function with itself, so this pins an actual value. 1000 / 2^31 is
  // about 4.7e-7, which a float could hold, but the expected result is exactly zero.
  EXPECT_EQ(__glShiftColorIndex(1000.0f, -31.0f, 0.0f), 0.0f);

  // A nonzero shift on the front material is enough to move validation off the fast index
  // procedure.
  m.indexShift = 1.0f;
  __glValidateLighting(gc);
  EXPECT_EQ(gc->procs.calcColor, &__glCalcCILitColorShift);
}

// Exhausted memory leaves a face without a table: the term is computed directly, not dropped.
TEST_F(LightTest, MissingPowerTableStillLightsCorrectly) {
  // Emptying the cache before calloc starts to fail leaves Load no way to obtain a table, neither
  // an old one nor a new one.
  __glFreeSpecLUTCache(gc);
  gc->imports.calloc = [](GlContext *, size_t, size_t) -> void * { return nullptr; };
  Load(kStates[0]);
  EXPECT_EQ(gc->lights.frontDerived.specLUT, nullptr);
  ExpectFace(gc, kStates[0], 0, "without tables");
  gc->imports.calloc = Calloc;
}

}  // namespace
