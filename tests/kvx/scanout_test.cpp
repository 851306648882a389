// Scan-out: the picture the CRTC describes, read from video memory through the DAC.
#include <vector>

#include "../nt/kernel_fixture.h"
#include "kvx/engine.h"
#include "scan_mode.h"

namespace {

void Dac(BYTE index, BYTE r, BYTE g, BYTE b) {
  KvxPortWrite(0x3C8, 1, index);
  KvxPortWrite(0x3C9, 1, r);
  KvxPortWrite(0x3C9, 1, g);
  KvxPortWrite(0x3C9, 1, b);
}

class ScanoutTest : public KernelTest {};

struct ScanCase {
  const char *name;
  BYTE depthCode;
  ULONG bytesPerPixel;
  std::vector<BYTE> pixel;    // the bytes of pixel (5, 7)
  ULONG rgb;                  // what the screen shows there
};

TEST_F(ScanoutTest, PrimaryComesThroughTheDacAtEveryDepth) {
  const ScanCase cases[] = {
      {"8 bpp indexes the DAC", 1, 1, {0x42}, 0x102030},
      {"16 bpp is 5:5:5 through the DAC", 2, 2, {0x1F, 0x7C}, 0xFE00FC},      // red 31, green 0, blue 31
      {"32 bpp is x:8:8:8 through the DAC", 3, 4, {0x42, 0x00, 0xFF, 0x00}, 0xFE0030},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(c.name);
    KvxReset(nullptr);
    // The DAC is a ramp except entry 0x42 and 0xFF, so passing through it shows.
    for (ULONG i = 0; i < 256; i++) {
      Dac((BYTE)i, (BYTE)i, (BYTE)i, (BYTE)i);
    }
    Dac(0x42, 0x10, 0x20, 0x30);
    Dac(0xFF, 0xFE, 0xFD, 0xFC);
    Dac(0x00, 0x00, 0x00, 0xC0);
    const ULONG pitch = 128 * c.bytesPerPixel, start = 0x1000;
    SetMode(c.depthCode, pitch / 8, start / 4);
    size_t bytes = 0;
    BYTE *video = KvxVideoMemory(&bytes);
    memset(video, 0, bytes);
    memcpy(video + start + 7 * pitch + 5 * c.bytesPerPixel, c.pixel.data(), c.pixel.size());
    std::vector<ULONG> screen(64 * 64);
    ULONG width = 0, height = 0;
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 64u);
    EXPECT_EQ(screen[7 * 64 + 5], c.rgb);
    const ULONG black = 0x0000C0;   // entry 0 at every depth
    EXPECT_EQ(screen[7 * 64 + 6], black) << "the neighbour is zero through the DAC";
    EXPECT_EQ(screen[0], black);
  }
}

TEST_F(ScanoutTest, NoPictureWithoutAGraphicsModeOrRoom) {
  std::vector<ULONG> screen(64 * 64);
  ULONG width = 0, height = 0;
  SetMode(0, 16, 0);
  EXPECT_FALSE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height)) << "no depth";
  SetMode(3, 16, 0);
  EXPECT_FALSE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height)) << "pitch shorter than a line";
  SetMode(3, 32, 0);
  EXPECT_FALSE(KvxScreen(screen.data(), 64 * 63, &width, &height)) << "buffer too small";
  size_t bytes = 0;
  KvxVideoMemory(&bytes);
  SetMode(3, 32, (ULONG)(bytes - 64 * 256 + 4) / 4);
  EXPECT_FALSE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height)) << "past video memory";
  SetMode(3, 32, (ULONG)(bytes - 64 * 256) / 4);
  EXPECT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height)) << "the last line ends memory";
}

