/*
 * Checks how a vertex is taken in: clip codes and projection to the window, the choice of
 * clip-check and tail procedures from state, the completion of eye coordinates, colours, texture
 * coordinates and normals, and the routing of the glVertex forms. The tests either call an
 * internal procedure on a zeroed GlVertex or enter vertices through the GL calls and read the
 * record in vertexBuffer and the recorded render calls. Several of them write context fields
 * directly, so they must run Validate or the picker themselves before the procedures reflect the
 * change.
 */
#include <functional>

#include "vertex_fixture.h"

// Reference clip codes from the plane tests c < -w and c > w.
static GLuint RefCodes(const GLfloat c[4]) {
  // Widening a GLfloat to double is exact, so the reference adds no rounding of its own. With a
  // negative w both tests can hold for one coordinate: at w = -1, 0.1 is below 1 and also above
  // -1.
  double w = c[3];
  GLuint codes = 0;
  const GLuint low[3] = {CLIP_LEFT, CLIP_BOTTOM, CLIP_NEAR}, high[3] = {CLIP_RIGHT, CLIP_TOP, CLIP_FAR};
  for (int i = 0; i < 3; i++) {
    if (c[i] < -w) codes |= low[i];
    if (c[i] > w) codes |= high[i];
  }
  return codes;
}

TEST_F(VertexFixture, ClipCodesAndWindowCoordinatesMatchReference) {
  glViewport(4, 8, 32, 16);
  glDepthRange(0.25, 0.75);
  const GLfloat cases[][4] = {
      {0, 0, 0, 1},           {0.5f, -0.25f, 0.75f, 1}, {1, -1, 1, 1},          // on the planes
      {1.0001f, 0, 0, 1},     {0, -1.0001f, 0, 1},      {0, 0, 2, 1},
      {-3, 3, -3, 2},         {1, 2, 3, 4},             {-0.0f, 0.0f, -0.0f, 1},
      {0.1f, -0.2f, 0.3f, -1},  // w < 0, every coordinate smaller: all six codes
      {2, -2, 0.5f, -1},        {1, -1, 0, -1},         {0.5f, 0, 0, 0},  // w = 0
  };
  const GlViewportXform &vx = gc->transform.viewportXform;
  for (const auto &c : cases) {
    GlVertex v{};
    std::memcpy(v.clip, c, sizeof v.clip);
    v.flags = VTX_SIZE_4;
    GLuint codes = __glClipCheckProject(gc, &v);
    EXPECT_EQ(codes, RefCodes(c)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    // The flag is expected for clipped vertices too, so it alone does not tell that window holds a
    // position.
    EXPECT_NE(v.flags & VTX_PROJECTED, 0u);
    if (codes) {
      EXPECT_EQ(v.window[0], 0.0f);  // untouched for a clipped vertex
      continue;
    }
    // w is not zero here: the only case with w = 0 has x = 0.5 > 0, gets CLIP_RIGHT and has
    // already left through the continue.
    EXPECT_EQ(v.invW, 1.0f / c[3]);
    double w = c[3];
    EXPECT_NEAR(v.window[0], c[0] / w * vx.xScale + vx.xCenter, 1e-3);
    EXPECT_NEAR(v.window[1], c[1] / w * vx.yScale + vx.yCenter, 1e-3);
    EXPECT_NEAR(v.window[2], c[2] / w * vx.zScale + vx.zCenter, 1e-6);
  }
  GlVertex all{};
  const GLfloat small[4] = {0.1f, -0.2f, 0.3f, -1};
  std::memcpy(all.clip, small, sizeof small);
  EXPECT_EQ(__glClipCheckProject(gc, &all), (GLuint)CLIP_FRUSTUM);
}

// The window bias and the half-pixel offset: the viewport's corner maps to bias + 0.5.
TEST_F(VertexFixture, VertexThroughProjectionLandsInBiasedWindow) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // With near 1 and far 3 the clip coordinates are x, y, -2z - 3 and w = -z. The first vertex
  // gives (-2, -2, 1, 2), hence invW 0.5, x/w = -1 and depth (0.5 + 1) / 2 = 0.75.
  glFrustum(-1, 1, -1, 1, 1, 3);
  glMatrixMode(GL_MODELVIEW);
  glBegin(GL_POINTS);
  glVertex3f(-2, -2, -2);  // on the left and bottom planes at z = -2
  // Points reuse the first record, so v also shows the second vertex after the next glVertex3f.
  GlVertex *v = &gc->vertices.vertexBuffer[0];
  EXPECT_EQ(v->flags, (GLuint)VTX_SIZE_3);
  EXPECT_EQ(v->invW, 0.5f);
  EXPECT_EQ(v->window[0], 6144.5f);
  EXPECT_EQ(v->window[1], 6144.5f);
  EXPECT_FLOAT_EQ(v->window[2], 0.75f);
  glVertex3f(0.5f, 0.5f, 1);  // behind the eye: w = -1, |x|, |y| < |w|, z = -5
  // CLIP_FAR is absent because z = -5 is not greater than w = -1, while -5 < 1 sets CLIP_NEAR.
  EXPECT_EQ(v->flags, (GLuint)(VTX_SIZE_3 | CLIP_LEFT | CLIP_RIGHT | CLIP_BOTTOM | CLIP_TOP | CLIP_NEAR));
  glEnd();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "point");
  // An id is the entered x times 100, so x = -2 is -200. The second vertex was clipped and draws
  // nothing.
  EXPECT_EQ(calls[0].ids, std::vector<int>{-200});
}

