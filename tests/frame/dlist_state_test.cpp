// Display lists on complete contexts: a list run leaves the same GL state as the same commands
// made immediately, through the real entry points (including the merged glMaterial op).
#include <gtest/gtest.h>

#include <functional>

#include "context_fixture.h"
#include "frame/glapi.h"

namespace {

// Looks up the live table at each call. glNewList changes what that table holds, so the same
// lambda is recorded while a list is open and executed at once otherwise.
#define LIVE(Name) __GL_CALL(&__glGetCurrentContext()->dispatch, Name)

// Runs the same commands on two contexts built from the same imports and visual: listed replays
// them from a display list, direct executes them at once. Both contexts share one heap, so a
// single leak check covers them.
struct ListStateTest : ::testing::Test {
  CountingHeap heap;
  GlImports imports = TestImports();
  WglVisual visual = TestVisual();
  GlContext *listed = nullptr, *direct = nullptr;

  void SetUp() override {
    gHeap = &heap;
    // Creation comes after gHeap is set, since the allocator counts there. The null checks follow
    // both calls, and TearDown skips whichever context is missing.
    listed = __glCreateContext(&imports, &visual);
    direct = __glCreateContext(&imports, &visual);
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(direct, nullptr);
  }
  void TearDown() override {
    for (GlContext *gc : {listed, direct}) {
      if (!gc) continue;
      // A test that stopped early may have left either context current, or neither. Making each
      // one current first gives loseCurrent a known state to release before destroy.
      gc->exports.makeCurrent(gc);
      gc->exports.loseCurrent(gc);
      gc->exports.destroy(gc);
    }
    __glSetContextSlot(nullptr);
    EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks leaked";
    gHeap = nullptr;
  }
};

TEST_F(ListStateTest, ReplayLeavesTheSameStateAsImmediateCommands) {
  static const GLfloat fogColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  static const GLfloat diffuse[4] = {0.9f, 0.1f, 0.2f, 1.0f}, specular[4] = {0.3f, 0.3f, 0.3f, 1.0f};
  // Integer colours map the largest integer to 1.0, which is what the check on the back ambient at
  // the end expects.
  static const GLint ambient[4] = {2147483647, 0, -2147483647, 2147483647};
  static const GLfloat lightPos[4] = {1, 2, 3, 0}, shininess = 32;
  // The arrays are static, so the lambda can use them without a capture and the pointers stay good
  // for both runs.
  auto commands = [] {
    LIVE(Color4f)(0.1f, 0.2f, 0.3f, 0.4f);
    LIVE(Normal3b)(0, 127, -128);
    LIVE(TexCoord2d)(0.5, 0.25);
    LIVE(Fogi)(GL_FOG_MODE, GL_LINEAR);
    LIVE(Fogfv)(GL_FOG_COLOR, fogColor);
    LIVE(Fogf)(GL_FOG_END, 10.0f);
    LIVE(Lightfv)(GL_LIGHT0, GL_POSITION, lightPos);
    LIVE(Lightf)(GL_LIGHT0, GL_SPOT_EXPONENT, 4.0f);
    // Four material calls in a row, with different faces, properties and argument types, give the
    // list a run to merge. A merge that mixed up front and back would show in the comparison of
    // the two materials.
    LIVE(Materialfv)(GL_FRONT, GL_DIFFUSE, diffuse);
    LIVE(Materialiv)(GL_BACK, GL_AMBIENT, ambient);
    LIVE(Materialfv)(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    LIVE(Materialfv)(GL_FRONT, GL_SHININESS, &shininess);
    LIVE(Enable)(GL_FOG);
    LIVE(Enable)(GL_LIGHT0);
    LIVE(Disable)(GL_DITHER);
    LIVE(ShadeModel)(GL_FLAT);
    LIVE(PointSize)(3.0f);
    LIVE(LineWidth)(2.0f);
    LIVE(LineStipple)(3, 0x0F0F);
    LIVE(DepthFunc)(GL_GREATER);
    LIVE(DepthMask)(GL_FALSE);
  };

  ASSERT_TRUE(listed->exports.makeCurrent(listed));
  // GL_COMPILE records without executing, so the state compared below can only come from
  // glCallList.
  glNewList(1, GL_COMPILE);
  commands();
  glEndList();
  glCallList(1);
  EXPECT_EQ(listed->error, (GLenum)GL_NO_ERROR);
  // Released before direct is made current, because a thread has one current context and the
  // commands go to whichever that is.
  listed->exports.loseCurrent(listed);

  ASSERT_TRUE(direct->exports.makeCurrent(direct));
  commands();
  EXPECT_EQ(direct->error, (GLenum)GL_NO_ERROR);
  direct->exports.loseCurrent(direct);

  const GlContext &a = *listed, &b = *direct;
  // The comparison is bitwise: values converted while compiling must come out exactly as the
  // immediate call would store them.
  EXPECT_EQ(memcmp(a.current.currentColor, b.current.currentColor, sizeof(a.current.currentColor)), 0);
  EXPECT_EQ(memcmp(a.current.currentNormal, b.current.currentNormal, sizeof(a.current.currentNormal)), 0);
  EXPECT_EQ(memcmp(a.current.currentTexCoord, b.current.currentTexCoord, sizeof(a.current.currentTexCoord)), 0);
  EXPECT_EQ(a.fogState.mode, b.fogState.mode);
  EXPECT_EQ(memcmp(a.fogState.color, b.fogState.color, sizeof(a.fogState.color)), 0);
  EXPECT_EQ(a.fogState.end, b.fogState.end);
  EXPECT_EQ(memcmp(&a.lightingState.frontMaterial, &b.lightingState.frontMaterial, sizeof(Material)), 0);
  EXPECT_EQ(memcmp(&a.lightingState.backMaterial, &b.lightingState.backMaterial, sizeof(Material)), 0);
  EXPECT_EQ(memcmp(&a.lightingState.lightSources[0], &b.lightingState.lightSources[0], sizeof(LightSource)), 0);
  EXPECT_EQ(a.lightingState.shadeModel, b.lightingState.shadeModel);
  EXPECT_EQ(memcmp(&a.enables, &b.enables, sizeof(GlEnables)), 0);
  EXPECT_EQ(a.pointState.requestedSize, b.pointState.requestedSize);
  EXPECT_EQ(a.lineState.requestedWidth, b.lineState.requestedWidth);
  EXPECT_EQ(a.lineState.stipple, b.lineState.stipple);
  EXPECT_EQ(a.lineState.stippleRepeat, b.lineState.stippleRepeat);
  EXPECT_EQ(a.depthState.func, b.depthState.func);
  EXPECT_EQ(a.depthState.writeEnable, b.depthState.writeEnable);
  // The run of glMaterial calls was merged, and still set what the calls set.
  EXPECT_EQ(a.lightingState.frontMaterial.shininess, shininess);
  // The integer was scaled in floating point, so a small tolerance is allowed here. Whether the
  // two contexts agree exactly was checked above.
  EXPECT_NEAR(a.lightingState.backMaterial.ambient[0], 1.0f, 1e-5f);
}

// With GL_COLOR_MATERIAL on, the current colour overrides what a glMaterial call sets for the
// tracked property; a merged run of glMaterial calls in a list must end the same way.
TEST_F(ListStateTest, ListedMaterialsFollowColourMaterialLikeDirectCalls) {
  static const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1},
                       grey[4] = {0.5f, 0.5f, 0.5f, 1};
  struct Case {
    GLenum face, mode;
  } cases[] = {{GL_FRONT_AND_BACK, GL_DIFFUSE},  {GL_FRONT, GL_AMBIENT_AND_DIFFUSE},
               {GL_BACK, GL_AMBIENT},            {GL_FRONT_AND_BACK, GL_EMISSION},
               {GL_FRONT, GL_SPECULAR}};
  // Both contexts are reused from case to case and carry the same leftovers, so they stay
  // comparable. glNewList(1) replaces the list of the case before.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "face " << c.face << " mode " << c.mode);
    // Runs outside the list on both contexts, so tracking is already on when the recorded
    // materials are replayed.
    auto setUp = [&] {
      LIVE(ColorMaterial)(c.face, c.mode);
      LIVE(Enable)(GL_COLOR_MATERIAL);
      LIVE(Color4fv)(grey);
    };
    // Grey has 0.5 in its second component, while these colours have 0 or 1 there. That one
    // component tells whether the tracked colour or the material call won.
    auto materials = [] {
      LIVE(Materialfv)(GL_FRONT_AND_BACK, GL_AMBIENT, red);
      LIVE(Materialfv)(GL_FRONT_AND_BACK, GL_DIFFUSE, green);
      LIVE(Materialfv)(GL_FRONT_AND_BACK, GL_SPECULAR, blue);
      LIVE(Materialfv)(GL_FRONT_AND_BACK, GL_EMISSION, red);
    };
    ASSERT_TRUE(listed->exports.makeCurrent(listed));
    setUp();
    glNewList(1, GL_COMPILE);
    materials();
    glEndList();
    glCallList(1);
    EXPECT_EQ(listed->error, (GLenum)GL_NO_ERROR);
    listed->exports.loseCurrent(listed);

    ASSERT_TRUE(direct->exports.makeCurrent(direct));
    setUp();
    materials();
    EXPECT_EQ(direct->error, (GLenum)GL_NO_ERROR);
    direct->exports.loseCurrent(direct);

    // Both faces are compared, including the one the case doesn't track, where the values of the
    // material calls must stand.
    for (bool front : {true, false}) {
      const Material &a = front ? listed->lightingState.frontMaterial : listed->lightingState.backMaterial;
      const Material &b = front ? direct->lightingState.frontMaterial : direct->lightingState.backMaterial;
      EXPECT_EQ(memcmp(a.ambient, b.ambient, sizeof a.ambient), 0) << front;
      EXPECT_EQ(memcmp(a.diffuse, b.diffuse, sizeof a.diffuse), 0) << front;
      EXPECT_EQ(memcmp(a.specular, b.specular, sizeof a.specular), 0) << front;
      EXPECT_EQ(memcmp(a.emission, b.emission, sizeof a.emission), 0) << front;
    }
    // The direct calls did end with the colour in the tracked property.
    const Material &m = c.face == GL_BACK ? direct->lightingState.backMaterial
                                          : direct->lightingState.frontMaterial;
    // GL_AMBIENT_AND_DIFFUSE falls through to diffuse. Emission has no pointer, so that case
    // relies on the comparison of the two contexts alone.
    const GLfloat *tracked = c.mode == GL_SPECULAR ? m.specular
                             : c.mode == GL_AMBIENT ? m.ambient
                             : c.mode == GL_EMISSION ? nullptr : m.diffuse;
    // Without tracking, diffuse would hold green's 1 here, ambient red's 0 and specular blue's 0.
    // This keeps the test from passing when both contexts ignore colour material alike.
    if (tracked) EXPECT_EQ(tracked[1], 0.5f);
  }
}

}  // namespace
