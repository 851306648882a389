// Evaluators: curves and surfaces against a double-precision Bernstein evaluation, meshes against
// the glEvalCoord sequences they stand for, automatic normals, and the map and grid errors.
#include "frame/context_hooks.h"
#include "vertex/evaluator.h"
#include "vertex_fixture.h"

namespace {

// One command that reached the executing table, with the current state the vertex carried.
struct EvalCall {
  int kind;  // 0 vertex, 1 begin, 2 end
  // The primitive for a begin, 0 for the other kinds.
  GLenum mode;
  double v[4];
  double normal[3];
  double color[4];
  double tex[4];
};

// The recording functions have fixed GL signatures and no room for a fixture pointer, so they
// reach the log through this global. It is valid only between SetUp and TearDown.
std::vector<EvalCall> *gEvalLog;

// Copies the current state during the call itself. The evaluator puts the caller's attributes back
// afterwards, so reading them once glEvalCoord has returned would miss the evaluated values.
void Note(int kind, GLenum mode, const GLfloat *v, int n) {
  GlContext *gc = __glGetCurrentContext();
  EvalCall c{};
  c.kind = kind, c.mode = mode;
  // A three-component vertex keeps w = 1; a four-component one overwrites it in the loop below.
  c.v[3] = 1.0;
  for (int i = 0; i < n; i++) c.v[i] = v[i];
  for (int i = 0; i < 3; i++) c.normal[i] = gc->current.currentNormal[i];
  for (int i = 0; i < 4; i++) c.color[i] = gc->current.currentColor[i];
  for (int i = 0; i < 4; i++) c.tex[i] = gc->current.currentTexCoord[0][i];
  gEvalLog->push_back(c);
}
void APIENTRY RecVertex3fv(const GLfloat *v) { Note(0, 0, v, 3); }
void APIENTRY RecVertex4fv(const GLfloat *v) { Note(0, 0, v, 4); }
void APIENTRY RecBegin(GLenum mode) { Note(1, mode, nullptr, 0); }
void APIENTRY RecEnd() { Note(2, 0, nullptr, 0); }

// After step k, r holds the binomial of n - i + k over k, so each division comes out whole. For n
// = 3 and i = 2, r goes 1, 2, 3.
double Binomial(int n, int i) {
  double r = 1;
  for (int k = 1; k <= i; k++) r = r * (n - i + k) / k;
  return r;
}
// The order is the number of control points, one more than the degree. pow(0, 0) is 1, so the ends
// t = 0 and t = 1 need no special case, and t outside [0, 1] extrapolates.
double Bernstein(int order, int i, double t) {
  return Binomial(order - 1, i) * std::pow(t, i) * std::pow(1 - t, order - 1 - i);
}

// Puts a recording table behind the evaluators: what they issue ends up in evalLog as a list of
// vertices, begins and ends.
struct EvalFixture : VertexFixture {
  std::vector<EvalCall> evalLog;
  // The context points at this member as its executing table, so it has to live as long as the
  // context is in use.
  DispatchTable recorder;
  static bool failRealloc;

  static void *Alloc(GlContext *, size_t n) { return std::malloc(n); }
  // A refused request returns null and leaves p allocated, as realloc itself does, so the caller's
  // old block remains valid.
  static void *Realloc(GlContext *, void *p, size_t n) { return failRealloc ? nullptr : std::realloc(p, n); }

