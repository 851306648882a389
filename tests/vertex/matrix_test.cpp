/*
 * Checks the matrix side of the GL transform state: after ordinary GL commands, the matrices,
 * types, stacks, clip planes and viewport mapping kept in the context must agree with values
 * worked out independently in double precision. A set of reference builders forms matrices that a
 * tolerant comparison holds against the float ones, both for the modelview and for its combined
 * product with the projection. The tests issue public commands, then read the context directly;
 * some write its fields first to force a rare state. Many tests assume the fixture starts them in
 * GL_MODELVIEW mode with identity matrices and no pending error.
 */
#include <functional>

#include "vertex_fixture.h"

// Double-precision reference matrices, column order like GlMatrix.
struct Ref {
  // Element (row, col) is m[4 * col + row], so a translation sits in m[12], m[13] and m[14].
  double m[16];
};

static Ref RefIdentity() {
  Ref r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
  return r;
}

// a x b
static Ref RefMul(const Ref &a, const Ref &b) {
  Ref r{};
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) {
      double s = 0;
      // a.m[4 * k + row] steps along a row of a while b.m[4 * col + k] steps down a column of b.
      // Swapping the two index forms would give b x a.
      for (int k = 0; k < 4; k++) s += a.m[4 * k + row] * b.m[4 * col + k];
      r.m[4 * col + row] = s;
    }
  return r;
}

// Builds the axis-angle rotation for an angle in degrees and an axis of any length. A zero axis
// leaves a, b and c at 0 instead of dividing by zero, so only co survives on the diagonal: 60
// degrees gives a scale by 0.5, which the zero-axis case relies on.
static Ref RefRotate(double angle, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  double a = len > 0 ? x / len : 0, b = len > 0 ? y / len : 0, c = len > 0 ? z / len : 0;
  double rad = angle * M_PI / 180.0, s = std::sin(rad), co = std::cos(rad), t = 1 - co;
  Ref r = RefIdentity();
  r.m[0] = a * a * t + co, r.m[4] = a * b * t - c * s, r.m[8] = a * c * t + b * s;
  r.m[1] = a * b * t + c * s, r.m[5] = b * b * t + co, r.m[9] = b * c * t - a * s;
  r.m[2] = a * c * t - b * s, r.m[6] = b * c * t + a * s, r.m[10] = c * c * t + co;
  return r;
}

static Ref RefScale(double x, double y, double z) {
  Ref r = RefIdentity();
  r.m[0] = x, r.m[5] = y, r.m[10] = z;
  return r;
}

static Ref RefTranslate(double x, double y, double z) {
  Ref r = RefIdentity();
  r.m[12] = x, r.m[13] = y, r.m[14] = z;
  return r;
}

// Starts from all zeros, not the identity, because m[15] must be 0: with m[11] = -1 the resulting
// w is -z, which gives the perspective division.
static Ref RefFrustum(double l, double r, double b, double t, double n, double f) {
  Ref m{};
  m.m[0] = 2 * n / (r - l), m.m[5] = 2 * n / (t - b);
  m.m[8] = (r + l) / (r - l), m.m[9] = (t + b) / (t - b), m.m[10] = -(f + n) / (f - n);
  m.m[11] = -1, m.m[14] = -2 * f * n / (f - n);
  return m;
}

// Starts from the identity so that w passes through unchanged. For (-2, 6, -1, 3, 1, 11) the
// scales are 2/8 = 0.25, 2/4 = 0.5 and -2/10 = -0.2, and the translations are -4/8 = -0.5, -2/4 =
// -0.5 and -12/10 = -1.2.
static Ref RefOrtho(double l, double r, double b, double t, double n, double f) {
  Ref m = RefIdentity();
  m.m[0] = 2 / (r - l), m.m[5] = 2 / (t - b), m.m[10] = -2 / (f - n);
  m.m[12] = -(r + l) / (r - l), m.m[13] = -(t + b) / (t - b), m.m[14] = -(f + n) / (f - n);
  return m;
}

// The 0.25 in m[3] makes w depend on x, so no narrower shape than MATRIX_GENERAL describes this
// matrix. Its determinant is about 1.95; keep it away from zero, since the inverse test uses it
// too.
static const GLfloat kGeneral[16] = {1, 0.5f, 0, 0.25f, 0, 2, 0.1f, 0, 0.3f, 0, 1, 0, 1, 2, 3, 1};

// The tolerance is absolute near zero and relative for large elements: a wanted 0 allows 1e-5, a
// wanted 100 allows about 1e-3. A mismatch does not stop the loop, so all wrong elements are
// reported together.
static void ExpectNear(const GlMatrix &got, const Ref &want, const char *what) {
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(got.m[i], want.m[i], 1e-5 * (1 + std::fabs(want.m[i]))) << what << " element " << i;
}