TEST_F(VertexFixture, TwoDimensionalPathUnderOrtho) {
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 64, 0, 64, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  // Read straight after the matrix calls, with no Validate or glBegin between: the check must
  // already be chosen when the matrix call returns.
  EXPECT_EQ(gc->procs.clipCheck2, __glClipCheckProject2D);
  EXPECT_EQ(gc->procs.clipCheck3, __glClipCheckProject);
  glBegin(GL_POINTS);
  glVertex2f(10, 20);
  glEnd();
  ASSERT_EQ(calls.size(), 1u);
  GlVertex *v = &gc->vertices.vertexBuffer[0];
  EXPECT_EQ(v->invW, 1.0f);
  // Exact comparison works because the steps are exact in binary: 10 / 32 - 1 = -0.6875, and
  // (-0.6875 + 1) * 32 = 10.
  EXPECT_EQ(v->window[0], 10.0f + 6144.5f);
  EXPECT_EQ(v->window[1], 20.0f + 6144.5f);
  EXPECT_EQ(v->flags, (GLuint)VTX_SIZE_2);

  // x and y still clip; the 2D check compares in floating point.
  GlVertex out{};
  const GLfloat c[4] = {1.5f, -1.5f, 0, 1};
  std::memcpy(out.clip, c, sizeof c);
  EXPECT_EQ(__glClipCheckProject2D(gc, &out), (GLuint)(CLIP_RIGHT | CLIP_BOTTOM));

  // A z translation outside [-1, 1] could clip: back to the general check.
  glTranslatef(0, 0, 2);
  // A two-coordinate vertex has z = 0, which now becomes eye z = 2 and clip z = -2, below -w = -1.
  EXPECT_EQ(gc->procs.clipCheck2, __glClipCheckProject);
  // A general combined matrix never takes the 2D check.
  glLoadIdentity();
  EXPECT_EQ(gc->procs.clipCheck2, __glClipCheckProject2D);
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 3);
  EXPECT_EQ(gc->procs.clipCheck2, __glClipCheckProject);
}

static const GLfloat *kIdentityGeneral() {
  static const GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return m;
}

static int calcColorCalls, calcTextureCalls;
// Writes the face into frontColor[3] whichever face is asked for, so the value left behind tells
// which face was computed last.
static void CountCalcColor(GlContext *, GLint face, GlVertex *v) {
  calcColorCalls++;
  v->frontColor[3] = (GLfloat)face;
}
static void CountCalcTexture(GlContext *, GlVertex *) { calcTextureCalls++; }