  void SetUp() override {
    VertexFixture::SetUp();
    failRealloc = false;
    gEvalLog = &evalLog;
    gc->imports.alloc = Alloc;
    gc->imports.realloc = Realloc;
    // Sets the border that the error test probes: order 31 is refused as a value, while order 30
    // gets as far as the allocation.
    gc->limits.maxEvalOrder = 30;
    gc->procs.evalCoord1 = __glEvalCoord1Proc;
    gc->procs.evalCoord2 = __glEvalCoord2Proc;
    __glInitEvaluators(gc);
    // Works on a copy, so replacing four slots does not alter the shared immediate table; the
    // other commands keep their normal entries.
    std::memcpy(&recorder, &__glImmediateTable, sizeof recorder);
    recorder.slots[GL_SLOT_Vertex3fv] = (GlDispatchProc)RecVertex3fv;
    recorder.slots[GL_SLOT_Vertex4fv] = (GlDispatchProc)RecVertex4fv;
    recorder.slots[GL_SLOT_Begin] = (GlDispatchProc)RecBegin;
    recorder.slots[GL_SLOT_End] = (GlDispatchProc)RecEnd;
    gc->executingTable = &recorder;
  }
  void TearDown() override {
    // Goes before the base TearDown, while the context is still there to free from.
    __glFreeEvaluators(gc);
    gEvalLog = nullptr;
    VertexFixture::TearDown();
  }
};
bool EvalFixture::failRealloc = false;

// A cubic space curve, domain [2, 5], checked inside and outside the domain.
TEST_F(EvalFixture, CurveEqualsBernsteinEvaluation) {
  const GLfloat pts[4][3] = {{0, 0, 0}, {1, 3, -1}, {4, -2, 2}, {5, 1, 0.5f}};
  glMap1f(GL_MAP1_VERTEX_3, 2.0f, 5.0f, 3, 4, &pts[0][0]);
  ASSERT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  // The enable bit is set directly in the context, at the position given by the map's index.
  gc->enables.map1Enables = 1u << EVAL_VERTEX_3;
  // 6 and 1 lie outside the domain and give t = 4/3 and -1/3, where the polynomial has to be
  // continued, not clamped.
  const GLfloat us[] = {2.0f, 2.75f, 3.5f, 4.9f, 5.0f, 6.0f, 1.0f};
  for (GLfloat u : us) glEvalCoord1f(u);
  ASSERT_EQ(evalLog.size(), std::size(us));
  for (size_t n = 0; n < std::size(us); n++) {
    // Maps the domain [2, 5] to [0, 1]; u = 2.75 becomes 0.25.
    double t = (us[n] - 2.0) / 3.0;
    for (int c = 0; c < 3; c++) {
      double want = 0;
      for (int i = 0; i < 4; i++) want += Bernstein(4, i, t) * pts[i][c];
      // The tolerance has an absolute part, for results near zero, and a part that grows with the
      // value.
      EXPECT_NEAR(evalLog[n].v[c], want, 1e-5 * (1 + std::fabs(want))) << "u " << us[n];
    }
  }
}

// A surface whose points are given with a gap between rows (ustride > vorder * k), rational.
TEST_F(EvalFixture, SurfaceEqualsBernsteinEvaluation) {
  // Four points of four components fill 16 doubles of each row; the stride of 18 leaves a gap of
  // two.
  const int uo = 3, vo = 4, k = 4, ustride = vo * k + 2;
  // The gaps keep -99, far from any control value, so a read with the wrong stride spoils the
  // result visibly.
  std::vector<GLdouble> pts(uo * ustride, -99.0);
  for (int i = 0; i < uo; i++)
    for (int j = 0; j < vo; j++) {
      GLdouble *p = &pts[i * ustride + j * k];
      p[0] = i * 1.5 + j, p[1] = j * 0.5 - i, p[2] = (i * j) % 3 - 1.0, p[3] = 1.0 + 0.25 * (i + j);
    }
  glMap2d(GL_MAP2_VERTEX_4, 0.0, 1.0, ustride, uo, -1.0, 1.0, k, vo, pts.data());
  ASSERT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  gc->enables.map2Enables = 1u << EVAL_VERTEX_4;
  const GLfloat uv[][2] = {{0, -1}, {0.3f, 0.2f}, {1, 1}, {0.5f, -0.75f}, {1.25f, 0}};
  for (auto &p : uv) glEvalCoord2f(p[0], p[1]);
  ASSERT_EQ(evalLog.size(), std::size(uv));
  for (size_t n = 0; n < std::size(uv); n++) {
    // The v domain is [-1, 1], so v = 0.2 becomes t = 0.6, while u is already in [0, 1].
    double s = uv[n][0], t = (uv[n][1] + 1.0) / 2.0;
    for (int c = 0; c < 4; c++) {
      double want = 0;
      for (int i = 0; i < uo; i++)
        for (int j = 0; j < vo; j++) want += Bernstein(uo, i, s) * Bernstein(vo, j, t) * pts[i * ustride + j * k + c];
      EXPECT_NEAR(evalLog[n].v[c], want, 1e-5 * (1 + std::fabs(want))) << n << " c " << c;
    }
  }
}

// Automatic normal of a paraboloid patch: the normalised cross product of the exact partials;
// the current normal is the caller's again afterwards.
TEST_F(EvalFixture, AutoNormalIsNormalisedCrossOfPartials) {
  GLfloat pts[3][3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) pts[i][j][0] = i, pts[i][j][1] = j, pts[i][j][2] = (GLfloat)(i * i + 2 * j * i);
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 9, 3, 0, 1, 3, 3, &pts[0][0][0]);
  gc->enables.map2Enables = 1u << EVAL_VERTEX_3;
  gc->enables.enableFlags |= ENABLE_AUTO_NORMAL;
  // Not a unit vector, so it cannot be mistaken for the normalised result.
  const GLfloat before[3] = {0.25f, 0.5f, 0.75f};
  std::memcpy(gc->current.currentNormal, before, sizeof before);
  glEvalCoord2f(0.4f, 0.7f);
  ASSERT_EQ(evalLog.size(), 1u);
  // The float literals are widened, so the reference works with the very parameters the evaluator
  // receives.
  double s = 0.4f, t = 0.7f, du[3] = {}, dv[3] = {};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int c = 0; c < 3; c++) {
        // d/ds of B_i(s) for order 3.
        double dbs = i == 0 ? -2 * (1 - s) : i == 1 ? 2 - 4 * s : 2 * s;
        // The order 3 basis is (1-t)^2, 2t(1-t), t^2. At t = 0.7 the derivatives are -0.6, -0.8
        // and 1.4; they sum to 0, as the basis itself sums to 1.
        double dbt = j == 0 ? -2 * (1 - t) : j == 1 ? 2 - 4 * t : 2 * t;
        du[c] += dbs * Bernstein(3, j, t) * pts[i][j][c];
        dv[c] += Bernstein(3, i, s) * dbt * pts[i][j][c];
      }
  // The u partial is the first factor; swapping the two would turn the normal round.
  double n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The logged normal is the one in force when the vertex was issued; the line after it looks at
  // the state once the call has returned.
  for (int c = 0; c < 3; c++) EXPECT_NEAR(evalLog[0].normal[c], n[c] / len, 1e-5);
  for (int c = 0; c < 3; c++) EXPECT_EQ(gc->current.currentNormal[c], before[c]);
}

