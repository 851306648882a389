// glTexParameter, glTexEnv and glTexGen: what each form stores, read back through the queries,
// and the error cases, which leave every texture state word, the changed flag and the dirty bits
// as they were.
#include <limits.h>
#include <math.h>

#include <functional>
#include <vector>

#include "texture_fixture.h"

using namespace texturetest;

namespace {

// One row of the round-trip table. The loop runs set, then get, and compares the two vectors
// component by component, so want must hold as many values as the reader in get was built to
// return. A tolerance of 0 asks for the exact float.
struct RoundTrip {
  const char *what;
  std::function<void()> set;
  std::function<void(std::vector<GLfloat> &)> get;  // fills the values read back
  std::vector<GLfloat> want;
  GLfloat tolerance;
};

// Builds a reader to be called later, so it captures its arguments by value. The buffer has room
// for four values because the border colour query writes that many; n, at most 4, says how many
// are kept. ints picks the integer query, whose enum results are small enough to convert to float
// exactly.
std::function<void(std::vector<GLfloat> &)> texParam(GLenum pname, int n, bool ints) {
  return [=](std::vector<GLfloat> &out) {
    GLfloat v[4] = {};
    if (ints) {
      GLint iv[4] = {};
      glGetTexParameteriv(GL_TEXTURE_2D, pname, iv);
      for (int k = 0; k < 4; k++) v[k] = (GLfloat)iv[k];
    } else {
      glGetTexParameterfv(GL_TEXTURE_2D, pname, v);
    }
    out.assign(v, v + n);
  };
}

// Works as texParam does, for the environment. With n = 3 for GL_TEXTURE_ENV_COLOR the query still
// writes four components, and alpha is dropped without being compared.
std::function<void(std::vector<GLfloat> &)> texEnv(GLenum pname, int n) {
  return [=](std::vector<GLfloat> &out) {
    GLfloat v[4] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, pname, v);
    out.assign(v, v + n);
  };
}

// The query answers for the active texture unit, so a case that switches units has to switch back
// in its set step before this reader runs.
std::function<void(std::vector<GLfloat> &)> texGen(GLenum coord, GLenum pname, int n) {
  return [=](std::vector<GLfloat> &out) {
    GLfloat v[4] = {};
    glGetTexGenfv(coord, pname, v);
    out.assign(v, v + n);
  };
}