// A cursor image at video address 0x3F0000 whose texel (r, c) is opaque red only on the diagonal
// r == c, shown at a position word.
void PlaceCursor(ULONG position, BYTE crtc31) {
  BYTE *video = KvxVideoMemory(nullptr);
  memset(video + 0x3F0000, 0, 2048);
  for (int i = 0; i < 32; i++) {
    video[0x3F0000 + i * 64 + i * 2] = 0x00;
    video[0x3F0000 + i * 64 + i * 2 + 1] = 0xFC;   // 0xFC00: drawn, red 31
  }
  Crtc(0x30, 0x3F);
  Crtc(0x31, crtc31);
  KvxPhysWrite((uint64_t)KvxCurrentConfig()->registerBase + KVX_REG_CURSOR_POS, 4, position);
}

TEST_F(ScanoutTest, TheCursorLiesOnTopWhereThePositionWordSaysAndOnlyWhileOn) {
  struct Case {
    const char *name;
    ULONG position;
    BYTE crtc31;
    int x, y;        // a diagonal texel's screen place, or -1 when the cursor is not shown
  };
  const Case cases[] = {
      {"at (10, 20)", 20u << 16 | 10u, 0x00, 10, 20},
      {"partly above and left of the screen", 0xFFFEu << 16 | 0xFFFDu, 0x00, 0, 1},   // (-3, -2): texel 3
      {"turned off by CRTC 0x31 bit 0", 20u << 16 | 10u, 0x01, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxReset(nullptr);
    for (ULONG i = 0; i < 256; i++) {
      Dac((BYTE)i, (BYTE)i, (BYTE)i, (BYTE)i);
    }
    SetMode(1, 8, 0);                 // 8 bpp, all pixels 0: black through the DAC
    memset(KvxVideoMemory(nullptr), 0, 64 * 64);
    PlaceCursor(c.position, c.crtc31);
    std::vector<ULONG> screen(64 * 64);
    ULONG width = 0, height = 0;
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    ULONG red = 0;
    for (ULONG p : screen) {
      red += p == 0xFF0000;
    }
    if (c.x < 0) {
      EXPECT_EQ(red, 0u);
      continue;
    }
    EXPECT_EQ(screen[c.y * 64 + c.x], 0xFF0000u);
    EXPECT_EQ(screen[c.y * 64 + c.x + 1], 0u) << "a transparent texel shows the screen";
    EXPECT_EQ(red, c.x == 0 ? 29u : 32u) << "texels off the screen are dropped";
  }
}

}  // namespace

namespace {

BYTE CrtcRead(BYTE index) {
  KvxPortWrite(0x3D4, 1, index);
  return (BYTE)KvxPortRead(0x3D5, 1);
}

TEST_F(ScanoutTest, BeamFollowsTheTestClock) {
  SetMode(3, 32, 0);                  // 64 lines displayed
  Crtc(0x06, 98);                     // vertical total 100
  Crtc(0x34, 0xAA);
  Crtc(0x35, 0x55);
  KvxSetScanClock(62, 1);
  // Two displayed lines, the blank up to the total, then the display again.
  const BYTE expected[] = {0x00, 0x00, 0x09, 0x09};
  for (BYTE status : expected) {
    EXPECT_EQ(KvxPortRead(0x3DA, 1) & 0x09, status);
  }
  KvxSetScanClock(99, 1);
  EXPECT_EQ(KvxPortRead(0x3DA, 1) & 0x09, 0x09);
  EXPECT_EQ(KvxScanLine(), 0u) << "wrapped at the total";

  struct Case {
    BYTE sequencer5;
    ULONG line;
    BYTE high, low;
  };
  const Case cases[] = {{0x57, 0x123, 0x01, 0x23}, {0x57, 0x7FF, 0x07, 0xFF}, {0x99, 0x123, 0x55, 0xAA}};
  for (const Case &c : cases) {
    Crtc(0x06, 0xFF);
    Crtc(0x07, 0x21);                 // total 0x3FF + 2
    Crtc(0x25, 0x01);                 // and bit 10: 0x7FF + 2
    KvxSetScanClock(c.line, 0);
    KvxPortWrite(0x3C4, 1, 5);
    KvxPortWrite(0x3C5, 1, c.sequencer5);
    EXPECT_EQ(CrtcRead(0x35), c.high) << c.line;
    EXPECT_EQ(CrtcRead(0x34), c.low) << c.line;
  }
}

}  // namespace