// With automatic normals but no vertex map nothing is issued and the normal is untouched.
TEST_F(EvalFixture, AutoNormalWithoutVertexMapIssuesNothing) {
  // The normal map's bit alone is set, so there is no surface from which to take a position or
  // partials.
  gc->enables.map2Enables = 1u << EVAL_NORMAL;
  gc->enables.enableFlags |= ENABLE_AUTO_NORMAL;
  gc->current.currentNormal[2] = 0.5f;
  glEvalCoord2f(0.5f, 0.5f);
  EXPECT_TRUE(evalLog.empty());
  EXPECT_EQ(gc->current.currentNormal[2], 0.5f);
}

// Colour and texture maps apply to the evaluated vertex only.
TEST_F(EvalFixture, EvaluatedColourAndTextureAreRestored) {
  const GLfloat col[2][4] = {{0, 0.5f, 1, 1}, {1, 0.5f, 0, 0}};
  const GLfloat tex[2][2] = {{0, 0}, {2, 4}};
  glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, &col[0][0]);
  glMap1f(GL_MAP1_TEXTURE_COORD_2, 0, 1, 2, 2, &tex[0][0]);
  // No glMap1f here defines the vertex map. The test relies on the map that __glInitEvaluators
  // leaves for it to get its one vertex.
  gc->enables.map1Enables = (1u << EVAL_COLOR_4) | (1u << EVAL_TEXTURE_COORD_2) | (1u << EVAL_VERTEX_3);
  // The scaled colour bears no fixed relation to the colour, so recomputing it after the
  // evaluation, instead of putting the saved one back, would show.
  const GLfloat color[4] = {0.1f, 0.2f, 0.3f, 0.4f}, scaled[4] = {9, 8, 7, 6}, tc[4] = {5, 6, 7, 8};
  std::memcpy(gc->current.currentColor, color, sizeof color);
  std::memcpy(gc->current.scaledColor, scaled, sizeof scaled);
  std::memcpy(gc->current.currentTexCoord[0], tc, sizeof tc);
  glEvalCoord1f(0.25f);
  ASSERT_EQ(evalLog.size(), 1u);
  // At u = 0.25 the colour is a quarter of the way from the first point to the second. The two
  // texture components become 0.5 and 1, with r = 0 and q = 1 filled in.
  const double wantColor[4] = {0.25, 0.5, 0.75, 0.75}, wantTex[4] = {0.5, 1, 0, 1};
  for (int c = 0; c < 4; c++) {
    EXPECT_FLOAT_EQ(evalLog[0].color[c], wantColor[c]);
    EXPECT_FLOAT_EQ(evalLog[0].tex[c], wantTex[c]);
    EXPECT_EQ(gc->current.currentColor[c], color[c]);
    EXPECT_EQ(gc->current.scaledColor[c], scaled[c]);
    EXPECT_EQ(gc->current.currentTexCoord[0][c], tc[c]);
  }
}

