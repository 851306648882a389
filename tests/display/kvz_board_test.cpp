// The display driver on a KVZ board at 640x480x16: variant C draws with the chip (a solid fill and
// a screen-to-screen copy, read back from video memory and from the scan-out), and offers no
// DirectDraw; in every 8-bpp mode it sets the mode, loads the palette and draws indexed colours.
#include "ddraw/ddraw_host.h"
#include "direct_draw.h"
#include "display_fixture.h"
#include "gdi/driver_calls.h"
#include "kvx/engine.h"
#include "../engine_errors.h"

namespace {

const uint16_t kBoardBackground = 0x1234;
const uint16_t kBoardRed = 0x7C00;

class KvzBoardTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.chip = KvxChipKVZ;
    config.straps = 1;   // 4 MB, the memory the core stand-in's frame-buffer region covers
    BootAt(GdiDevmode(640, 480, 16, 60), &config);
  }
  uint16_t Pixel(LONG x, LONG y) {
    return *(uint16_t *)(Pdev()->frameBuffer + y * Pdev()->screenPitch + x * 2);
  }
  DdHost host_ = {};
};

TEST_F(KvzBoardTest, TheChipFillsAndCopiesOnTheScreen) {
  DisplayPdev *pdev = Pdev();
  ASSERT_EQ(pdev->attributeFlags & (DISPLAY_VARIANT_B | DISPLAY_VARIANT_C), (uint32_t)DISPLAY_VARIANT_C);
  ASSERT_EQ(pdev->screenPitch, 1280u);
  GdiSynchronize(&board_.driver);
  for (LONG y = 0; y < 100; y++) {
    for (LONG x = 0; x < 160; x++) {
      *(uint16_t *)(pdev->frameBuffer + y * pdev->screenPitch + x * 2) = kBoardBackground;
    }
  }
  SURFOBJ *screen = EngLockSurface(board_.driver.surface);
  ASSERT_NE(screen, nullptr);
  BRUSHOBJ *brush = GdiCreateBrush(kBoardRed, nullptr, nullptr, 0, screen);
  RECTL fill = {10, 10, 74, 42};
  KvxTraceClear();
  EXPECT_TRUE(GdiBitBlt(screen, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, brush, nullptr, 0xF0F0));
  RECTL copy = {100, 60, 132, 76};
  POINTL from = {10, 10};
  EXPECT_TRUE(GdiBitBlt(screen, screen, nullptr, nullptr, nullptr, &copy, &from, nullptr, nullptr, nullptr, 0xCCCC));
  GdiSynchronize(&board_.driver);
  EXPECT_GT(KvxTraceCount(), 0u) << "the chip drew";
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  struct Probe {
    LONG x, y;
    uint16_t want;
  } probes[] = {
      {10, 10, kBoardRed},         {73, 41, kBoardRed},         {9, 10, kBoardBackground},   {74, 10, kBoardBackground},
      {10, 9, kBoardBackground},   {10, 42, kBoardBackground},  {100, 60, kBoardRed},        {131, 75, kBoardRed},
      {99, 60, kBoardBackground},  {132, 60, kBoardBackground}, {100, 76, kBoardBackground}, {0, 0, kBoardBackground},
  };
  for (const Probe &p : probes) {
    EXPECT_EQ(Pixel(p.x, p.y), p.want) << p.x << "," << p.y;
  }
  // The scan-out shows the mode the KVZ was set to, and the fill's red through the DAC.
  std::vector<ULONG> shown(640 * 480);
  ULONG width = 0, height = 0;
  ASSERT_TRUE(KvxScreen(shown.data(), (ULONG)shown.size(), &width, &height));
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(shown[10 * 640 + 10] & 0x00FFFF, 0u);
  EXPECT_NE(shown[10 * 640 + 10] & 0xFF0000, 0u);
  EXPECT_EQ(shown[60 * 640 + 100], shown[10 * 640 + 10]);
  GdiDeleteBrush(brush);
  EngUnlockSurface(screen);
}

