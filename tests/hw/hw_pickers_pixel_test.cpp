// The hardware context's fog, texture-generation, bitmap and pixel pickers, the flush-first
// wrappers behind which the software bitmap and pixel procedures run, and the scissor-only
// validation that re-picks only the front buffer's stores.
#include "frame/glapi.h"
#include "frame/pick.h"
#include "hw/hw_state.h"
#include "pixel/span_chain.h"
#include "raster/bitmap.h"
#include "vertex/prim.h"
#include "vertex/texgen.h"
#include "hw_pickers_fixture.h"

void __glPxDrawPixels(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels,
                      GLboolean packed);

namespace {

template <class T>
GlProc AsProc(T proc) {
  return reinterpret_cast<GlProc>(reinterpret_cast<GlAnyProc>(proc));
}

}  // namespace

TEST_F(HwPickers, FogTakesThePerVertexFactorWhateverTheHint) {
  const struct {
    const char *name;
    bool fog;
    GLenum mode, hint;
    GLushort vertex;
  } cases[] = {
      {"off", false, GL_LINEAR, GL_DONT_CARE, PICKED_NONE},
      {"linear", true, GL_LINEAR, GL_DONT_CARE, PICKED_FOG_VERTEX_LINEAR_FACTOR},
      {"exp", true, GL_EXP, GL_DONT_CARE, PICKED_FOG_VERTEX_FACTOR},
      // Software would fog per pixel here; the chip only has the vertices' factors.
      {"exp2 at GL_NICEST", true, GL_EXP2, GL_NICEST, PICKED_FOG_VERTEX_FACTOR},
      {"linear at GL_NICEST", true, GL_LINEAR, GL_NICEST, PICKED_FOG_VERTEX_LINEAR_FACTOR},
  };
  for (const auto &c : cases) {
    c.fog ? glEnable(GL_FOG) : glDisable(GL_FOG);
    glFogi(GL_FOG_MODE, (GLint)c.mode);
    glHint(GL_FOG_HINT, c.hint);
    Validate();
    EXPECT_EQ(gc->picked.fogVertex, c.vertex) << c.name;
    EXPECT_EQ(gc->procs.fogVertex != nullptr, c.fog) << c.name;
    EXPECT_EQ(gc->picked.fogFragment, c.fog ? PICKED_FOG_FRAGMENT : PICKED_NONE) << c.name;
    EXPECT_EQ(gc->picked.fogColor, c.fog ? PICKED_FOG_COLOR : PICKED_NONE) << c.name;
    // The writers complete the vertices by these masks before they read the factor.
    EXPECT_EQ((gc->vertices.vertexNeeds & VTX_FOG) != 0, c.fog) << c.name;
    EXPECT_EQ((gc->vertices.frontNeeds & gc->vertices.backNeeds & VTX_FOG) != 0, c.fog) << c.name;
  }
}

TEST_F(HwPickers, TexGenTable) {
  const GlVertexProc nothing = reinterpret_cast<GlVertexProc>(reinterpret_cast<GlAnyProc>(__glNop));
  const struct {
    const char *name;
    GLenum s, t;   // 0: generation off
    bool r;        // R generation on too
    bool scaled;   // a texture matrix other than the identity
    GlVertexProc proc;
  } cases[] = {
      {"none, identity matrix", 0, 0, false, false, nothing},
      {"none, scaled matrix", 0, 0, false, true, __glCopyTexCoords},
      {"S and T eye linear", GL_EYE_LINEAR, GL_EYE_LINEAR, false, false, __glCalcTexGenEyeLinear},
      {"S and T object linear", GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, false, true, __glCalcTexGenObjectLinear},
      {"S and T sphere map", GL_SPHERE_MAP, GL_SPHERE_MAP, false, false, __glCalcTexGenSphereMap},
      {"S and T in different modes", GL_EYE_LINEAR, GL_OBJECT_LINEAR, false, false, __glCalcTexGen},
      {"S alone", GL_OBJECT_LINEAR, 0, false, false, __glCalcTexGen},
      {"S, T and R", GL_EYE_LINEAR, GL_EYE_LINEAR, true, false, __glCalcTexGen},
  };
  for (const auto &c : cases) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (c.scaled) glScalef(2, 2, 1);
    glMatrixMode(GL_MODELVIEW);
    const struct {
      GLenum cap, coord, mode;
    } coords[] = {{GL_TEXTURE_GEN_S, GL_S, c.s}, {GL_TEXTURE_GEN_T, GL_T, c.t},
                  {GL_TEXTURE_GEN_R, GL_R, c.r ? (GLenum)GL_EYE_LINEAR : 0}};
    for (const auto &k : coords) {
      if (k.mode) glTexGeni(k.coord, GL_TEXTURE_GEN_MODE, (GLint)k.mode);
      k.mode ? glEnable(k.cap) : glDisable(k.cap);
    }
    Validate();
    EXPECT_EQ(gc->procs.calcTexture, c.proc) << c.name;
    EXPECT_EQ(gc->procs.calcRasterTexture, c.proc) << c.name;
  }
  // Texture matrix changes pick again at once, between validations.
  glDisable(GL_TEXTURE_GEN_S), glDisable(GL_TEXTURE_GEN_T), glDisable(GL_TEXTURE_GEN_R);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  Validate();
  ASSERT_EQ(gc->procs.calcTexture, nothing);
  glScalef(2, 2, 1);
  EXPECT_EQ(gc->procs.calcTexture, __glCopyTexCoords);
  glLoadIdentity();
  EXPECT_EQ(gc->procs.calcTexture, nothing);
  glMatrixMode(GL_MODELVIEW);
}