TEST_F(VertexFixture, UserPlanesSwitchEverySizeAndUseEyeCoordinates) {
  const GLdouble eq[4] = {1, 0, 0, 0};  // keep x >= 0 in eye space
  // The plane is set before the translation because glClipPlane takes it through the modelview
  // current at the call. Set afterwards, it would keep eye x >= -1, and the vertex at eye x = -0.5
  // would be drawn.
  glClipPlane(GL_CLIP_PLANE0 + 2, eq);
  glTranslatef(-1, 0, 0);
  // The enable bit is written directly, so the user-plane checks are installed only by the
  // Validate below. Bit 2 belongs to GL_CLIP_PLANE0 + 2.
  gc->enables.clipPlaneEnables = 1u << 2;
  gc->vertices.vertexNeeds = gc->vertices.frontNeeds = gc->vertices.backNeeds = VTX_EYE;
  Validate(gc);
  EXPECT_EQ(gc->procs.clipCheck2, __glClipCheckUser2);
  EXPECT_EQ(gc->procs.clipCheck3, __glClipCheckUser3);
  EXPECT_EQ(gc->procs.clipCheck4, __glClipCheckUser);

  glBegin(GL_POINTS);
  glVertex2f(1, 0);          // eye x = 0: exactly on the plane, inside
  glVertex3f(0.5f, 0, 0);    // eye x = -0.5: outside plane 2
  glVertex4f(2, 0, 0, 2);    // eye x = 0 (w = 2): inside
  glEnd();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ids, std::vector<int>{100});
  EXPECT_EQ(calls[1].ids, std::vector<int>{200});
  // The eye coordinates the check computed are not kept as completed.
  EXPECT_EQ(gc->vertices.vertexBuffer[0].flags & VTX_EYE, 0u);
}

TEST_F(VertexFixture, VertexTailsFollowState) {
  struct {
    const char *name;
    GLuint enables;
    // Bit mask of the enabled texture units: 1 is unit 0 alone, 3 is units 0 and 1.
    GLuint units;
    bool rgba;
    GLenum renderMode;
    bool sphere;
    GlVertexProc want;
  } cases[] = {
      {"rgba", 0, 0, true, GL_RENDER, false, __glVertexTailC},
      {"index", 0, 0, false, GL_RENDER, false, __glVertexTailI},
      {"lit", ENABLE_LIGHTING, 0, true, GL_RENDER, false, __glVertexTailN},
      {"textured", 0, 1, true, GL_RENDER, false, __glVertexTailCT},
      {"lit textured index", ENABLE_LIGHTING, 1, false, GL_RENDER, false, __glVertexTailNT},
      {"two units", 0, 3, true, GL_RENDER, false, __glVertexTailCT2},
      {"two units, index", 0, 3, false, GL_RENDER, false, __glVertexTailIT2},
      {"sphere map", 0, 1, true, GL_RENDER, true, __glVertexTailNCT},
      {"sphere map lit", ENABLE_LIGHTING, 1, true, GL_RENDER, true, __glVertexTailNT},
      {"feedback rgba", 0, 0, true, GL_FEEDBACK, false, __glVertexTailNCT},
      {"feedback index", ENABLE_LIGHTING, 3, false, GL_FEEDBACK, false, __glVertexTailNIT},
  };
  for (auto &c : cases) {
    // Each row writes every input listed in the table, so nothing carries over from the row
    // before. The sphere-map mode is set in all rows but counts only where the S enable bit is on.
    gc->enables.enableFlags = c.enables;
    gc->picked.enabledUnits = c.units;
    gc->span.rasterMode = c.rgba ? (GLuint)MODE_RGBA : 0u;
    gc->renderMode = c.renderMode;
    gc->enables.unitEnables[0] = c.sphere ? (GLuint)UNIT_TEXGEN_S : 0u;
    gc->texture.units[0].texGen[0].mode = GL_SPHERE_MAP;
    __glPickVertexProcs(gc);
    EXPECT_EQ(gc->procs.vertexTail, c.want) << c.name;
  }
}