// Order 1 is constant; glEvalPoint1(n) lands exactly on the grid's end.
TEST_F(EvalFixture, OrderOneAndGridEnd) {
  const GLfloat p[3] = {3, 4, 5};
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 1, p);
  gc->enables.map1Enables = 1u << EVAL_VERTEX_3;
  // A single control point is the whole curve, so even a parameter far outside the domain returns
  // it.
  glEvalCoord1f(-7.0f);
  const GLfloat line[2][3] = {{0, 0, 0}, {1, 0, 0}};
  glMap1f(GL_MAP1_VERTEX_3, 0.1f, 0.7f, 3, 2, &line[0][0]);
  // Three steps of 0.2 from 0.1, summed in floats, need not hit 0.7 exactly. The exact comparison
  // with 1.0 below requires the last grid point to be the end itself.
  glMapGrid1f(3, 0.1f, 0.7f);
  glEvalPoint1(3);
  ASSERT_EQ(evalLog.size(), 2u);
  EXPECT_EQ(evalLog[0].v[0], 3.0);
  EXPECT_EQ(evalLog[0].v[2], 5.0);
  EXPECT_EQ(evalLog[1].v[0], 1.0);
}

// The size check comes first because the loop indexes both logs. A failed ASSERT leaves just this
// helper, so the calling test goes on to its next case.
void ExpectSameCalls(const std::vector<EvalCall> &a, const std::vector<EvalCall> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(a[i].kind, b[i].kind) << what << " call " << i;
    EXPECT_EQ(a[i].mode, b[i].mode) << what << " call " << i;
    // Exact equality is intended: both logs come from the same evaluator with the same parameters.
    for (int c = 0; c < 4; c++) EXPECT_EQ(a[i].v[c], b[i].v[c]) << what << " call " << i;
    if (a[i].kind != 0) continue;  // a mesh restores the caller's normal only after its last glEnd
    for (int c = 0; c < 3; c++) EXPECT_EQ(a[i].normal[c], b[i].normal[c]) << what << " call " << i;
  }
}