// One command sequence with the matrix and the type it must leave on top of the modelview stack.
struct MatrixCase {
  const char *name;
  std::function<void()> commands;  // issued in GL_MODELVIEW mode
  std::function<Ref()> reference;
  // Expected type of the modelview matrix itself; the type of the combined matrix is derived from
  // it in the test.
  GLint type;
};

// Each sequence is issued on the modelview matrix; the top matrix and its combined product with
// the projection must match the double-precision reference, and the types must be the promised
// shapes.
TEST_F(VertexFixture, ModelviewSequencesMatchReferenceAndType) {
  // The expected type follows the commands and not just the resulting numbers: glLoadIdentity
  // gives MATRIX_IDENTITY, while the same sixteen values loaded as an array give MATRIX_GENERAL.
  // An axis of (-0, -0, 2) must count as the z axis despite its signed zeros, and the zero axis
  // must also give MATRIX_2D.
  const MatrixCase cases[] = {
      {"identity", [] { glLoadIdentity(); }, [] { return RefIdentity(); }, MATRIX_IDENTITY},
      {"rotate about z", [] { glRotatef(90, 0, 0, 1); }, [] { return RefRotate(90, 0, 0, 1); },
       MATRIX_2D},
      {"rotate about y", [] { glRotatef(90, 0, 1, 0); }, [] { return RefRotate(90, 0, 1, 0); },
       MATRIX_AFFINE},
      {"rotate about -0 x, -0 y", [] { glRotatef(30, -0.0f, -0.0f, 2); },
       [] { return RefRotate(30, 0, 0, 1); }, MATRIX_2D},
      {"rotate about a zero axis scales by cos", [] { glRotatef(60, 0, 0, 0); },
       [] { return RefScale(0.5, 0.5, 0.5); }, MATRIX_2D},
      {"rotate (double) about a skew axis", [] { glRotated(33, 1, 2, 3); },
       [] { return RefRotate(33, 1, 2, 3); }, MATRIX_AFFINE},
      {"scale", [] { glScalef(2, 3, 4); }, [] { return RefScale(2, 3, 4); },
       MATRIX_SCALE_TRANSLATE},
      {"translate", [] { glTranslated(1, -2, 3); }, [] { return RefTranslate(1, -2, 3); },
       MATRIX_SCALE_TRANSLATE},
      {"load identity array is general", [] {
         const GLfloat id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         glLoadMatrixf(id);
       },
       [] { return RefIdentity(); }, MATRIX_GENERAL},
      {"translate, rotate z, scale",
       [] {
         // Each command multiplies on the right of the current matrix, so the reference product is
         // written in call order: translate x rotate x scale.
         glTranslatef(5, 6, 7);
         glRotatef(45, 0, 0, 1);
         glScalef(2, 2, 2);
       },
       [] { return RefMul(RefMul(RefTranslate(5, 6, 7), RefRotate(45, 0, 0, 1)), RefScale(2, 2, 2)); },
       MATRIX_2D},
      {"scale then rotate x",
       [] {
         // With unequal scales the order matters: rotate x scale would put different values in the
         // y and z elements.
         glScalef(1, 2, 3);
         glRotatef(10, 1, 0, 0);
       },
       [] { return RefMul(RefScale(1, 2, 3), RefRotate(10, 1, 0, 0)); }, MATRIX_AFFINE},
      {"ortho", [] { glOrtho(-2, 6, -1, 3, 1, 11); },
       [] { return RefOrtho(-2, 6, -1, 3, 1, 11); }, MATRIX_SCALE_TRANSLATE},
      {"ortho with near beyond far", [] { glOrtho(0, 1, 0, 1, 5, -5); },
       [] { return RefOrtho(0, 1, 0, 1, 5, -5); }, MATRIX_SCALE_TRANSLATE},
      {"frustum", [] { glFrustum(-1, 1, -0.75, 0.75, 1, 100); },
       [] { return RefFrustum(-1, 1, -0.75, 0.75, 1, 100); }, MATRIX_GENERAL},
      {"mult general after translate",
       [] {
         glTranslatef(1, 1, 1);
         glMultMatrixf(kGeneral);
       },
       [] {
         // Widened from the same floats the command receives, so the rounding of 0.1f and 0.3f is
         // in the reference too and does not count as an error.
         Ref g;
         for (int i = 0; i < 16; i++) g.m[i] = kGeneral[i];
         return RefMul(RefTranslate(1, 1, 1), g);
       },
       MATRIX_GENERAL},
      {"load general then identity", [] {
         // Loads a general matrix first to show that glLoadIdentity resets the type as well as the
         // elements.
         glLoadMatrixf(kGeneral);
         glLoadIdentity();
       },
       [] { return RefIdentity(); }, MATRIX_IDENTITY},
  };
  // Symmetric bounds give no translation, only the diagonal 0.25, 0.25, -0.25, 1. That is enough
  // to tell a combined matrix that includes the projection from one that does not.
  const Ref projection = RefOrtho(-4, 4, -4, 4, -4, 4);
  for (const MatrixCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case sets the projection again and then returns to GL_MODELVIEW, the mode its commands
    // are written for. Without the identity loads the products of earlier cases would accumulate.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -4, 4, -4, 4);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    c.commands();
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    GlMatrixStackEntry *top = gc->transform.modelviewStack.top;
    ExpectNear(top->matrix, c.reference(), "modelview");
    EXPECT_EQ(top->matrix.type, c.type);
    // The projection stands on the left: a vertex goes through the modelview first.
    ExpectNear(top->combined, RefMul(projection, c.reference()), "combined");
    // Projection is scale-translate: the product's type is the narrower of the two, capped by it.
    GLint combinedType = c.type == MATRIX_IDENTITY ? MATRIX_SCALE_TRANSLATE
                         : c.type < MATRIX_SCALE_TRANSLATE ? c.type
                                                            : MATRIX_SCALE_TRANSLATE;
    // An identity modelview makes the product equal to the projection, so the type is that of the
    // projection. Otherwise the smaller of the two type values is expected.
    EXPECT_EQ(top->combined.type, combinedType);
  }
}