// Every 8-bpp mode the driver lists on the KVZ, reached by the engine's mode change: the palette
// the engine loads reaches the DAC (variant C has no palette object, the miniport's colour
// registers carry it), indexed fills by the chip show their palette colours in the scan-out, and
// so they do after the display was left and entered again, whose mode set reloads a grey ramp.
TEST_F(KvzBoardTest, EveryEightBitModeShowsThePaletteThroughTheDac) {
  std::vector<DEVMODEW> modes(256);
  ULONG bytes = GdiGetModes(&board_.driver, board_.device, (ULONG)(modes.size() * sizeof(DEVMODEW)), modes.data());
  modes.resize(bytes / sizeof(DEVMODEW));
  // Not the grey ramp and not the default palette: red, green and blue all differ.
  std::vector<ULONG> colours(256);
  for (ULONG i = 0; i < 256; i++) {
    colours[i] = (i * 5 + 3) % 256 | (255 - i) << 8 | (i * 11 + 7) % 256 << 16;
  }
  HPALETTE palette = EngCreatePalette(PAL_INDEXED, 256, colours.data(), 0, 0, 0);
  ASSERT_NE(palette, nullptr);
  const struct Fill {
    ULONG index;
    RECTL rect;
  } fills[] = {{1, {0, 0, 16, 8}}, {77, {40, 20, 72, 52}}, {200, {100, 3, 101, 90}}, {254, {5, 60, 37, 61}}};
  std::vector<ULONG> shown;
  int eightBit = 0;
  for (DEVMODEW &mode : modes) {
    if (mode.dmBitsPerPel != 8) {
      continue;
    }
    eightBit++;
    SCOPED_TRACE(std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight) + "x8@" +
                 std::to_string(mode.dmDisplayFrequency));
    ASSERT_TRUE(GdiChangeMode(&board_.driver, &mode));
    DisplayPdev *pdev = Pdev();
    ASSERT_EQ(pdev->attributeFlags & (DISPLAY_VARIANT_B | DISPLAY_VARIANT_C), (uint32_t)DISPLAY_VARIANT_C);
    ASSERT_EQ(pdev->bitsPerPixel, 8u);
    ASSERT_TRUE(GdiSetPalette(&board_.driver, palette, 0, 256));
    SURFOBJ *screen = EngLockSurface(board_.driver.surface);
    ASSERT_NE(screen, nullptr);
    KvxTraceClear();
    for (const Fill &f : fills) {
      BRUSHOBJ *brush = GdiCreateBrush(f.index, nullptr, nullptr, 0, screen);
      RECTL r = f.rect;
      EXPECT_TRUE(GdiBitBlt(screen, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0));
      GdiDeleteBrush(brush);
    }
    EngUnlockSurface(screen);
    GdiSynchronize(&board_.driver);
    EXPECT_GT(KvxTraceCount(), 0u) << "the chip drew";
    for (bool again : {false, true}) {
      SCOPED_TRACE(again ? "after leaving the display and entering it again" : "after the mode change");
      if (again) {
        ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
        ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
      }
      shown.assign((size_t)mode.dmPelsWidth * mode.dmPelsHeight, 0);
      ULONG width = 0, height = 0;
      ASSERT_TRUE(KvxScreen(shown.data(), (ULONG)shown.size(), &width, &height));
      ASSERT_EQ(width, mode.dmPelsWidth);
      ASSERT_EQ(height, mode.dmPelsHeight);
      for (const Fill &f : fills) {
        ULONG c = colours[f.index];
        ULONG rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        const RECTL &r = f.rect;
        for (POINTL p : {POINTL{r.left, r.top}, POINTL{r.right - 1, r.bottom - 1}}) {
          EXPECT_EQ(shown[(size_t)p.y * width + p.x], rgb) << "index " << f.index << " at " << p.x << "," << p.y;
        }
      }
    }
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  }
  EXPECT_EQ(eightBit, 46) << "the 8-bpp modes the driver lists on the KVZ";
  EngDeletePalette(palette);
}

// Variant C has no vertical-blank or scan-line procedures: the HAL is refused on the board itself.
TEST_F(KvzBoardTest, DirectDrawIsRefused) {
  EXPECT_FALSE(Pdev()->ddFlags & DD_HOOKS_READY);
  EXPECT_FALSE(DdHostEnable(&host_, &board_.driver));
  DdHostDisable(&host_);
  EXPECT_GT(KvxObjectCount(), 0u) << "GDI keeps its graph";
}

}  // namespace
