// Texture objects: names, bindings, deletion, sharing, priorities, residency, completeness and the
// texture group of the attribute stack.
#include <functional>

#include "texture_fixture.h"

using namespace texturetest;

namespace {

// One row of a running sequence: a row's expectations hold only after the rows before it have run,
// so inserting or moving one changes what later rows must expect.
struct ObjectStep {
  const char *what;
  std::function<void(GlContext *)> act;
  GLenum error;
  GLuint bound2D, bound1D;  // unit 0's binding records afterwards
  GLboolean is1, is2;       // glIsTexture(1), glIsTexture(2) afterwards
};

// Runs the table in order on one context and checks after each row the error, both binding records
// of unit 0 and which names are textures. Failing rows repeat the bindings of the row before,
// which shows that a refused call changed nothing.
TEST_F(TextureContext, ObjectSemanticsStepByStep) {
  TextureObject *default2D = bound(0, TEXTURE_TARGET_2D);
  ASSERT_NE(default2D, nullptr);
  EXPECT_EQ(default2D->name, 0u);
  EXPECT_EQ(default2D->refcount, 2) << "one per unit";
  // Captured by reference by the first step and read after the loop, so it has to be declared
  // before the table.
  GLuint names[3] = {};
  const ObjectStep steps[] = {
      {"gen makes names without objects", [&](GlContext *) { glGenTextures(3, names); }, GL_NO_ERROR, 0, 0,
       GL_FALSE, GL_FALSE},
      {"gen with n < 0", [](GlContext *) { glGenTextures(-1, nullptr); }, GL_INVALID_VALUE, 0, 0, GL_FALSE,
       GL_FALSE},
      {"wrap set on the default object",
       [](GlContext *) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); }, GL_NO_ERROR, 0, 0,
       GL_FALSE, GL_FALSE},
      {"first bind creates the object", [](GlContext *) { glBindTexture(GL_TEXTURE_2D, 1); }, GL_NO_ERROR, 1, 0,
       GL_TRUE, GL_FALSE},
      {"a 2D name bound as 1D", [](GlContext *) { glBindTexture(GL_TEXTURE_1D, 1); }, GL_INVALID_OPERATION, 1, 0,
       GL_TRUE, GL_FALSE},
      {"a proxy target", [](GlContext *) { glBindTexture(GL_PROXY_TEXTURE_2D, 2); }, GL_INVALID_ENUM, 1, 0,
       GL_TRUE, GL_FALSE},
      {"a 1D object", [](GlContext *) { glBindTexture(GL_TEXTURE_1D, 2); }, GL_NO_ERROR, 1, 2, GL_TRUE, GL_TRUE},
      {"re-bind of 1", [](GlContext *) { glBindTexture(GL_TEXTURE_2D, 1); }, GL_NO_ERROR, 1, 2, GL_TRUE, GL_TRUE},
      {"bind 0 restores the default", [](GlContext *) { glBindTexture(GL_TEXTURE_2D, 0); }, GL_NO_ERROR, 0, 2,
       GL_TRUE, GL_TRUE},
      {"delete of the bound 1D object",
       [](GlContext *) {
         const GLuint two = 2;
         glDeleteTextures(1, &two);
       },
       GL_NO_ERROR, 0, 0, GL_TRUE, GL_FALSE},
      {"delete inside glBegin",
       [](GlContext *gc) {
         const GLuint one = 1;
         // Set by hand, so no primitive is really begun, and put back before the loop goes on to
         // glIsTexture, which OpenGL also forbids between glBegin and glEnd.
         gc->beginMode = BEGIN_MODE_INSIDE;
         glDeleteTextures(1, &one);
         gc->beginMode = BEGIN_MODE_OUTSIDE;
       },
       GL_INVALID_OPERATION, 0, 0, GL_TRUE, GL_FALSE},
      {"delete with n < 0",
       [](GlContext *) {
         // A name that does exist, so the negative count is the sole reason for the error, and
         // glIsTexture(1) staying true shows nothing was deleted.
         const GLuint one = 1;
         glDeleteTextures(-1, &one);
       },
       GL_INVALID_VALUE, 0, 0, GL_TRUE, GL_FALSE},
  };
  for (const ObjectStep &s : steps) {
    s.act(gc);
    EXPECT_EQ(error(), s.error) << s.what;
    // The unit's record and the object it points to both carry the name, and a bind has to keep
    // the two in step.
    EXPECT_EQ(record(0, TEXTURE_TARGET_2D).name, s.bound2D) << s.what;
    EXPECT_EQ(bound(0, TEXTURE_TARGET_2D)->name, s.bound2D) << s.what;
    EXPECT_EQ(record(0, TEXTURE_TARGET_1D).name, s.bound1D) << s.what;
    EXPECT_EQ(glIsTexture(1), s.is1) << s.what;
    EXPECT_EQ(glIsTexture(2), s.is2) << s.what;
  }
  // Names are handed out from 1 upwards in a fresh name space; the literal 1 and 2 in the rows are
  // therefore generated names.
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[2], 3u);
  // The same pointer as at the start: binding 0 brings the default object back and does not make a
  // new one.
  EXPECT_EQ(bound(0, TEXTURE_TARGET_2D), default2D);
  EXPECT_EQ(default2D->wrapS, (GLenum)GL_CLAMP) << "the default object keeps its parameters";
  EXPECT_EQ(glIsTexture(0), GL_FALSE);
}