// The transform procedures a type selects must give the full product for matrices of that shape.
TEST_F(VertexFixture, TransformsByTypeAgreeWithFullProduct) {
  // Builds matrices of different shapes, so that the transform procedures attached to each are
  // exercised.
  struct {
    std::function<void()> build;
  } builds[] = {
      {[] { glLoadIdentity(); }},
      {[] { glTranslatef(1, 2, 3), glScalef(2, -3, 4); }},
      {[] { glRotatef(30, 0, 0, 1), glTranslatef(1, 2, 3); }},
      {[] { glRotatef(30, 1, 1, 0), glTranslatef(1, 2, 3); }},
      {[] { glLoadMatrixf(kGeneral); }},
  };
  // w is 0.25 rather than 1 so that a four-component transform which ignored w would fail. With
  // translate (1, 2, 3) and scale (2, -3, 4), x becomes 2 x 0.5 + 1 x 0.25 = 1.25.
  const GLfloat in[4] = {0.5f, -1.5f, 2.0f, 0.25f};
  for (auto &b : builds) {
    glLoadIdentity();
    b.build();
    // Taken after the build, so that the procedure pointers read below belong to the finished
    // matrix.
    GlMatrix *m = &gc->transform.modelviewStack.top->matrix;
    for (int size = 2; size <= 4; size++) {
      // Coordinates that a shorter vertex does not supply take the GL defaults, z = 0 and w = 1,
      // so one full product serves as the reference for all three sizes.
      GLfloat v[4] = {in[0], in[1], size >= 3 ? in[2] : 0.0f, size == 4 ? in[3] : 1.0f};
      GLfloat out[4];
      (size == 2 ? m->xform2 : size == 3 ? m->xform3 : m->xform4)(out, v, m);
      for (int r = 0; r < 4; r++) {
        double want = 0;
        for (int c = 0; c < 4; c++) want += (double)m->m[4 * c + r] * v[c];
        EXPECT_NEAR(out[r], want, 1e-5) << "type " << m->type << " size " << size << " row " << r;
      }
    }
  }
}

// Changes the projection while a translation sits on the modelview stack. The combined matrix of
// that entry must follow both the multiplication and the pop without any further modelview
// command.
TEST_F(VertexFixture, ProjectionChangesRebuildCombined) {
  glTranslatef(1, 2, 3);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glFrustum(-1, 1, -1, 1, 1, 10);
  GlMatrixStackEntry *mv = gc->transform.modelviewStack.top;
  // Read while the mode is still GL_PROJECTION, so the rebuild cannot depend on switching back to
  // GL_MODELVIEW.
  ExpectNear(mv->combined, RefMul(RefFrustum(-1, 1, -1, 1, 1, 10), RefTranslate(1, 2, 3)), "pushed");
  glPopMatrix();
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  // The pop brings back the identity projection, leaving the translation alone. The type must
  // narrow again too, from the frustum's general shape to scale-translate.
  ExpectNear(mv->combined, RefTranslate(1, 2, 3), "after pop");
  EXPECT_EQ(mv->combined.type, MATRIX_SCALE_TRANSLATE);
}