TEST_F(HwPickers, BitmapsAlwaysAndPixelsOnTheChipGoThroughTheWrappers) {
  for (bool software : {false, true}) {
    gc->bufferSet->deviceBufferMask = software ? 0 : BUFFER_FRONT | BUFFER_BACK | BUFFER_DEPTH;
    Validate();
    ASSERT_EQ(hc->hw.softwareFallback, software ? 1 : 0);
    EXPECT_EQ(gc->procs.renderBitmap, AsProc(__glHwFlushThenBitmap)) << software;
    EXPECT_NE(hc->savedBitmapProc, nullptr);
    EXPECT_NE(hc->savedBitmapProc, AsProc(__glHwFlushThenBitmap));
    const GlProc expect[4][2] = {
        {AsProc(__glHwFlushThenDrawPixels), AsProc(__glPxDrawPixels)},
        {AsProc(__glHwFlushThenReadPixels), AsProc(__glPxReadPixelsGeneric)},
        {AsProc(__glHwFlushThenCopyPixels), AsProc(__glPxCopyPixelsGeneric)},
        {AsProc(__glHwFlushThenReadToTexture), AsProc(__glPxReadToTexture)},
    };
    const GlProc slots[4] = {gc->procs.drawPixels, gc->procs.readPixels, gc->procs.copyPixels,
                             gc->procs.readToTexture};
    for (int i = 0; i < 4; i++) EXPECT_EQ(slots[i], expect[i][software]) << i << (software ? " software" : " chip");
  }
}

namespace {

const BitmapInfo *g_bitmapInfo;
const GLubyte *g_bitmapBits;
void RecordBitmap(GlContext *, const BitmapInfo *info, const GLubyte *bits) {
  g_bitmapInfo = info;
  g_bitmapBits = bits;
}

}  // namespace

// The fixture has no channel to wait on: marked lost, the finish returns at once, and what is
// left to see is that the pending mark is gone and the software procedure ran with the arguments.
TEST_F(HwPickers, WrappersClearThePendingQueueThenRunTheSoftwareProcedure) {
  hc->hw.lost = 1;
  hc->hw.pending = 1;
  hc->savedBitmapProc = AsProc(RecordBitmap);
  const BitmapInfo info = {2, 2, 0, 0, 2, 0};
  const GLubyte bits[2] = {0xC0, 0x40};
  __glHwFlushThenBitmap(gc, &info, bits);
  EXPECT_EQ(hc->hw.pending, 0);
  EXPECT_EQ(g_bitmapInfo, &info);
  EXPECT_EQ(g_bitmapBits, bits);

  // glDrawPixels and glReadPixels through their wrappers: the pixels come back.
  hc->hw.lost = 0;
  OrthoOverWindow64();
  glRasterPos2i(3, 5);
  Validate();
  ASSERT_EQ(gc->procs.drawPixels, AsProc(__glHwFlushThenDrawPixels));
  hc->hw.lost = 1;
  const GLubyte in[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  hc->hw.pending = 1;
  glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, in);
  EXPECT_EQ(hc->hw.pending, 0);
  GLubyte out[2 * 2 * 4] = {};
  hc->hw.pending = 1;
  glReadPixels(3, 5, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out);
  EXPECT_EQ(hc->hw.pending, 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], in[i]) << i;
}

namespace {

int g_frontPicks, g_generalPasses;
BufferPickProc g_frontPick;
void CountFrontPick(GlContext *gc, BufferObject *buf) {
  g_frontPicks++;
  g_frontPick(gc, buf);
}
GlProc g_bitmapPicker;
void CountGeneralPass(GlContext *gc) {
  g_generalPasses++;
  ((void (*)(GlContext *))(GlAnyProc)g_bitmapPicker)(gc);
}

}  // namespace

TEST_F(HwPickers, ScissorOnlyChangeRepicksTheFrontStoresWithoutAFullValidation) {
  g_frontPick = gc->buffers.frontBuffer.pick;
  ASSERT_NE(g_frontPick, nullptr);
  gc->buffers.frontBuffer.pick = CountFrontPick;
  // The bitmap picker runs in every full validation and in no other.
  g_bitmapPicker = AsProc(gc->procs.pickBitmapProcs);
  gc->procs.pickBitmapProcs = CountGeneralPass;
  const struct {
    GLenum drawBuffer;
    int frontPicks;
  } cases[] = {{GL_FRONT, 1}, {GL_BACK, 0}};
  // The scissor box stays inside the viewport, so whether the viewport lies inside the clip box
  // (a general change) does not change.
  for (const auto &c : cases) {
    glDrawBuffer(c.drawBuffer);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 30, 40);
    Validate();
    g_frontPicks = g_generalPasses = 0;
    glScissor(2, 3, 20, 30);
    ASSERT_EQ(gc->dirtyMask, (GLuint)DIRTY_SCISSOR);
    __glValidateIfNeeded(gc);
    EXPECT_EQ(g_frontPicks, c.frontPicks) << c.drawBuffer;
    EXPECT_EQ(g_generalPasses, 0) << c.drawBuffer;
    EXPECT_EQ(gc->dirtyMask, 0u);
  }
  // A box that takes in the whole viewport again is a general change: a full validation, the
  // front stores with it.
  g_frontPicks = 0;
  glDrawBuffer(GL_FRONT);
  Validate();
  g_frontPicks = g_generalPasses = 0;
  glScissor(0, 0, 64, 64);
  __glValidateIfNeeded(gc);
  EXPECT_EQ(g_generalPasses, 1);
  EXPECT_EQ(g_frontPicks, 1);
}