TEST_F(VertexFixture, TailCopiesOnlyWhatStateNeeds) {
  const GLfloat scaled[4] = {10, 20, 30, 40};
  std::memcpy(gc->current.scaledColor, scaled, sizeof scaled);
  glNormal3f(0, 1, 0);
  glTexCoord2f(5, 6);
  GlVertex *v = &gc->vertices.vertexBuffer[0];
  // Markers in the record the point will use. The current normal and texture coordinates differ
  // from them, so a needless copy would show as 0 instead of 77 and 5 instead of 88.
  v->normal[0] = 77;
  v->texture[0][0] = 88;
  glBegin(GL_POINTS);
  glVertex2f(0, 0);
  glEnd();
  for (int i = 0; i < 4; i++) EXPECT_EQ(v->frontColor[i], scaled[i]);
  EXPECT_EQ(v->normal[0], 77.0f);  // whatever an earlier vertex left
  EXPECT_EQ(v->texture[0][0], 88.0f);
}

TEST_F(VertexFixture, CompletionComputesMissingBitsOnce) {
  gc->procs.calcColor = CountCalcColor;
  gc->procs.calcTexture = CountCalcTexture;
  gc->vertices.frontNeeds = VTX_FRONT_COLOR;
  Validate(gc);
  glTranslatef(1, 2, 3);
  GlVertex v{};
  // z = 7 and w = 9 are leftovers that a two-coordinate vertex must not use. Replaced by 0 and 1,
  // they give eye z = 0 + 3 = 3; used as they stand, they would give 7 + 9 * 3 = 34.
  v.obj[0] = 1, v.obj[1] = 1, v.obj[2] = 7, v.obj[3] = 9;
  v.flags = VTX_SIZE_2;
  calcColorCalls = calcTextureCalls = 0;
  const GLuint need = VTX_EYE | VTX_FRONT_COLOR | VTX_BACK_COLOR | VTX_TEXTURE;
  __glCompleteNeeds(gc, &v, need);
  // The second call finds the needed bits set in flags and must compute nothing, which the counts
  // below confirm.
  __glCompleteNeeds(gc, &v, need);
  EXPECT_EQ(calcColorCalls, 2);  // front and back, once each
  EXPECT_EQ(calcTextureCalls, 1);
  EXPECT_EQ(v.flags & need, need);
  EXPECT_EQ(v.eye[0], 2.0f); EXPECT_EQ(v.eye[1], 3.0f); EXPECT_EQ(v.eye[2], 3.0f);
  EXPECT_EQ(v.eye[3], 1.0f);
  EXPECT_EQ(v.obj[2], 0.0f); EXPECT_EQ(v.obj[3], 1.0f);  // filled for the two-coordinate vertex
  EXPECT_EQ(v.frontColor[3], 1.0f);                       // the back colour was computed last
}

TEST_F(VertexFixture, EyeNormalCompletion) {
  gc->vertices.frontNeeds = VTX_EYE_NORMAL;
  Validate(gc);
  struct {
    const char *name;
    std::function<void()> build;
    bool normalize;
    int size;
    GLfloat obj[4];
    GLfloat normal[3];
    // Normals go through the inverse transpose: scale (2, 4, 1) turns (1, 1, 0) into (0.5, 0.25,
    // 0). In the normalized row (0, 3, 4) becomes (0, 1.5, 2), of length 2.5, hence (0, 0.6, 0.8).
    // The last row's fourth component is minus the dot product of normal and object point, -3;
    // with w = 0 it is 0.
    GLfloat want[4];
  } cases[] = {
      {"scale", [] { glScalef(2, 4, 1); }, false, 3, {0, 0, 0, 1}, {1, 1, 0}, {0.5f, 0.25f, 0, 1}},
      {"scale normalized", [] { glScalef(2, 2, 2); }, true, 3, {0, 0, 0, 1}, {0, 3, 4}, {0, 0.6f, 0.8f, 0}},
      {"general, size 4, w 0", [] { glLoadMatrixf(kIdentityGeneral()); }, false, 4,
       {1, 1, 1, 0}, {0, 0, 1}, {0, 0, 1, 0}},
      {"general, size 3", [] { glLoadMatrixf(kIdentityGeneral()); }, false, 3,
       {1, 2, 3, 1}, {0, 0, 1}, {0, 0, 1, -3}},
  };
  for (auto &c : cases) {
    glLoadIdentity();
    c.build();
    // Set after the matrix calls and the only Validate, so the row relies on completion reading
    // the flag at the time it runs.
    gc->enables.enableFlags = c.normalize ? (GLuint)ENABLE_NORMALIZE : 0u;
    GlVertex v{};
    std::memcpy(v.obj, c.obj, sizeof v.obj);
    std::memcpy(v.normal, c.normal, 3 * sizeof(GLfloat));
    v.flags = c.size == 3 ? VTX_SIZE_3 : VTX_SIZE_4;
    __glCompleteNeeds(gc, &v, VTX_EYE_NORMAL);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(v.normal[i], c.want[i], 1e-5) << c.name << " " << i;
  }
}