// The cases share one context and one texture with no reset between them, so a later row
// overwrites what an earlier one stored, and the checks after the loop see the sum of all the
// rows.
TEST_F(TextureContext, SettersStoreWhatTheQueriesReadBack) {
  glBindTexture(GL_TEXTURE_2D, 5);
  // A signed integer c becomes (2c + 1) / (2^32 - 1) and is then clamped to [0, 1]. INT_MAX gives
  // 1, 0 gives 2.3283064e-10 rather than 0, and INT_MIN and -1 are negative and end at 0. The
  // row's tolerance of 1e-14 is small enough to tell the second value from zero.
  const GLint intBorder[4] = {INT_MAX, 0, INT_MIN, -1};
  const GLfloat border[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  const GLfloat envColor[4] = {0.5f, 0.25f, 1.0f, 2.0f};
  const GLfloat plane[4] = {1, 2, 3, 4};
  const GLdouble eyePlane[4] = {0, 0, 1, 0};
  // Float arguments for enum parameters are truncated: 9729.9 is stored as 9729, which is
  // GL_LINEAR. The integer priority INT_MAX / 2 goes through the same mapping as the integer
  // border and comes out near 0.5, not clamped to 1.
  const RoundTrip cases[] = {
      {"wrap s", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); },
       texParam(GL_TEXTURE_WRAP_S, 1, true), {(GLfloat)GL_CLAMP}, 0},
      {"wrap t as float", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP); },
       texParam(GL_TEXTURE_WRAP_T, 1, false), {(GLfloat)GL_CLAMP}, 0},
      {"min filter", [] {
         const GLint f = GL_LINEAR_MIPMAP_NEAREST;
         glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &f);
       },
       texParam(GL_TEXTURE_MIN_FILTER, 1, true), {(GLfloat)GL_LINEAR_MIPMAP_NEAREST}, 0},
      {"mag filter truncated", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, 9729.9f); },
       texParam(GL_TEXTURE_MAG_FILTER, 1, true), {(GLfloat)GL_LINEAR}, 0},
      {"mag filter nearest", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); },
       texParam(GL_TEXTURE_MAG_FILTER, 1, true), {(GLfloat)GL_NEAREST}, 0},
      {"border clamped", [&] { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border); },
       texParam(GL_TEXTURE_BORDER_COLOR, 4, false), {1, 0, 0.5f, 1}, 0},
      {"integer border", [&] { glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, intBorder); },
       texParam(GL_TEXTURE_BORDER_COLOR, 4, false), {1, 2.3283064e-10f, 0, 0}, 1e-14f},
      {"priority", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 1.5f); },
       texParam(GL_TEXTURE_PRIORITY, 1, false), {1}, 0},
      {"integer priority", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, INT_MAX / 2); },
       texParam(GL_TEXTURE_PRIORITY, 1, false), {0.5f}, 1e-6f},
      {"env add from the integer form", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); },
       texEnv(GL_TEXTURE_ENV_MODE, 1), {(GLfloat)GL_ADD}, 0},
      {"env decal", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)GL_DECAL); },
       texEnv(GL_TEXTURE_ENV_MODE, 1), {(GLfloat)GL_DECAL}, 0},
      {"env colour clamped", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor); },
       texEnv(GL_TEXTURE_ENV_COLOR, 3), {0.5f, 0.25f, 1}, 1e-6f},
      {"gen mode", [] { glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); },
       texGen(GL_T, GL_TEXTURE_GEN_MODE, 1), {(GLfloat)GL_SPHERE_MAP}, 0},
      {"gen mode as double", [] { glTexGend(GL_Q, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); },
       texGen(GL_Q, GL_TEXTURE_GEN_MODE, 1), {(GLfloat)GL_OBJECT_LINEAR}, 0},
      {"object plane", [&] { glTexGenfv(GL_R, GL_OBJECT_PLANE, plane); },
       texGen(GL_R, GL_OBJECT_PLANE, 4), {1, 2, 3, 4}, 0},
      {"eye plane through the inverse modelview",
       [&] {
         glMatrixMode(GL_MODELVIEW);
         glLoadIdentity();
         // The plane is multiplied by the inverse of the modelview current at the glTexGen call.
         // The inverse of this translation moves z by +2, so (0, 0, 1, 0) is stored as (0, 0, 1,
         // 2).
         glTranslatef(0, 0, -2);
         glTexGendv(GL_S, GL_EYE_PLANE, eyePlane);
         // Resetting the matrix before the read shows that the plane was transformed when it was
         // set and not when it is queried.
         glLoadIdentity();
       },
       texGen(GL_S, GL_EYE_PLANE, 4), {0, 0, 1, 2}, 1e-6f},
      {"generation of unit 0 with unit 1 active",
       [&] {
         // Unit 1 is active for the call, yet the mode is expected in unit 0's record.
         // GL_OBJECT_LINEAR differs from the initial GL_EYE_LINEAR, so it shows which unit was
         // written.
         selectUnit(1);
         glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
         selectUnit(0);
       },
       texGen(GL_S, GL_TEXTURE_GEN_MODE, 1), {(GLfloat)GL_OBJECT_LINEAR}, 0},
  };
  for (const RoundTrip &c : cases) {
    c.set();
    // Errors are checked once after the setter and again after the query, so a failure tells which
    // of the two raised it.
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR) << c.what;
    std::vector<GLfloat> got;
    c.get(got);
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR) << c.what;
    // An assertion that stops the test, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t k = 0; k < got.size(); k++) EXPECT_NEAR(got[k], c.want[k], c.tolerance) << c.what << " [" << k << "]";
  }
  EXPECT_EQ(gc->texture.units[1].texGen[0].mode, (GLenum)GL_EYE_LINEAR) << "unit 1's own records stay";
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  // The priority query last returned about 0.5, while the object's own field still holds 1. The
  // new value is kept elsewhere as long as the texture is bound.
  EXPECT_EQ(tex->priority, 1.0f) << "the object takes the priority at unbind";
  // The colour is held multiplied by the buffer's scale, and the query gave 0.5 back, so it undoes
  // the scaling. That is why the row for this colour allows a small tolerance.
  EXPECT_EQ(gc->texture.units[0].env[0].color[0], 0.5f * gc->buffers.frontBuffer.redScale) << "buffer units";
}

