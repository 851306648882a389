// Texture-coordinate generation: the procedure the texgen picker installs for each combination of
// enables and modes, against a double-precision reference of the same generation followed by the
// texture matrix.
#include <cmath>

#include "vertex/texgen.h"
#include "vertex_fixture.h"

namespace {

// Stored column by column, as glLoadMatrixf reads it and as Reference indexes it with 4 * c + r.
// The 0.1 at index 3 is row 3 of column 0, so the resulting q is 0.1 * s + q and depends on s too.
const GLfloat kTexgenMatrix[16] = {0.5f, 0.25f, 0, 0.1f, -0.25f, 1, 0.5f, 0, 0, 0, 2, 0, 0.125f, -0.5f, 0.25f, 1};
const GLfloat kPlanes[4][2][4] = {
    // eye plane, object plane of S, T, R, Q
    {{-0.25f, 1.0f, 0.5f, 2.0f}, {1.5f, -0.5f, 0.25f, 0.125f}},
    {{0.75f, 0.5f, -1.0f, -0.5f}, {-1.0f, 2.0f, 0.5f, 0.25f}},
    {{0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0, -0.75f, 1.0f}},
    {{0, -1.0f, 0.25f, 1.5f}, {2.0f, 1.0f, 0, -0.5f}},
};

struct TestVertex {
  GLfloat obj[4], eye[4], normal[3], tex[4];
};
// The normals have unit length, which the reflection in Reference relies on, and no eye position
// has a zero xyz, which would make its division by len fail.
const TestVertex kVertices[] = {
    {{0.3f, -0.2f, 0.5f, 1}, {0.4f, -0.1f, -3.5f, 1}, {0.36f, -0.48f, 0.8f}, {0.5f, 0.25f, -1, 1}},
    {{-1.5f, 2, 0, 1}, {-1, 2.5f, -2, 2}, {0, 0.6f, 0.8f}, {1, 2, 3, 4}},  // eye w 2
    // A reflection straight back at the eye: the map's centre.
    {{0, 0, 1, 1}, {0, 0, -3, 1}, {1, 0, 0}, {0.75f, -0.5f, 0.25f, 2}},
};

// Builds s, t, r and q one by one, from the vertex's own coordinate, the sphere map or a plane,
// then multiplies them by kTexgenMatrix. The sphere-map pair is computed up front even when no
// mode asks for it.
void Reference(GLuint enables, const GLenum modes[4], const TestVertex &v, double out[4]) {
  double sphere[2];
  {
    // The direction from the eye uses xyz alone; eye w has no part in the sphere map.
    double len = std::sqrt((double)v.eye[0] * v.eye[0] + (double)v.eye[1] * v.eye[1] + (double)v.eye[2] * v.eye[2]);
    double u[3] = {v.eye[0] / len, v.eye[1] / len, v.eye[2] / len};
    double d = v.normal[0] * u[0] + v.normal[1] * u[1] + v.normal[2] * u[2];
    double r[3];
    for (int k = 0; k < 3; k++) r[k] = u[k] - 2 * d * v.normal[k];
    double m = 2 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
    // m is 0 when the reflection is (0, 0, -1), as for the third vertex: u is (0, 0, -1) and d is
    // 0. The centre 0.5 then stands in for 0 / 0.
    sphere[0] = m < 1e-6 ? 0.5 : r[0] / m + 0.5;
    sphere[1] = m < 1e-6 ? 0.5 : r[1] / m + 0.5;
  }
  const GLuint bits[4] = {UNIT_TEXGEN_S, UNIT_TEXGEN_T, UNIT_TEXGEN_R, UNIT_TEXGEN_Q};
  double strq[4];
  for (int i = 0; i < 4; i++) {
    if (!(enables & bits[i])) {
      strq[i] = v.tex[i];
    } else if (modes[i] == GL_SPHERE_MAP) {
      // sphere has two elements, so GL_SPHERE_MAP may be given for S and T only.
      strq[i] = sphere[i];
    } else {
      // For the second vertex, S in eye-linear mode is 0.25 + 2.5 - 1 + 2 * 2 = 5.75; with w taken
      // as 1 it would be 3.75.
      const GLfloat *p = kPlanes[i][modes[i] == GL_EYE_LINEAR ? 0 : 1];
      const GLfloat *x = modes[i] == GL_EYE_LINEAR ? v.eye : v.obj;
      strq[i] = (double)p[0] * x[0] + (double)p[1] * x[1] + (double)p[2] * x[2] + (double)p[3] * x[3];
    }
  }
  for (int r = 0; r < 4; r++) {
    out[r] = 0;
    for (int c = 0; c < 4; c++) out[r] += (double)kTexgenMatrix[4 * c + r] * strq[c];
  }
}

using TexGenTest = VertexFixture;

TEST_F(TexGenTest, EachCombinationAgainstTheReference) {
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(kTexgenMatrix);
  glMatrixMode(GL_MODELVIEW);
  ASSERT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  // The planes go straight into the state, already in eye space, because glTexGen would transform
  // an eye plane by the inverse modelview matrix.
  TexGenCoordState *g = gc->texture.units[0].texGen;
  for (int i = 0; i < 4; i++) {
    std::memcpy(g[i].eyePlane, kPlanes[i][0], sizeof kPlanes[i][0]);
    std::memcpy(g[i].objectPlane, kPlanes[i][1], sizeof kPlanes[i][1]);
  }

  const GLuint S = UNIT_TEXGEN_S, T = UNIT_TEXGEN_T, R = UNIT_TEXGEN_R, Q = UNIT_TEXGEN_Q;
  const GLenum E = GL_EYE_LINEAR, O = GL_OBJECT_LINEAR, M = GL_SPHERE_MAP;
  // Modes are in S, T, R, Q order. One whose enable bit is clear must not affect the result, as in
  // the case that generates nothing but names the sphere map.
  struct Case {
    const char *name;
    GLuint enables;
    GLenum modes[4];
    GlVertexProc proc;
  };
  // The specialised procedures are expected only when exactly S and T are generated with the same
  // mode; other sets of enables fall to the general one.
  const Case cases[] = {
      {"eye linear", S | T, {E, E, E, E}, __glCalcTexGenEyeLinear},
      {"object linear", S | T, {O, O, E, E}, __glCalcTexGenObjectLinear},
      {"sphere map", S | T, {M, M, E, E}, __glCalcTexGenSphereMap},
      {"nothing generated", 0, {M, M, E, E}, __glCopyTexCoords},
      {"S only: T passes through the matrix", S, {O, O, E, E}, __glCalcTexGen},
      {"R only", R, {E, E, O, E}, __glCalcTexGen},
      {"mixed linear modes", S | T, {E, O, E, E}, __glCalcTexGen},
      {"sphere map with R and Q", S | T | R | Q, {M, M, O, E}, __glCalcTexGen},
      {"T alone from the sphere map", T | Q, {E, M, E, O}, __glCalcTexGen},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gc->enables.unitEnables[0] = c.enables;
    for (int i = 0; i < 4; i++) g[i].mode = c.modes[i];
    // Enables and modes were written directly, so the picker has to run by hand or the procedures
    // of the previous case would stay installed.
    __glPickTexGenProcs(gc);
    EXPECT_EQ(gc->procs.calcTexture, c.proc);
    EXPECT_EQ(gc->procs.calcRasterTexture, c.proc);
    for (const TestVertex &tv : kVertices) {
      GlVertex v{};
      std::memcpy(v.obj, tv.obj, sizeof v.obj);
      std::memcpy(v.eye, tv.eye, sizeof v.eye);
      std::memcpy(v.normal, tv.normal, sizeof tv.normal);
      std::memcpy(v.texture[0], tv.tex, sizeof tv.tex);
      const GLfloat second[4] = {7, 8, 9, 10};
      std::memcpy(v.texture[1], second, sizeof second);
      gc->procs.calcTexture(gc, &v);
      double want[4];
      Reference(c.enables, c.modes, tv, want);
      // The tolerance is relative with a floor, since the procedures work in single precision:
      // 2e-6 around 0 and 1e-5 around 4.
      for (int k = 0; k < 4; k++) EXPECT_NEAR(v.texture[0][k], want[k], 2e-6 * (1 + std::fabs(want[k]))) << k;
      for (int k = 0; k < 4; k++) EXPECT_EQ(v.texture[1][k], second[k]);  // the second set is left alone
    }
  }
}

TEST_F(TexGenTest, EyeWTakesPartInEyeLinearGeneration) {
  TexGenCoordState *g = gc->texture.units[0].texGen;
  // Only the w coefficient is set, so each coordinate is 1.5 * 2 = 3; ignoring eye w would give
  // 1.5. These values are exact in floating point, which allows the equality checks.
  const GLfloat plane[4] = {0, 0, 0, 1.5f};
  std::memcpy(g[0].eyePlane, plane, sizeof plane);
  std::memcpy(g[1].eyePlane, plane, sizeof plane);
  g[0].mode = g[1].mode = GL_EYE_LINEAR;
  gc->enables.unitEnables[0] = UNIT_TEXGEN_S | UNIT_TEXGEN_T;
  __glPickTexGenProcs(gc);
  GlVertex v{};
  const GLfloat eye[4] = {5, 6, 7, 2};
  std::memcpy(v.eye, eye, sizeof eye);
  v.texture[0][3] = 1;
  gc->procs.calcTexture(gc, &v);  // identity texture matrix
  EXPECT_EQ(v.texture[0][0], 3.0f);
  EXPECT_EQ(v.texture[0][1], 3.0f);
}

}  // namespace
