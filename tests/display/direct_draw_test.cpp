// DirectDraw's HAL information as the runtime asks for it: counts first without a code buffer,
// then the capabilities, the display's pixel format and the FOURCC codes, at every depth.
#include "display_fixture.h"

#include "ddraw/ddrawint.h"

typedef BOOL(APIENTRY *GetInfoProc)(DHPDEV, DD_HALINFO *, DWORD *, VIDEOMEMORY *, DWORD *, DWORD *);

class DirectDrawTest : public DisplayTest {
protected:
  BOOL GetInfo(DD_HALINFO *hal, DWORD *heaps, DWORD *count, DWORD *codes) {
    GetInfoProc call = (GetInfoProc)(void (*)(void))board_.driver.entries[INDEX_DrvGetDirectDrawInfo];
    return call(board_.driver.pdev, hal, heaps, nullptr, count, codes);
  }
};

TEST_F(DirectDrawTest, HalInformationAtEveryDepth) {
  struct Case {
    ULONG bpp;
    DWORD flags, red, green, blue;
  } cases[] = {{8, 0x60, 0, 0, 0}, {16, 0x40, 0x7C00, 0x03E0, 0x001F}, {32, 0x40, 0xFF0000, 0xFF00, 0xFF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bpp);
    BootAt(GdiDevmode(1024, 768, c.bpp, 60));
    DisplayPdev *pdev = Pdev();
    DD_HALINFO hal;
    memset(&hal, 0, sizeof(hal));
    hal.ddCaps.dwFXCaps = 0x1;   // kept: the driver only adds its bits
    DWORD heaps = 5, count = 0, codes[8];
    ASSERT_TRUE(GetInfo(&hal, &heaps, &count, codes));
    EXPECT_EQ(heaps, 0u);
    EXPECT_EQ(hal.dwSize, sizeof(DD_HALINFO));
    EXPECT_EQ(hal.vmiData.pvPrimary, (PVOID)pdev->frameBuffer);
    EXPECT_EQ(hal.vmiData.dwDisplayWidth, 1024u);
    EXPECT_EQ(hal.vmiData.dwDisplayHeight, 768u);
    EXPECT_EQ(hal.vmiData.lDisplayPitch, (LONG)pdev->screenPitch);
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwSize, 32u);
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwFlags, c.flags);
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwRGBBitCount, c.bpp);
    if (c.bpp > 8) {
      EXPECT_EQ(hal.vmiData.ddpfDisplay.dwRBitMask, c.red);
      EXPECT_EQ(hal.vmiData.ddpfDisplay.dwGBitMask, c.green);
      EXPECT_EQ(hal.vmiData.ddpfDisplay.dwBBitMask, c.blue);
    }
    EXPECT_EQ(hal.vmiData.dwOffscreenAlign, 4u);
    EXPECT_EQ(hal.vmiData.dwOverlayAlign, 8u);
    EXPECT_EQ(hal.ddCaps.dwCaps, 0x04427B40u);
    EXPECT_EQ(hal.ddCaps.dwCKeyCaps, 0x210u);
    EXPECT_EQ(hal.ddCaps.dwFXCaps, 0x02814001u);
    EXPECT_EQ(hal.ddCaps.dwVidMemTotal, (pdev->memoryLines - 768) * pdev->screenPitch);
    EXPECT_EQ(hal.ddCaps.ddsCaps.dwCaps, 0x001002D0u);
    EXPECT_EQ(hal.ddCaps.dwMaxVisibleOverlays, 1u);
    EXPECT_EQ(hal.ddCaps.dwMaxOverlayStretch, 9999u);
    EXPECT_EQ(hal.ddCaps.dwMaxHwCodecStretch, 9999u);
    GdiBoardShutdown(&board_);
  }
}

TEST_F(DirectDrawTest, CodesWithAndWithoutIf09AndTheRuntimesFirstCall) {
  BootAt(GdiDevmode(1024, 768, 16, 60));
  DisplayPdev *pdev = Pdev();
  struct Case {
    uint32_t if09;
    DWORD count;
    const char *codes;
  } cases[] = {{1, 8, "UYVYYUY2YVU9IV32IV31IF09YV12420i"}, {0, 7, "UYVYYUY2YVU9IV32IV31YV12420i"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.if09);
    pdev->ddIf09 = c.if09;
    memset(pdev->ddFourCC, 0xAB, sizeof(pdev->ddFourCC));
    DD_HALINFO hal;
    memset(&hal, 0, sizeof(hal));
    DWORD heaps = 5, count = 0;
    EXPECT_TRUE(GetInfo(&hal, &heaps, &count, nullptr));
    EXPECT_EQ(heaps, 0u);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(pdev->ddFourCC[0], 0xABABABABu) << "no code buffer, no codes";
    DWORD codes[8];
    memset(codes, 0, sizeof(codes));
    EXPECT_TRUE(GetInfo(&hal, &heaps, &count, codes));
    EXPECT_EQ(memcmp(codes, c.codes, 4 * c.count), 0);
    EXPECT_EQ(memcmp(pdev->ddFourCC, c.codes, 4 * c.count), 0);
    EXPECT_EQ(pdev->ddFourCC[7], c.count == 8 ? codes[7] : 0xABABABABu) << "the eighth slot only with IF09";
  }
}

// Without hooks of its own variant C offers no DirectDraw; the counts are written all the same.
TEST_F(DirectDrawTest, VariantCIsNotMarkedReady) {
  BootAt(GdiDevmode(1024, 768, 16, 60));
  DisplayPdev *pdev = Pdev();
  EXPECT_TRUE(pdev->ddFlags & DD_FLAG_HOOKS_READY);
  EXPECT_EQ(pdev->ddHooks.fifoReady(pdev), 1u);
  pdev->ddFlags = 0;
  pdev->attributeFlags = (pdev->attributeFlags & ~DISPLAY_VARIANT_B) | DISPLAY_VARIANT_C;
  EXPECT_TRUE(EnableDirectDrawHooks(pdev));
  EXPECT_FALSE(pdev->ddFlags & DD_FLAG_HOOKS_READY);
  EXPECT_EQ(pdev->ddHooks.isBusy, nullptr);
  DD_HALINFO hal;
  memset(&hal, 0, sizeof(hal));
  DWORD heaps = 5, count = 0, codes[8] = {};
  EXPECT_FALSE(GetInfo(&hal, &heaps, &count, codes));
  EXPECT_EQ(heaps, 0u);
  EXPECT_EQ(count, pdev->ddIf09 ? 8u : 7u);
  EXPECT_EQ(hal.dwSize, 0u);
  EXPECT_EQ(codes[0], 0u);
  pdev->attributeFlags = (pdev->attributeFlags & ~DISPLAY_VARIANT_C) | DISPLAY_VARIANT_B;
}