TEST_F(VertexFixture, VertexOutsideBeginIsTransformedAndDropped) {
  glTranslatef(0.25f, 0, 0);
  // Outside glBegin the vertex is still written to the record vertexNext points at, but the
  // pointer must not advance.
  GlVertex *next = gc->vertices.vertexNext;
  glVertex3f(0.25f, 0.5f, 0);
  EXPECT_EQ(gc->vertices.vertexNext, next);
  EXPECT_EQ(next->clip[0], 0.5f);
  EXPECT_EQ(next->flags, (GLuint)VTX_SIZE_3);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

// Every glVertex form converts and goes through the executing table's fv slot.
static int fvCalls;
static GLfloat fvSeen[4];
static int fvSize;
// The recorders copy just the 2, 3 or 4 floats their slot promises, since the caller's array may
// end there. APIENTRY must stay: the table calls them through a cast pointer, and on 32-bit
// Windows a different calling convention would unbalance the stack.
static void APIENTRY Record2(const GLfloat *v) { fvCalls++, fvSize = 2, std::memcpy(fvSeen, v, 8); }
static void APIENTRY Record3(const GLfloat *v) { fvCalls++, fvSize = 3, std::memcpy(fvSeen, v, 12); }
static void APIENTRY Record4(const GLfloat *v) { fvCalls++, fvSize = 4, std::memcpy(fvSeen, v, 16); }

TEST_F(VertexFixture, VertexFormsCallThroughExecutingTable) {
  gc->dispatch.slots[GL_SLOT_Vertex2fv] = (GlDispatchProc)Record2;
  gc->dispatch.slots[GL_SLOT_Vertex3fv] = (GlDispatchProc)Record3;
  gc->dispatch.slots[GL_SLOT_Vertex4fv] = (GlDispatchProc)Record4;
  // 1e-50 is below the smallest float, so its conversion gives 0.
  const GLdouble d4[4] = {1.5, -2.5, 1e-50, 4};
  // 2147483647 needs 31 bits and a float holds 24, so it rounds up to 2147483648.
  const GLint i4[4] = {-7, 8, 2147483647, 1};
  const GLshort s4[4] = {-32768, 32767, 3, 4};
  struct {
    std::function<void()> call;
    int size;
    GLfloat want[4];
  } cases[] = {
      {[] { glVertex2f(1, 2); }, 2, {1, 2}},
      {[&] { glVertex2dv(d4); }, 2, {1.5f, -2.5f}},
      {[] { glVertex3d(0.1, 0.2, 0.3); }, 3, {(GLfloat)0.1, (GLfloat)0.2, (GLfloat)0.3}},
      {[&] { glVertex3iv(i4); }, 3, {-7, 8, 2147483648.0f}},
      {[] { glVertex4s(-1, 2, -3, 4); }, 4, {-1, 2, -3, 4}},
      {[&] { glVertex4sv(s4); }, 4, {-32768, 32767, 3, 4}},
      {[&] { glVertex4dv(d4); }, 4, {1.5f, -2.5f, 0.0f, 4}},
      {[] { glVertex4i(1, 2, 3, 4); }, 4, {1, 2, 3, 4}},
  };
  for (auto &c : cases) {
    fvCalls = 0;
    c.call();
    EXPECT_EQ(fvCalls, 1);
    EXPECT_EQ(fvSize, c.size);
    // Stops at the row's size because fvSeen keeps older values beyond it.
    for (int i = 0; i < c.size; i++) EXPECT_EQ(fvSeen[i], c.want[i]) << i;
  }
}