// The sequence counter wraps: projection ids are renumbered and every modelview entry rebuilds.
TEST_F(VertexFixture, ProjectionSequenceWrapKeepsCombinedCorrect) {
  // The two pushes leave three modelview entries with different matrices: identity, translate, and
  // translate x scale. The lower two are out of sight while the projection changes.
  glPushMatrix();
  glTranslatef(1, 0, 0);
  glPushMatrix();
  glScalef(2, 2, 2);
  glMatrixMode(GL_PROJECTION);
  // Set just below the largest 32-bit value so that the wrap comes within the three projection
  // changes below.
  gc->transform.projectionSeqCounter = 0xFFFFFFFEu;
  for (int i = 0; i < 3; i++) glOrtho(-1, 1, -1, 1, -1, 1);  // wraps on the second
  // Each of these orthos only negates z, so two cancel out and three leave z negated. An entry
  // still combined with the starting identity projection would show the wrong sign in z.
  Ref p = RefMul(RefMul(RefOrtho(-1, 1, -1, 1, -1, 1), RefOrtho(-1, 1, -1, 1, -1, 1)),
                 RefOrtho(-1, 1, -1, 1, -1, 1));
  glMatrixMode(GL_MODELVIEW);
  GlMatrixStackEntry *top = gc->transform.modelviewStack.top;
  ExpectNear(top->combined, RefMul(p, RefMul(RefTranslate(1, 0, 0), RefScale(2, 2, 2))), "top");
  // Each pop uncovers an entry whose combined matrix dates from before the projection changes, so
  // it must be brought up to date by the time it is on top.
  glPopMatrix();
  ExpectNear(gc->transform.modelviewStack.top->combined, RefMul(p, RefTranslate(1, 0, 0)), "pop 1");
  glPopMatrix();
  ExpectNear(gc->transform.modelviewStack.top->combined, p, "pop 2");
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(VertexFixture, ModelviewStackOverflowAndUnderflow) {
  glTranslatef(1, 2, 3);
  // 31 pushes on top of the base fill all 32 entries and must succeed.
  for (int i = 0; i < 31; i++) glPushMatrix();
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  GlMatrixStackEntry *top = gc->transform.modelviewStack.top;
  GlMatrixStackEntry saved;
  // Copied as raw bytes so that the memcmp below also covers padding. A refused push must change
  // neither the stack pointer nor the entry it points to.
  std::memcpy(&saved, top, sizeof saved);
  glPushMatrix();  // the 32nd: the base counts as the first entry
  EXPECT_EQ(TakeError(), (GLenum)GL_STACK_OVERFLOW);
  EXPECT_EQ(gc->transform.modelviewStack.top, top);
  EXPECT_EQ(std::memcmp(&saved, top, sizeof saved), 0);
  for (int i = 0; i < 31; i++) glPopMatrix();
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  // The base entry must still hold the translation set before the pushes.
  ExpectNear(gc->transform.modelviewStack.top->matrix, RefTranslate(1, 2, 3), "base");
  // Only the base is left, and it cannot be popped: the error is raised and top stays at base.
  glPopMatrix();
  EXPECT_EQ(TakeError(), (GLenum)GL_STACK_UNDERFLOW);
  EXPECT_EQ(gc->transform.modelviewStack.top, gc->transform.modelviewStack.base);
}

// Checks the capacity of the other two stacks from both ends.
TEST_F(VertexFixture, ProjectionAndTextureStackDepths) {
  struct {
    GLenum mode;
    // Pushes that fit on top of the base entry: 1 makes a projection stack of two entries, 9 a
    // texture stack of ten.
    int pushes;
  } stacks[] = {{GL_PROJECTION, 1}, {GL_TEXTURE, 9}};
  for (auto &s : stacks) {
    glMatrixMode(s.mode);
    for (int i = 0; i < s.pushes; i++) glPushMatrix();
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    glPushMatrix();
    EXPECT_EQ(TakeError(), (GLenum)GL_STACK_OVERFLOW);
    // As many pops as successful pushes lead back to the base, so one more must underflow. Had the
    // refused push added an entry, that last pop would succeed and no error would be raised.
    for (int i = 0; i < s.pushes; i++) glPopMatrix();
    glPopMatrix();
    EXPECT_EQ(TakeError(), (GLenum)GL_STACK_UNDERFLOW);
  }
}

// Rejected arguments must raise the listed error and leave the matrix and the matrix mode alone.
// One frustum has a width of 1e-50, nonzero in double but zero once converted to float, and it
// must be refused as well.
TEST_F(VertexFixture, MatrixCommandErrors) {
  struct {
    const char *name;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"frustum near 0", [] { glFrustum(-1, 1, -1, 1, 0, 10); }, GL_INVALID_VALUE},
      {"frustum far -1", [] { glFrustum(-1, 1, -1, 1, 1, -1); }, GL_INVALID_VALUE},
      {"frustum equal near far", [] { glFrustum(-1, 1, -1, 1, 2, 2); }, GL_INVALID_VALUE},
      {"frustum width zero in float", [] { glFrustum(0, 1e-50, -1, 1, 1, 2); }, GL_INVALID_VALUE},
      {"ortho zero width", [] { glOrtho(0, 0, -1, 1, -1, 1); }, GL_INVALID_VALUE},
      {"ortho zero depth", [] { glOrtho(0, 1, -1, 1, 1, 1); }, GL_INVALID_VALUE},
      {"matrix mode", [] { glMatrixMode(GL_TEXTURE + 1); }, GL_INVALID_ENUM},
  };
  for (auto &c : cases) {
    // Starts from MATRIX_IDENTITY so that a rejected call which still multiplied the matrix would
    // show in its type.
    glLoadIdentity();
    c.call();
    EXPECT_EQ(TakeError(), c.error) << c.name;
    EXPECT_EQ(gc->transform.modelviewStack.top->matrix.type, MATRIX_IDENTITY) << c.name;
    EXPECT_EQ(gc->transform.matrixMode, (GLenum)GL_MODELVIEW) << c.name;
  }
}