TEST_F(TextureContext, ParameterAndLevelQueriesAnswerFromTheObjects) {
  glBindTexture(GL_TEXTURE_2D, 5);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  GLint v = -1;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, &v);
  EXPECT_EQ(v, GL_FALSE);
  // Residence follows this field: setting it by hand, with no image loaded, is enough to turn the
  // answer to GL_TRUE.
  tex->imageStored = 1;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, &v);
  EXPECT_EQ(v, GL_TRUE);
  glGetTexParameteriv(GL_PROXY_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_ENUM);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
  EXPECT_EQ(v, 5);

  fakeImage(tex, 2, 4, GL_RGB, GL_RGB5);
  tex->levels[2]->border = 1;
  // 6 is not the green width that GL_RGB5 suggests, so the query has to read the level's field and
  // cannot pass by deriving the size from the format.
  tex->levels[2]->greenSize = 6;
  // A want of -1 goes with an error and means that the output was not written. Level 0 has no
  // image here and still answers, with 1 as its internal format.
  struct Case {
    GLenum target;
    GLint level;
    GLenum pname;
    GLint want;
    GLenum error;
  } cases[] = {
      {GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, 4, GL_NO_ERROR},
      {GL_TEXTURE_2D, 2, GL_TEXTURE_INTERNAL_FORMAT, GL_RGB5, GL_NO_ERROR},
      {GL_TEXTURE_2D, 2, GL_TEXTURE_BORDER, 1, GL_NO_ERROR},
      {GL_TEXTURE_2D, 2, GL_TEXTURE_GREEN_SIZE, 6, GL_NO_ERROR},
      {GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, 1, GL_NO_ERROR},
      {GL_PROXY_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, 0, GL_NO_ERROR},
      {GL_TEXTURE_2D, 11, GL_TEXTURE_WIDTH, -1, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, -1, GL_INVALID_VALUE},
      {GL_TEXTURE_ENV, 0, GL_TEXTURE_WIDTH, -1, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 0, GL_TEXTURE_WRAP_S, -1, GL_INVALID_ENUM},
  };
  for (const Case &c : cases) {
    // Set afresh for each case, so that a value left from the previous query cannot pass for an
    // answer.
    GLint got = -1;
    glGetTexLevelParameteriv(c.target, c.level, c.pname, &got);
    EXPECT_EQ(error(), c.error) << std::hex << c.target << " " << c.pname << " level " << std::dec << c.level;
    EXPECT_EQ(got, c.want) << std::hex << c.target << " " << c.pname << " level " << std::dec << c.level;
  }
}

// Every texture state word of unit 0 and 1 and of the bound object.
struct Snapshot {
  // Must be exactly as large as what take writes, since the comparison covers the whole array and
  // the array starts uninitialised. The 2 counts one environment per unit, so it is tied to
  // TEXTURE_UNITS.
  GLubyte words[sizeof(TextureUnitState) * TEXTURE_UNITS + 2 * sizeof(TextureEnvironment) + 8 * 4];
  GLubyte changed;
  GLuint dirty;
  GLuint beginMode;
  void take(GlContext *gc, TextureObject *tex) {
    GLubyte *p = words;
    for (TextureUnitState &u : gc->texture.units) {
      memcpy(p, &u, sizeof u);
      p += sizeof u;
      // The environment is copied in addition to the unit's own bytes, so that a change to its
      // contents is seen as well.
      memcpy(p, u.env, sizeof *u.env);
      p += sizeof *u.env;
    }
    // Copies 32 bytes starting at wrapS, which ties the snapshot to the layout of TextureObject:
    // moving or inserting fields there changes what is compared.
    memcpy(p, &tex->wrapS, 8 * 4);
    changed = tex->changed;
    dirty = gc->dirtyMask;
    beginMode = gc->beginMode;
  }
  // Compares bytes, not values, so even a float going from 0 to -0 counts as a change.
  bool operator==(const Snapshot &o) const {
    return !memcmp(words, o.words, sizeof words) && changed == o.changed && dirty == o.dirty &&
           beginMode == o.beginMode;
  }
};

