// Application contexts are hardware contexts: their limits, strings and exports, and the
// gamma-ramp entry points that talk to the display driver.
#include "escapes.h"
#include "frame/glapi.h"
#include "wgl_fixture.h"

using HwContexts = WglProcess;

TEST_F(HwContexts, EveryApplicationContextIsAHardwareContext) {
  // An application's opengl32 is loaded before it loads the driver and stays loaded: the swap
  // entry the context records is that module's.
  HMODULE opengl32 = LoadLibraryA("opengl32.dll");
  ASSERT_NE(opengl32, nullptr);
  HDC hdc = WindowDC(0, 0, 32, 32, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  ASSERT_NE(id, 0u);
  GlContext *gc = Handle(id)->context;
  HwContext *hc = (HwContext *)gc;
  EXPECT_EQ(hc->hw.softwareFallback, 1);
  // The chip channel cannot be brought up yet: the context is lost and draws in software.
  EXPECT_EQ(hc->hw.ready, 0u);
  EXPECT_EQ(hc->hw.lost, 1);
  EXPECT_EQ(hc->hw.progress, 0u);
  EXPECT_EQ(hc->hw.context, hc);
  EXPECT_FLOAT_EQ(gc->limits.depthScale, 65535.0f / 65536.0f);
  EXPECT_EQ(gc->limits.maxProjectionStackDepth, 4);
  EXPECT_EQ(gc->limits.pointSizeMin, 1.0f);
  EXPECT_EQ(gc->limits.pointSizeMax, 64.0f);
  EXPECT_EQ(gc->limits.pointSizeGranularity, 0.5f);
  EXPECT_EQ(gc->visual.doubleBuffered, 1);
  EXPECT_EQ(gc->imports.contextHandle, Handle(id));
  EXPECT_EQ(gc->exports.makeCurrent, __glHwMakeCurrent);

  EXPECT_EQ(hc->hw.swapEntry, (const void *)GetProcAddress(opengl32, "wglSwapBuffers"));
  EXPECT_EQ(gc->wglSwapBuffersAddress, hc->hw.swapEntry);
  FreeLibrary(opengl32);

  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  EXPECT_STREQ(gc->constants.vendorString, "Kelvra Corporation");
  EXPECT_STREQ(gc->constants.rendererString, "KORA 128/KORA 128QL (PCI)");
  EXPECT_STREQ(gc->constants.versionString, "1.1.0");
  EXPECT_EQ(gc->exports.destroy, __glHwDestroyContext);
  EXPECT_EQ(gc->vertexCache.enabled, 0);
  // The first make-current validated with the cache still on; the next validation puts the
  // ordinary immediate-mode entries back.
  __glValidateIfNeeded(gc);
  for (unsigned slot : {GL_SLOT_Begin, GL_SLOT_End, GL_SLOT_Vertex2fv, GL_SLOT_Vertex3fv, GL_SLOT_Vertex4fv})
    EXPECT_EQ(gc->dispatch.slots[slot], __glImmediateTable.slots[slot]) << slot;
}

namespace {

GammaRamp displayRamp;
int escapesSeen;

int PlayDisplayDriver(HDC hdc, int escape, int inBytes, const void *in, int outBytes, void *out) {
  escapesSeen++;
  if (escape == ESCAPE_SET_GAMMA_RAMP && inBytes == (int)sizeof(GammaRamp)) {
    memcpy(&displayRamp, in, sizeof displayRamp);
    return 1;
  }
  if (escape == ESCAPE_GET_GAMMA_RAMP && outBytes == (int)sizeof(GammaRamp)) {
    memcpy(out, &displayRamp, sizeof displayRamp);
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" int WINAPI wglSetDeviceGammaRampKelvra(const GLubyte *first, const GLubyte *second, const GLubyte *third);
extern "C" int WINAPI wglGetDeviceGammaRampKelvra(GLubyte *first, GLubyte *second, GLubyte *third);

TEST(GammaRamp, RoundTripThroughTheDisplayDriver) {
  GLubyte red[256], green[256], blue[256], back[3][256];
  for (int i = 0; i < 256; i++) {
    red[i] = (GLubyte)i;
    green[i] = (GLubyte)(255 - i);
    blue[i] = (GLubyte)(i / 2);
  }
  // Without a display driver nothing answers the escapes.
  EXPECT_EQ(wglSetDeviceGammaRampKelvra(red, green, blue), 0);
  EXPECT_EQ(wglGetDeviceGammaRampKelvra(back[0], back[1], back[2]), 0);

  KvGdiSetEscapeHandler(PlayDisplayDriver);
  escapesSeen = 0;
  EXPECT_EQ(wglSetDeviceGammaRampKelvra(red, green, nullptr), 0);
  EXPECT_EQ(escapesSeen, 0);
  EXPECT_EQ(wglSetDeviceGammaRampKelvra(red, green, blue), 1);
  EXPECT_EQ(displayRamp.red[200], 200 << 8);
  EXPECT_EQ(displayRamp.green[0], 255 << 8);
  ASSERT_EQ(wglGetDeviceGammaRampKelvra(back[0], back[1], back[2]), 1);
  EXPECT_EQ(memcmp(back[0], red, 256), 0);
  EXPECT_EQ(memcmp(back[1], green, 256), 0);
  EXPECT_EQ(memcmp(back[2], blue, 256), 0);
  KvGdiSetEscapeHandler(nullptr);
}