TEST_F(VertexFixture, MatrixCommandsInsideBeginChangeNothing) {
  // Differs from the identity and from the current translation, so a load or multiply that took
  // effect would alter the top entry.
  const GLfloat m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  std::function<void()> calls[] = {
      [] { glMatrixMode(GL_PROJECTION); },  [] { glLoadIdentity(); },
      [] { glPushMatrix(); },               [] { glPopMatrix(); },
      [&] { glLoadMatrixf(m); },            [&] { glMultMatrixf(m); },
      [] { glRotatef(10, 0, 0, 1); },       [] { glScalef(2, 2, 2); },
      [] { glTranslatef(1, 1, 1); },        [] { glOrtho(0, 1, 0, 1, 0, 1); },
      [] { glFrustum(-1, 1, -1, 1, 1, 2); }, [] { glViewport(0, 0, 8, 8); },
      [] { glDepthRange(0.5, 0.5); },       [] { glScissor(1, 1, 2, 2); },
      [] {
        const GLdouble eq[4] = {1, 0, 0, 0};
        glClipPlane(GL_CLIP_PLANE0, eq);
      },
  };
  // A modelview other than the identity, so that a glLoadIdentity that took effect would be
  // noticed.
  glTranslatef(1, 2, 3);
  glBegin(GL_POINTS);
  // Both snapshots are taken after glBegin, so whatever glBegin itself updates is not counted as a
  // change. The transform state refers to the top entry through a pointer: comparing the state
  // catches a moved top, and the second copy catches altered contents.
  GlTransformState before;
  GlMatrixStackEntry top;
  std::memcpy(&before, &gc->transform, sizeof before);
  std::memcpy(&top, gc->transform.modelviewStack.top, sizeof top);
  for (auto &c : calls) {
    c();
    // Checked after each call, so that every command has to raise the error itself and none can
    // hide behind an earlier one.
    EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  }
  EXPECT_EQ(std::memcmp(&before, &gc->transform, sizeof before), 0);
  EXPECT_EQ(std::memcmp(&top, gc->transform.modelviewStack.top, sizeof top), 0);
  glEnd();
}

// glMatrixMode only marks state; the next stack command validates and then uses the picked
// procedures of the new mode.
TEST_F(VertexFixture, StackCommandsValidatePendingMatrixMode) {
  // The fixture's counter is cleared here so that only validations caused by the commands below
  // are counted.
  validations = 0;
  glMatrixMode(GL_TEXTURE);
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
  EXPECT_NE(gc->dirtyMask & DIRTY_GENERAL, 0u);
  glPushMatrix();
  // Exactly one validation runs, and it must come before the push picks its stack: the texture
  // stack grows by one entry while the modelview stack stays at its base.
  EXPECT_EQ(validations, 1);
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_OUTSIDE);
  EXPECT_EQ(gc->transform.textureStack.top, gc->transform.textureStack.base + 1);
  EXPECT_EQ(gc->transform.modelviewStack.top, gc->transform.modelviewStack.base);
}