// Every mesh mode against the glBegin / glEvalCoord / glEnd sequence it is defined as. The grid
// steps are exact binary fractions so that the hand-written parameters are the grid's.
TEST_F(EvalFixture, MeshEqualsEvalCoordSequence) {
  GLfloat pts[2][3][3];
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) pts[i][j][0] = i, pts[i][j][1] = j, pts[i][j][2] = (GLfloat)(i + j * j);
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 9, 2, 0, 1, 3, 3, &pts[0][0][0]);
  const GLfloat curve[3][3] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}};
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 3, &curve[0][0]);
  gc->enables.map1Enables = 1u << EVAL_VERTEX_3;
  gc->enables.map2Enables = 1u << EVAL_VERTEX_3;
  gc->enables.enableFlags |= ENABLE_AUTO_NORMAL;
  glMapGrid1f(4, 0.0f, 1.0f);
  glMapGrid2f(4, 0.0f, 1.0f, 8, 0.0f, 1.0f);
  // Grid parameters by index, matching the 4 and 8 steps set above; quarters and eighths are exact
  // in binary.
  auto u = [](int i) { return i / 4.0f; };
  auto v = [](int j) { return j / 8.0f; };
  struct Case {
    const char *name;
    int dims;
    GLenum mode;
    // Inclusive grid ranges; the one-dimensional cases leave j1 and j2 unused.
    int i1, i2, j1, j2;
  };
  const Case cases[] = {
      {"mesh1 point", 1, GL_POINT, 1, 3, 0, 0}, {"mesh1 line", 1, GL_LINE, 0, 4, 0, 0},
      {"mesh1 empty", 1, GL_LINE, 3, 2, 0, 0},  {"mesh2 point", 2, GL_POINT, 0, 2, 1, 3},
      {"mesh2 fill", 2, GL_FILL, 0, 3, 2, 5},   {"mesh2 line", 2, GL_LINE, 1, 3, 0, 2},
      {"mesh2 line one row", 2, GL_LINE, 2, 2, 3, 5},
  };
  for (const Case &c : cases) {
    evalLog.clear();
    if (c.dims == 1)
      glEvalMesh1(c.mode, c.i1, c.i2);
    else
      glEvalMesh2(c.mode, c.i1, c.i2, c.j1, c.j2);
    // Kept aside, because the hand-written sequence is recorded into the same log.
    std::vector<EvalCall> mesh = evalLog;
    evalLog.clear();
    if (c.dims == 1) {
      // Begin and end go straight to the recorder, while the glEvalCoord calls take the full path
      // through the evaluator.
      RecBegin(c.mode == GL_POINT ? GL_POINTS : GL_LINE_STRIP);
      // With the range 3 to 2 the loop does not run, so an empty mesh is expected to issue a begin
      // and an end with nothing between them.
      for (int i = c.i1; i <= c.i2; i++) glEvalCoord1f(u(i));
      RecEnd();
    } else if (c.mode == GL_POINT) {
      RecBegin(GL_POINTS);
      for (int i = c.i1; i <= c.i2; i++)
        for (int j = c.j1; j <= c.j2; j++) glEvalCoord2f(u(i), v(j));
      RecEnd();
    } else if (c.mode == GL_FILL) {
      // One strip per step in u, running from j2 down to j1 with the vertices at u(i) and u(i + 1)
      // in pairs. The case 0..3 by 2..5 makes three strips of eight vertices.
      for (int i = c.i1; i < c.i2; i++) {
        RecBegin(GL_QUAD_STRIP);
        for (int j = c.j2; j >= c.j1; j--) glEvalCoord2f(u(i), v(j)), glEvalCoord2f(u(i + 1), v(j));
        RecEnd();
      }
    } else {
      for (int i = c.i1; i < c.i2; i++)
        for (int j = c.j1; j <= c.j2; j++) {
          RecBegin(GL_LINE_STRIP);
          // Each grid point starts an L: down from j + 1 to j, then across to i + 1. The last
          // point of a row has nothing above it and draws just the line across.
          if (j != c.j2) glEvalCoord2f(u(i), v(j + 1));
          glEvalCoord2f(u(i), v(j));
          glEvalCoord2f(u(i + 1), v(j));
          RecEnd();
        }
      RecBegin(GL_LINE_STRIP);
      // The Ls leave the far side open, and this strip closes it. With i1 equal to i2 no L is
      // drawn and the strip is the entire mesh: for 2..2 by 3..5 it runs through v(5), v(4), v(3).
      for (int j = c.j2; j >= c.j1; j--) glEvalCoord2f(u(c.i1 < c.i2 ? c.i2 : c.i1), v(j));
      RecEnd();
    }
    ExpectSameCalls(mesh, evalLog, c.name);
  }
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

// A 1 x 1 fill mesh is one quad strip through (u1, v2), (u2, v2), (u1, v1), (u2, v1).
TEST_F(EvalFixture, SingleCellFillOrder) {
  // The corners are chosen so that x = u and y = v, and a logged position can be read directly as
  // its parameters.
  const GLfloat pts[2][2][3] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &pts[0][0][0]);
  gc->enables.map2Enables = 1u << EVAL_VERTEX_3;
  glMapGrid2f(1, 0, 1, 1, 0, 1);
  glEvalMesh2(GL_FILL, 0, 1, 0, 1);
  // One begin, four vertices and one end.
  ASSERT_EQ(evalLog.size(), 6u);
  EXPECT_EQ(evalLog[0].mode, (GLenum)GL_QUAD_STRIP);
  const double want[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  for (int n = 0; n < 4; n++) {
    EXPECT_EQ(evalLog[n + 1].v[0], want[n][0]);
    EXPECT_EQ(evalLog[n + 1].v[1], want[n][1]);
  }
  EXPECT_EQ(evalLog[5].kind, 2);
}