TEST_F(TextureContext, ErrorsLeaveTheStateAsItWas) {
  glBindTexture(GL_TEXTURE_2D, 5);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  // Each array starts with an enum that is valid for another parameter: GL_CLAMP is no
  // minification filter, and GL_LINEAR is neither a wrap nor an environment mode. The rows that
  // use them for a bad pname, target or coordinate fail before the value matters.
  const GLfloat f4[4] = {(GLfloat)GL_CLAMP, 0, 0, 0};
  const GLint i4[4] = {GL_LINEAR, 0, 0, 0};
  struct Case {
    const char *what;
    std::function<void()> call;
    GLenum error;
    // Puts the context inside glBegin for the call. Normally that gives GL_INVALID_OPERATION, but
    // the scalar border colour row still expects GL_INVALID_ENUM, which fixes the order of the two
    // checks.
    bool insideBegin;
  } cases[] = {
      {"border through the scalar form", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0); },
       GL_INVALID_ENUM, false},
      {"scalar pname checked before glBegin", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0); },
       GL_INVALID_ENUM, true},
      {"parameter inside glBegin", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); },
       GL_INVALID_OPERATION, true},
      {"proxy target", [] { glTexParameteri(GL_PROXY_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); },
       GL_INVALID_ENUM, false},
      {"wrap value", [&] { glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, i4); }, GL_INVALID_ENUM, false},
      {"mag filter value", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR); },
       GL_INVALID_ENUM, false},
      {"min filter value", [&] { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f4); }, GL_INVALID_ENUM,
       false},
      {"parameter pname", [&] { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, f4); }, GL_INVALID_ENUM, false},
      {"env add from the float form", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)GL_ADD); },
       GL_INVALID_ENUM, false},
      {"env colour through the scalar form", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0); },
       GL_INVALID_ENUM, false},
      {"second environment", [] { glTexEnvi(GL_TEXTURE_ENV + 1, GL_TEXTURE_ENV_MODE, GL_DECAL); },
       GL_INVALID_ENUM, false},
      {"env target below the first", [] { glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_DECAL); },
       GL_INVALID_ENUM, false},
      {"env mode value", [&] { glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, i4); }, GL_INVALID_ENUM, false},
      {"env pname", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_WRAP_S, f4); }, GL_INVALID_ENUM, false},
      {"env inside glBegin", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); }, GL_INVALID_OPERATION,
       true},
      {"sphere map for r", [] { glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM, false},
      {"plane through the scalar form", [] { glTexGeni(GL_S, GL_OBJECT_PLANE, 0); }, GL_INVALID_ENUM, false},
      {"gen mode value", [] { glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, (GLfloat)GL_LINEAR); }, GL_INVALID_ENUM, false},
      {"gen coordinate", [&] { glTexGenfv(GL_Q + 1, GL_OBJECT_PLANE, f4); }, GL_INVALID_ENUM, false},
      {"gen pname", [&] { glTexGeniv(GL_S, GL_TEXTURE_ENV_MODE, i4); }, GL_INVALID_ENUM, false},
      {"gen inside glBegin", [&] { glTexGenfv(GL_S, GL_EYE_PLANE, f4); }, GL_INVALID_OPERATION, true},
  };
  for (const Case &c : cases) {
    // Both are cleared first, because a flag that was already set would hide a failing call that
    // sets it again.
    tex->changed = 0;
    gc->dirtyMask = 0;
    gc->beginMode = c.insideBegin ? BEGIN_MODE_INSIDE : BEGIN_MODE_OUTSIDE;
    Snapshot before, after;
    before.take(gc, tex);
    c.call();
    // Taken before the begin mode is put back, since that mode is part of the snapshot.
    after.take(gc, tex);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    EXPECT_EQ(error(), c.error) << c.what;
    EXPECT_TRUE(before == after) << c.what;
  }
  // The same calls with good values do change the state.
  tex->changed = 0;
  // The failing calls left wrap s alone, so this is the first one to store GL_CLAMP there. It
  // guards against the loop passing merely because the flags never move.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  EXPECT_EQ(tex->changed, 1);
  // The dirty mask is still 0 from the last case if that case left it alone, so these bits come
  // from this call. Other bits may be set too; only those of DIRTY_GENERAL are required.
  EXPECT_EQ(gc->dirtyMask & DIRTY_GENERAL, (GLuint)DIRTY_GENERAL);
}

}  // namespace