// The inverse is computed on demand: changing the matrix only marks it stale, and updateInverse
// fills it in and clears the mark. Unequal scales in the affine case make the inverse transpose
// differ from the matrix, so a plain copy would fail.
TEST_F(VertexFixture, InverseTransposeMatchesReference) {
  struct {
    const char *name;
    std::function<void()> build;
  } builds[] = {
      {"affine", [] { glTranslatef(1, 2, 3), glRotatef(40, 1, 2, 0), glScalef(2, 3, 4); }},
      {"general", [] { glLoadMatrixf(kGeneral); }},
  };
  for (auto &b : builds) {
    glLoadIdentity();
    b.build();
    GlMatrixStackEntry *e = gc->transform.modelviewStack.top;
    EXPECT_TRUE(e->inverseStale) << b.name;
    gc->procs.updateInverse(gc, e);
    EXPECT_FALSE(e->inverseStale);
    // inverseTranspose^T x matrix = identity
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        double s = 0;
        // inverseTranspose.m[4 * r + k] is row k, column r of the transpose, which is row r,
        // column k of the inverse. The sum is therefore element (r, c) of inverse x matrix.
        for (int k = 0; k < 4; k++) s += (double)e->inverseTranspose.m[4 * r + k] * e->matrix.m[4 * c + k];
        EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-5) << b.name << " " << r << "," << c;
      }
  }
}

// Inverting a matrix with no inverse must leave the destination's elements as they were, both for
// a scale-translate source and for a general one.
TEST_F(VertexFixture, SingularMatrixKeepsOldInverse) {
  GlMatrix src, dst;
  __glMakeIdentity(&src);
  src.m[5] = 0;  // y collapses
  src.type = MATRIX_SCALE_TRANSLATE;
  // 7 serves as a marker: any element written by the inversion would no longer equal it.
  for (int i = 0; i < 16; i++) dst.m[i] = 7.0f;
  dst.type = MATRIX_GENERAL;
  __glInvertMatrix(&dst, &src);
  // The type is taken over from the source even though the elements are kept.
  EXPECT_EQ(dst.type, MATRIX_SCALE_TRANSLATE);
  for (int i = 0; i < 16; i++) EXPECT_EQ(dst.m[i], 7.0f);
  src.type = MATRIX_GENERAL;
  __glInvertMatrix(&dst, &src);
  for (int i = 0; i < 16; i++) EXPECT_EQ(dst.m[i], 7.0f);
}

// A plane given in object space is converted with the modelview in force at the time of the call,
// and is kept in eye space.
TEST_F(VertexFixture, ClipPlaneStoredInEyeSpace) {
  glTranslatef(0, 0, -5);
  const GLdouble eq[4] = {0, 0, 1, 2};  // z > -2 in object space
  glClipPlane(GL_CLIP_PLANE0 + 5, eq);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  const GLfloat *p = gc->transform.eyeClipPlanes[5];
  // eye z = obj z - 5, so the plane is z_eye + 7 >= 0
  EXPECT_FLOAT_EQ(p[0], 0); EXPECT_FLOAT_EQ(p[1], 0); EXPECT_FLOAT_EQ(p[2], 1); EXPECT_FLOAT_EQ(p[3], 7);
  EXPECT_NE(gc->dirtyMask & DIRTY_GENERAL, 0u);
  // Planes 0 to 5 exist, so the neighbours on both sides of the range must be refused.
  glClipPlane(GL_CLIP_PLANE0 + 6, eq);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_ENUM);
  glClipPlane(GL_CLIP_PLANE0 - 1, eq);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_ENUM);
}

TEST_F(VertexFixture, ViewportClampsAndMapsWithBias) {
  // Sizes above 2048 are clamped without an error.
  glViewport(0, 0, 4000, 4000);
  EXPECT_EQ(gc->transform.viewport[2], 2048);
  EXPECT_EQ(gc->transform.viewport[3], 2048);
  glViewport(10, 20, 30, 40);
  // A negative width is an error, not a clamp, and the rectangle from the call before must survive
  // it.
  glViewport(0, 0, -1, 5);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_VALUE);
  const GLint *v = gc->transform.viewport;
  EXPECT_EQ(v[0], 10); EXPECT_EQ(v[1], 20); EXPECT_EQ(v[2], 30); EXPECT_EQ(v[3], 40);
  // A reference, so the checks after the second glViewport below read the updated mapping.
  const GlViewportXform &x = gc->transform.viewportXform;
  EXPECT_EQ(x.xScale, 15.0f);
  // The centre is the origin plus half the size, moved by the window bias of 6144 and a half
  // pixel: 10 + 15 + 6144 + 0.5 = 6169.5.
  EXPECT_EQ(x.xCenter, 10 + 6144 + 15 + 0.5f);
  EXPECT_EQ(x.yScale, 20.0f);
  EXPECT_EQ(x.yCenter, 20 + 6144 + 20 + 0.5f);

  // With y inverted the scale changes sign and the centre is measured from the top of the 64-pixel
  // drawable.
  gc->drawable.yInverted = GL_TRUE;
  glViewport(10, 20, 30, 40);
  EXPECT_EQ(x.yScale, -20.0f);
  // 1/2048 is one float step for values between 4096 and 8192, so each term here is exact and the
  // results can be compared with EXPECT_EQ.
  EXPECT_EQ(x.yCenter, (64.0f - 1.0f / 2048) - (20 + 20) + 6144 + 0.5f);
}