// Every erroneous call records its error and leaves the previous map and grid in place.
TEST_F(EvalFixture, ErrorsKeepThePreviousMap) {
  // Its values and its domain [0, 2] differ from those in the failing calls, so a partial
  // overwrite would be seen at the end.
  const GLfloat old[2][3] = {{1, 2, 3}, {4, 5, 6}};
  glMap1f(GL_MAP1_VERTEX_3, 0, 2, 3, 2, &old[0][0]);
  // Holds more than the longest array a call below describes: order 31 at stride 3 takes 93
  // floats.
  const GLfloat junk[40 * 4] = {};
  const GLdouble djunk[16] = {};
  struct Case {
    const char *name;
    // A plain function pointer suffices because the lambdas capture nothing; the arrays reach them
    // as arguments.
    void (*call)(const GLfloat *, const GLdouble *);
    GLenum error;
  };
  const Case cases[] = {
      {"stride < k", [](const GLfloat *p, const GLdouble *) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 2, 2, p); }, GL_INVALID_VALUE},
      {"bad target", [](const GLfloat *p, const GLdouble *) { glMap1f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, p); }, GL_INVALID_ENUM},
      {"u1 == u2", [](const GLfloat *p, const GLdouble *) { glMap1f(GL_MAP1_VERTEX_3, 1, 1, 3, 2, p); }, GL_INVALID_VALUE},
      {"order 0", [](const GLfloat *p, const GLdouble *) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, p); }, GL_INVALID_VALUE},
      {"order 31", [](const GLfloat *p, const GLdouble *) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, p); }, GL_INVALID_VALUE},
      {"doubles equal as floats", [](const GLfloat *, const GLdouble *d) { glMap1d(GL_MAP1_VERTEX_3, 1.0, 1.0 + 1e-12, 3, 2, d); }, GL_INVALID_VALUE},
      {"map2 vstride < k", [](const GLfloat *p, const GLdouble *) { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 2, 2, p); }, GL_INVALID_VALUE},
      {"map2 v1 == v2", [](const GLfloat *p, const GLdouble *) { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 3, 3, 3, 2, p); }, GL_INVALID_VALUE},
      {"grid1 count 0", [](const GLfloat *, const GLdouble *) { glMapGrid1f(0, 0, 1); }, GL_INVALID_VALUE},
      {"grid2 count 0", [](const GLfloat *, const GLdouble *) { glMapGrid2f(1, 0, 1, 0, 0, 1); }, GL_INVALID_VALUE},
      {"mesh1 mode", [](const GLfloat *, const GLdouble *) { glEvalMesh1(GL_FILL, 0, 1); }, GL_INVALID_ENUM},
      {"mesh2 mode", [](const GLfloat *, const GLdouble *) { glEvalMesh2(GL_POINTS, 0, 1, 0, 1); }, GL_INVALID_ENUM},
  };
  for (const Case &c : cases) {
    c.call(junk, djunk);
    EXPECT_EQ(TakeError(), c.error) << c.name;
  }
  // The state is set by hand, without a glBegin. The arguments of both calls are otherwise valid,
  // so being inside a primitive is the one possible cause of the error.
  gc->beginMode = BEGIN_MODE_INSIDE;
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, junk);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  glEvalMesh1(GL_POINT, 0, 1);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  gc->beginMode = BEGIN_MODE_OUTSIDE;

  // A control-point array that cannot grow: out of memory, the old map stays usable.
  failRealloc = true;
  // Order 30 is within the limit, so the call passes the argument checks, and its 90 floats need
  // more room than the 6 of the old map.
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 30, junk);
  EXPECT_EQ(TakeError(), (GLenum)GL_OUT_OF_MEMORY);
  failRealloc = false;

  const EvalMap1 *m = &gc->eval.map1[EVAL_VERTEX_3];
  // Order, domain and points must all still be those of the first glMap1f, after the refused calls
  // as well as after the failed allocation.
  EXPECT_EQ(m->order, 2);
  EXPECT_EQ(m->u1, 0.0f);
  EXPECT_EQ(m->u2, 2.0f);
  for (int i = 0; i < 6; i++) EXPECT_EQ(m->points[i], (&old[0][0])[i]);
  // The grids were never set successfully, so they still have their initial single step.
  EXPECT_EQ(gc->eval.grid.grid1.un, 1);
  EXPECT_EQ(gc->eval.grid.grid2.vn, 1);
  // The refused glEvalMesh calls must not have issued anything either, not even a begin.
  EXPECT_TRUE(evalLog.empty());
}

}  // namespace