TEST_F(TextureContext, AFailedBindOfAnotherTargetKeepsTheReferences) {
  glBindTexture(GL_TEXTURE_2D, 4);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  // One reference from the name space and one from unit 0's binding.
  ASSERT_EQ(tex->refcount, 2);
  glBindTexture(GL_TEXTURE_1D, 4);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(tex->refcount, 2);
  EXPECT_EQ(bound(0, TEXTURE_TARGET_1D), gc->textureUnits.defaults[TEXTURE_TARGET_1D]);
}

TEST_F(TextureContext, DeletionRunsSkipZeroAndUnknownNames) {
  struct Case {
    // The list as passed to glDeleteTextures: neighbours such as 5, 6, 7, names apart, descending
    // order, repeated zeros and a name never bound.
    std::vector<GLuint> deleted;
    std::vector<GLuint> survivors;  // of the names 3 to 11
  } cases[] = {
      {{5, 6, 7, 10}, {3, 4, 8, 9, 11}},
      {{0, 3}, {4, 5, 6, 7, 8, 9, 10, 11}},
      {{11, 10, 0, 0, 4, 99}, {3, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) {
    // Binding an unused name creates its object, so each case starts with all nine.
    for (GLuint n = 3; n <= 11; n++) glBindTexture(GL_TEXTURE_2D, n);
    // Name 11 was bound last; unbinding it leaves none of the nine held by this unit when the
    // deletion runs.
    glBindTexture(GL_TEXTURE_2D, 0);
    // In the third case 11, 10 and 4 go while both zeros and 99 are passed over without an error,
    // which leaves 3 and 5 to 9.
    glDeleteTextures((GLsizei)c.deleted.size(), c.deleted.data());
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
    std::vector<GLuint> survivors;
    for (GLuint n = 3; n <= 11; n++)
      if (glIsTexture(n)) survivors.push_back(n);
    EXPECT_EQ(survivors, c.survivors) << c.deleted.size() << " names";
    const GLuint all[] = {3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Names the case has already deleted are ignored here, so the full list clears up after any
    // case.
    glDeleteTextures(9, all);
  }
}

TEST_F(TextureContext, DeletingANameBoundOnBothUnitsKeepsUnit1sBinding) {
  glBindTexture(GL_TEXTURE_2D, 4);
  selectUnit(1);
  glBindTexture(GL_TEXTURE_2D, 4);
  TextureObject *tex = bound(1, TEXTURE_TARGET_2D);
  // The name space, unit 0 and unit 1 hold one reference each.
  EXPECT_EQ(tex->refcount, 3);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_OPERATION) << "bound on both units";
  EXPECT_EQ(tex->minFilter, (GLenum)GL_NEAREST_MIPMAP_LINEAR);

  selectUnit(0);
  const GLuint four = 4;
  // Takes away two of the three references, the name space's and that of unit 0, the active unit.
  // The object lives on without a name through unit 1.
  glDeleteTextures(1, &four);
  EXPECT_EQ(bound(0, TEXTURE_TARGET_2D), gc->textureUnits.defaults[TEXTURE_TARGET_2D]);
  EXPECT_EQ(bound(1, TEXTURE_TARGET_2D), tex);
  EXPECT_EQ(tex->refcount, 1) << "only unit 1's binding holds it";
  EXPECT_EQ(glIsTexture(4), GL_FALSE);
  selectUnit(1);
  // The same call that was refused above: with a single binding left the parameter can be changed,
  // even though the name is gone.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(tex->minFilter, (GLenum)GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);  // the last reference goes
  EXPECT_EQ(bound(1, TEXTURE_TARGET_2D), gc->textureUnits.defaults[TEXTURE_TARGET_2D]);
}

TEST_F(TextureContext, SharedObjectsAreSeenByBothContexts) {
  GlContext *first = gc;
  glBindTexture(GL_TEXTURE_2D, 7);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  {
    // The new window's context becomes the current one, so the GL calls below go to it until the
    // slot is switched.
    rastertest::Drawn other(rastertest::kRGB565, 64, 64);
    GlContext *second = other.gc;
    EXPECT_EQ(glIsTexture(7), GL_FALSE) << "not shared yet";
    ASSERT_TRUE(second->exports.shareLists(second, first));
    EXPECT_EQ(second->textureUnits.textureNames, first->textureUnits.textureNames);
    EXPECT_EQ(glIsTexture(7), GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 7);
    EXPECT_EQ(second->textureUnits.bound[0][TEXTURE_TARGET_2D], tex);
    // The name space, now common to both contexts, counts once; the other two are the contexts'
    // own bindings.
    EXPECT_EQ(tex->refcount, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    EXPECT_EQ(second->error, (GLenum)GL_INVALID_OPERATION) << "bound in two contexts";
    second->error = GL_NO_ERROR;

    __glSetContextSlot(first);
    const GLuint seven = 7;
    // Deleting from the first context drops the name space's reference and the first's binding, 3
    // - 2 = 1, and leaves the second context's binding in place.
    glDeleteTextures(1, &seven);
    EXPECT_EQ(tex->refcount, 1);
    __glSetContextSlot(second);
    EXPECT_EQ(glIsTexture(7), GL_FALSE);
    EXPECT_EQ(second->textureUnits.bound[0][TEXTURE_TARGET_2D], tex) << "kept by the other binding";
    // Replaces the last reference to 7 and creates 8 in the shared name space, where the first
    // context must still find it after the second is gone.
    glBindTexture(GL_TEXTURE_2D, 8);
  }  // the second context goes; the name space stays with the first
  __glSetContextSlot(first);
  EXPECT_EQ(first->textureUnits.textureNames->refCount, 1);
  EXPECT_EQ(glIsTexture(8), GL_TRUE);
}

TEST_F(TextureContext, PrioritiesAndResidence) {
  // Bound in this order so that 2 exists but is unbound while 1 stays bound for the checks below.
  glBindTexture(GL_TEXTURE_2D, 2);
  glBindTexture(GL_TEXTURE_2D, 1);
  TextureObject *one = bound(0, TEXTURE_TARGET_2D);
  const GLuint names[] = {1, 2, 0, 99};
  const GLclampf prio[] = {2.0f, -1.0f, 0.5f, 0.5f};
  // 2.0 is clamped to 1.0, and the names 0 and 99 are skipped without an error.
  glPrioritizeTextures(4, names, prio);
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(one->priority, 1.0f);
  // A bound object's priority stands in the object and in the unit's record; glPrioritizeTextures
  // has to write both.
  EXPECT_EQ(record(0, TEXTURE_TARGET_2D).priority, 1.0f);
  glPrioritizeTextures(-1, names, prio);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
  // A new object already has priority 1.0, so 0.25 is the value that proves the write.
  const GLclampf half[] = {0.25f, 0.75f};
  glPrioritizeTextures(2, names, half);
  EXPECT_EQ(one->priority, 0.25f);
  EXPECT_EQ(record(0, TEXTURE_TARGET_2D).priority, 0.25f);
  GLfloat got = 0;
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &got);
  EXPECT_EQ(got, 0.25f);

  // Only object 1 gets an image, and with a filter that needs no mipmaps.
  fakeImage(one, 0, 1, GL_RGB, GL_RGB);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  struct Case {
    std::vector<GLuint> names;
    GLboolean result;
    GLenum error;
    std::vector<GLboolean> written;  // 9: left as it was
  } cases[] = {
      {{1}, GL_TRUE, GL_NO_ERROR, {GL_TRUE}},
      {{1, 2}, GL_FALSE, GL_NO_ERROR, {GL_TRUE, GL_FALSE}},
      {{1, 0, 2}, GL_FALSE, GL_INVALID_VALUE, {GL_TRUE, 9, 9}},
      {{1, 42}, GL_FALSE, GL_INVALID_VALUE, {GL_TRUE, 9}},
      {{}, GL_FALSE, GL_NO_ERROR, {}},
  };
  for (const Case &c : cases) {
    // Filled with 9, neither GL_TRUE nor GL_FALSE, to tell entries that were never written. For
    // {1, 0, 2} the answer for 1 is stored, the 0 raises the error and the last two entries stay
    // 9.
    std::vector<GLboolean> out(c.names.size(), 9);
    EXPECT_EQ(glAreTexturesResident((GLsizei)c.names.size(), c.names.data(), out.data()), c.result);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(out, c.written);
  }
  GLboolean untouched = 9;
  // A negative count returns GL_TRUE, unlike a bad name, which returns GL_FALSE.
  EXPECT_EQ(glAreTexturesResident(-1, names, &untouched), GL_TRUE);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(untouched, 9);
}

TEST_F(TextureContext, PriorityThroughTexParameterReachesTheObjectAtUnbind) {
  glBindTexture(GL_TEXTURE_2D, 3);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.5f);
  EXPECT_EQ(record(0, TEXTURE_TARGET_2D).priority, 0.5f);
  // glTexParameterf changes the unit's record alone; the object keeps its old value until the next
  // bind writes the record back.
  EXPECT_EQ(tex->priority, 1.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(tex->priority, 0.5f);
  EXPECT_EQ(record(0, TEXTURE_TARGET_2D).priority, 1.0f) << "the default object's";
}

TEST_F(TextureContext, CompletenessByFilterLevelsAndEnvironment) {
  glBindTexture(GL_TEXTURE_2D, 1);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  EXPECT_FALSE(__glIsTextureComplete(gc, tex, 0)) << "no image";
  // Level 0 of size 2 needs just one further level, of size 1, and the initial minification filter
  // is a mipmap one.
  fakeImage(tex, 0, 2, GL_LUMINANCE, GL_LUMINANCE8);
  EXPECT_FALSE(__glIsTextureComplete(gc, tex, 0)) << "mipmaps missing";
  fakeImage(tex, 1, 1, GL_LUMINANCE, GL_LUMINANCE4);
  EXPECT_FALSE(__glIsTextureComplete(gc, tex, 0)) << "level 1 of another requested format";
  fakeImage(tex, 1, 1, GL_LUMINANCE, GL_LUMINANCE8);
  EXPECT_TRUE(__glIsTextureComplete(gc, tex, 0));
  EXPECT_TRUE(__glTexLevelsHaveStorage(gc, tex));
  // Spoils level 1 again, so that the linear filter passes only if that level is left out of
  // account.
  fakeImage(tex, 1, 1, GL_LUMINANCE, GL_LUMINANCE4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_TRUE(__glIsTextureComplete(gc, tex, 0)) << "level 0 alone";
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  EXPECT_FALSE(__glIsTextureComplete(gc, tex, 0)) << "decal of luminance, despite the cache";
  // Nothing in the texture changed between these checks, so the answer has to follow the
  // environment mode as well as the object.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  EXPECT_TRUE(__glIsTextureComplete(gc, tex, 0));
  fakeImage(tex, 0, 2, GL_COLOR_INDEX, GL_COLOR_INDEX8_EXT);
  EXPECT_FALSE(__glIsTextureComplete(gc, tex, 0)) << "an index texture without a palette";
}

// Out of memory while making an object: the error and nothing else.
static void *refuse(GlContext *, size_t, size_t) { return nullptr; }

TEST_F(TextureContext, AnObjectThatCannotBeMadeLeavesTheBindingAlone) {
  glBindTexture(GL_TEXTURE_2D, 1);
  TextureObject *one = bound(0, TEXTURE_TARGET_2D);
  auto calloc = gc->imports.calloc;
  gc->imports.calloc = refuse;
  glBindTexture(GL_TEXTURE_2D, 2);
  // Put back before any check, so the refusal covers the one bind of a name that has no object
  // yet.
  gc->imports.calloc = calloc;
  EXPECT_EQ(error(), (GLenum)GL_OUT_OF_MEMORY);
  EXPECT_EQ(bound(0, TEXTURE_TARGET_2D), one);
  EXPECT_EQ(record(0, TEXTURE_TARGET_2D).name, 1u);
  // The failed bind has not let go of the old object: name space and binding still count.
  EXPECT_EQ(one->refcount, 2);
  EXPECT_EQ(glIsTexture(2), GL_FALSE);
}

TEST_F(TextureContext, AttributeStackBindsTheSavedNameAgain) {
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  TextureObject *one = bound(0, TEXTURE_TARGET_2D);
  // Saves WRAP_S as GL_CLAMP and WRAP_T still at GL_REPEAT; the WRAP_T change that follows is what
  // the pop must undo.
  glPushAttrib(GL_TEXTURE_BIT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glBindTexture(GL_TEXTURE_2D, 2);
  TextureObject *two = bound(0, TEXTURE_TARGET_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPopAttrib();
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(bound(0, TEXTURE_TARGET_2D), one);
  EXPECT_EQ(record(0, TEXTURE_TARGET_2D).name, 1u);
  EXPECT_EQ(one->wrapS, (GLenum)GL_CLAMP);
  EXPECT_EQ(one->wrapT, (GLenum)GL_REPEAT) << "the saved parameters";
  // The pop restores parameters to the object that was bound at the push; what was set on 2 in
  // between stays.
  EXPECT_EQ(two->magFilter, (GLenum)GL_NEAREST);
  EXPECT_EQ(two->refcount, 1) << "only the name space holds the other object";
}

}  // namespace