TEST_F(VertexFixture, DepthRangeClamps) {
  struct {
    // Inputs and their clamped values: -1 and 2 are limited to 0 and 1, and a NaN becomes 1.
    double n, f, wantN, wantF;
  } cases[] = {{-1, 2, 0, 1}, {NAN, 0.25, 1, 0.25}, {0.25, 0.75, 0.25, 0.75}};
  for (auto &c : cases) {
    glDepthRange(c.n, c.f);
    EXPECT_EQ(gc->transform.depthNear, c.wantN);
    EXPECT_EQ(gc->transform.depthFar, c.wantF);
    // Scale is half the difference and centre half the sum. The NaN case ends up as near 1, far
    // 0.25, giving -0.375 and 0.625, so a reversed range is kept and not sorted.
    EXPECT_FLOAT_EQ(gc->transform.viewportXform.zScale, (float)(0.5 * (c.wantF - c.wantN)));
    EXPECT_FLOAT_EQ(gc->transform.viewportXform.zCenter, (float)(0.5 * (c.wantF + c.wantN)));
    // Comparing with the full mask requires both bits; a test for nonzero would accept either one
    // alone.
    EXPECT_EQ(gc->dirtyMask & (DIRTY_GENERAL | DIRTY_DEPTH), (GLuint)(DIRTY_GENERAL | DIRTY_DEPTH));
  }
  // An inverted depth buffer flips the sign of the scale: 0.25 to 0.75 gives -0.25 instead of
  // 0.25, around the same centre 0.5.
  gc->buffers.depthBuffer.depthInverted = 1;
  glDepthRange(0.25, 0.75);
  EXPECT_FLOAT_EQ(gc->transform.viewportXform.zScale, -0.25f);
  EXPECT_FLOAT_EQ(gc->transform.viewportXform.zCenter, 0.5f);
}

TEST_F(VertexFixture, ScissorAndClipBox) {
  // Puts the scissor box into a known state, so that the identical call after the mask is cleared
  // really is a repeat.
  glScissor(0, 0, 0, 0);
  gc->dirtyMask = 0;
  glScissor(0, 0, 0, 0);
  EXPECT_EQ(gc->dirtyMask, 0u);  // same values: nothing happens
  glScissor(0, 0, -1, 4);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_VALUE);

  struct {
    bool scissor, inverted;
    GLint box[4];
    // The box cut to the 64 x 64 drawable. x from -5 to 15 becomes 0 to 15, and y from 10 to 110
    // becomes 10 to 64. A box wholly outside gives all zeros. With y inverted, rows 10 to 40
    // become 64 - 40 = 24 to 64 - 10 = 54.
    GLint want[4];  // unbiased x0, y0, x1, y1
  } cases[] = {
      {false, false, {1, 2, 3, 4}, {0, 0, 64, 64}},
      {true, false, {-5, 10, 20, 100}, {0, 10, 15, 64}},
      {true, false, {70, 0, 5, 5}, {0, 0, 0, 0}},
      {true, false, {-10, -10, 5, 5}, {0, 0, 0, 0}},
      {true, true, {0, 10, 20, 30}, {0, 24, 20, 54}},
  };
  for (auto &c : cases) {
    // These fields are written directly, so the glScissor call has to come after them for the clip
    // box to reflect them.
    gc->enables.enableFlags = c.scissor ? (GLuint)ENABLE_SCISSOR_TEST : 0u;
    gc->drawable.yInverted = c.inverted;
    glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
    EXPECT_NE(gc->dirtyMask & DIRTY_SCISSOR, 0u);
    // The stored clip box carries the same bias of 6144 as the viewport centre.
    for (int i = 0; i < 4; i++) EXPECT_EQ(gc->transform.clipBox[i], c.want[i] + 6144) << i;
  }
}

