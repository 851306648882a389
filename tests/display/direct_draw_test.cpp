// The DirectDraw HAL through the runtime stand-in: HAL information, the hand-over of the offscreen
// memory, which surfaces are accepted and where they are placed, locks, colour keys and mapping.
#include <random>

#include "ddraw/ddraw_host.h"
#include "direct_draw.h"
#include "display_fixture.h"
#include "kvx/engine.h"

namespace {

// Allocated blocks of DirectDraw's heap as (offset, bytes).
std::vector<std::pair<uint32_t, uint32_t>> HeapBlocks(DisplayPdev *pdev) {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  if (!pdev->ddHeap) {
    return blocks;
  }
  for (HeapBlock *b = pdev->ddHeap->next; b != pdev->ddHeap; b = b->next) {
    if (b->size && !(b->prev & 1)) {
      blocks.push_back({(uint32_t)b->address, b->size * 16});
    }
  }
  return blocks;
}

DDSURFACEDESC Describe(DWORD caps, DWORD width, DWORD height, DWORD fourCC = 0, bool fourCCFormat = false) {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH : 0) | (height ? DDSD_HEIGHT : 0);
  d.dwWidth = width;
  d.dwHeight = height;
  d.ddsCaps.dwCaps = caps;
  if (fourCCFormat) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = fourCC;
  }
  return d;
}

}  // namespace

class DirectDrawTest : public DisplayTest {
protected:
  void Boot(DWORD bpp, bool enable = true) {
    BootAt(GdiDevmode(640, 480, bpp, 60));
    if (enable) {
      ASSERT_TRUE(DdHostEnable(&host_, &board_.driver));
    }
  }
  void TearDown() override {
    DdHostDisable(&host_);
    DisplayTest::TearDown();
  }
  DdHost host_ = {};
};

TEST_F(DirectDrawTest, HalInformationAtEachDepth) {
  struct Case {
    DWORD bpp;
    DWORD formatFlags;
  } cases[] = {{8, 0x60}, {16, 0x40}, {32, 0x40}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bpp);
    Boot(c.bpp);
    DisplayPdev *pdev = Pdev();
    const DD_HALINFO &hal = host_.halInfo;
    EXPECT_EQ(hal.dwSize, sizeof(DD_HALINFO));
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwFlags, c.formatFlags);
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwRGBBitCount, c.bpp);
    EXPECT_EQ(hal.vmiData.dwDisplayWidth, 640u);
    EXPECT_EQ(hal.vmiData.dwDisplayHeight, 480u);
    EXPECT_EQ(hal.vmiData.lDisplayPitch, (LONG)pdev->screenPitch);
    EXPECT_EQ(hal.vmiData.pvPrimary, (PVOID)pdev->frameBuffer);
    EXPECT_EQ(hal.ddCaps.dwCaps, 0x04427B40u);
    EXPECT_EQ(hal.ddCaps.dwCKeyCaps, 0x210u);
    EXPECT_EQ(hal.ddCaps.dwFXCaps, 0x02814000u);
    EXPECT_EQ(hal.ddCaps.ddsCaps.dwCaps, 0x001002D0u);
    EXPECT_EQ(hal.ddCaps.dwVidMemTotal, (pdev->memoryLines - 480) * pdev->screenPitch);
    EXPECT_EQ(hal.ddCaps.dwMaxOverlayStretch, 9999u);
    EXPECT_EQ(host_.heapCount, 0u);
    EXPECT_EQ(host_.callbacks.dwFlags, 0x800000B2u);
    EXPECT_EQ(host_.surfaceCallbacks.dwFlags, 0xF7Bu);
    EXPECT_EQ(host_.callbacks.dwSize, sizeof(DD_CALLBACKS)) << "the runtime's sizes are left alone";
    DdHostDisable(&host_);
    GdiBoardShutdown(&board_);
  }
}

TEST_F(DirectDrawTest, FourCCCodesWithAndWithoutIf09) {
  Boot(16, false);
  DisplayPdev *pdev = Pdev();
  auto info = (BOOL(APIENTRY *)(DHPDEV, DD_HALINFO *, DWORD *, VIDEOMEMORY *, DWORD *, DWORD *))(
      void (*)(void))board_.driver.entries[INDEX_DrvGetDirectDrawInfo];
  struct Case {
    uint32_t if09;
    DWORD count;
    std::vector<DWORD> codes;
  } cases[] = {
      {1, 8, {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YVU9, FOURCC_IV32, FOURCC_IV31, FOURCC_IF09, FOURCC_YV12, FOURCC_420i}},
      {0, 7, {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YVU9, FOURCC_IV32, FOURCC_IV31, FOURCC_YV12, FOURCC_420i}},
  };
  for (const Case &c : cases) {
    pdev->ddIf09 = c.if09;
    memset(pdev->ddFourCC, 0xEE, sizeof(pdev->ddFourCC));
    DD_HALINFO hal = {};
    DWORD heaps = 99, count = 99;
    EXPECT_TRUE(info(board_.driver.pdev, &hal, &heaps, nullptr, &count, nullptr));
    EXPECT_EQ(heaps, 0u);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(pdev->ddFourCC[0], 0xEEEEEEEEu) << "no code buffer: the codes are not written";
    DWORD codes[8] = {};
    EXPECT_TRUE(info(board_.driver.pdev, &hal, &heaps, nullptr, &count, codes));
    EXPECT_EQ(std::vector<DWORD>(codes, codes + count), c.codes);
    EXPECT_EQ(std::vector<DWORD>(pdev->ddFourCC, pdev->ddFourCC + count), c.codes);
    if (count == 7) {
      EXPECT_EQ(codes[7], 0u);
      EXPECT_EQ(pdev->ddFourCC[7], 0xEEEEEEEEu) << "the eighth slot is not written";
    }
  }
  // Before the hooks are ready there is no DirectDraw, but the counts are answered.
  pdev->ddFlags &= ~(uint32_t)DD_HOOKS_READY;
  DD_HALINFO hal = {};
  DWORD heaps = 99, count = 99;
  EXPECT_FALSE(info(board_.driver.pdev, &hal, &heaps, nullptr, &count, nullptr));
  EXPECT_EQ(heaps, 0u);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(hal.dwSize, 0u);
}

TEST_F(DirectDrawTest, VariantCOffersNoDirectDraw) {
  Boot(16, false);
  DisplayPdev *pdev = Pdev();
  pdev->ddFlags &= ~(uint32_t)DD_HOOKS_READY;
  pdev->attributeFlags = (pdev->attributeFlags & ~0x60u) | 0x40;
  EXPECT_TRUE(EnableDirectDrawHooks(pdev));
  EXPECT_FALSE(pdev->ddFlags & DD_HOOKS_READY);
  EXPECT_FALSE(DdHostEnable(&host_, &board_.driver));
  pdev->attributeFlags = (pdev->attributeFlags & ~0x60u) | 0x20;
  EXPECT_TRUE(EnableDirectDrawHooks(pdev));
  EXPECT_TRUE(pdev->ddHooks.IsBusy && pdev->ddHooks.InVBlank && pdev->ddHooks.WaitVBlankEnd &&
              pdev->ddHooks.WaitVBlankStart && pdev->ddHooks.GetScanLine && pdev->ddHooks.FifoReady);
}