TEST(VertexNumerics, NormalizeFastRsqrtFloorLog2) {
  GLfloat out[3];
  // A vector of length 13, since 9 + 16 + 144 = 169.
  const GLfloat v[3] = {3, 4, 12};
  __glNormalize(out, v);
  // Two Newton steps from the bit-pattern estimate: about 5e-6 relative.
  EXPECT_NEAR(out[0], 3.0 / 13, 1e-5); EXPECT_NEAR(out[1], 4.0 / 13, 1e-5);
  EXPECT_NEAR(out[2], 12.0 / 13, 1e-5);
  // Special inputs: zero vectors, including a negative zero, and vectors with a NaN must give
  // zeros instead of spreading NaN or infinity. A vector already of unit length must come back bit
  // for bit, without the estimate's rounding.
  const GLfloat zero[3] = {0, -0.0f, 0}, nan3[3] = {NAN, 1, 1}, unit[3] = {0.6f, 0.8f, 0};
  __glNormalize(out, zero);
  EXPECT_TRUE(out[0] == 0 && out[1] == 0 && out[2] == 0);
  __glNormalize(out, nan3);
  EXPECT_TRUE(out[0] == 0 && out[1] == 0 && out[2] == 0);
  __glNormalize(out, unit);
  EXPECT_EQ(out[0], 0.6f); EXPECT_EQ(out[1], 0.8f);

  // Has to run before the first __glFastRsqrt, which reads this table.
  __glInitRsqrtTable();
  for (float x : {1.0f, 0.5f, 2.0f, 3.0f, 1e-6f, 12345.0f, 0.7f}) {
    // Multiplying by the true square root turns the check into a relative one, so 2e-4 means the
    // same for 1e-6, whose result is 1000, as for 12345, whose result is about 0.009.
    EXPECT_NEAR(__glFastRsqrt(x) * std::sqrt(x), 1.0, 2e-4) << x;
  }
  // 1.0 reads table entry 64 (0xFF), an estimate of 0.998; one Newton step lands close to 1.
  EXPECT_NEAR(__glFastRsqrt(1.0f), 1.0f, 1e-5);

  struct {
    GLuint n;
    GLint want;
  } logs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {0x7FFFFFFF, 30}};
  // Zero has no logarithm and is defined to give 0. The pairs 2 and 3, 1024 and 1025 show rounding
  // down on and just above a power of two.
  for (auto &l : logs) EXPECT_EQ(__glFloorLog2(l.n), l.want) << l.n;
}

// The cull-vertex position follows the modelview into object space: a point through the inverse,
// a direction through the transpose; a position given in object space is taken as it is.
TEST_F(VertexFixture, CullPositionInObjectSpace) {
  GlTransformState *t = &gc->transform;
  glTranslatef(1, 2, 3);
  glScalef(2, 2, 2);
  GlMatrixStackEntry *mv = t->modelviewStack.top;
  const GLfloat point[4] = {1, 1, 1, 1};
  std::memcpy(t->cullEyePosition, point, sizeof point);
  // A marker that reveals whether computeCullPosition writes anything.
  t->cullPosition[0] = 99;
  gc->procs.computeCullPosition(gc, mv);
  EXPECT_EQ(t->cullPosition[0], 99.0f);  // the inverse is stale: left for updateInverse
  // Refreshing the inverse also recomputes the cull position. The point maps back as (p -
  // translation) / 2: (1 - 1)/2 = 0, (1 - 2)/2 = -0.5, (1 - 3)/2 = -1.
  gc->procs.updateInverse(gc, mv);
  const GLfloat wantPoint[4] = {0, -0.5f, -1, 1};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(t->cullPosition[i], wantPoint[i], 1e-6) << i;

  // w = -0 must be treated as zero and so select the direction path. The transpose scales z by 2,
  // and w must stay 0: the translation of 3 along z must not leak into it.
  const GLfloat direction[4] = {0, 0, 1, -0.0f};
  std::memcpy(t->cullEyePosition, direction, sizeof direction);
  gc->procs.computeCullPosition(gc, mv);
  const GLfloat wantDirection[4] = {0, 0, 2, 0};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(t->cullPosition[i], wantDirection[i], 1e-6) << i;

  const GLfloat object[4] = {5, 6, 7, 8};
  std::memcpy(t->cullObjectPosition, object, sizeof object);
  // From here on the object-space position takes precedence over the eye position still stored.
  t->cullObjectPositionSet = 1;
  glPopMatrix();  // underflow: nothing recomputed
  // Discards the underflow error raised on purpose by the pop.
  TakeError();
  // A successful modelview change triggers the recomputation. The values are compared exactly
  // because they are copied, w = 8 included, and not transformed.
  glLoadIdentity();
  for (int i = 0; i < 4; i++) EXPECT_EQ(t->cullPosition[i], object[i]);
}
