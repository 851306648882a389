// Scan-out: the picture the CRTC describes, read from video memory through the DAC.
#include <vector>

#include "../nt/kernel_fixture.h"
#include "kvx/engine.h"

namespace {

void Crtc(BYTE index, BYTE value) {
  KvxPortWrite(0x3D4, 1, index);
  KvxPortWrite(0x3D5, 1, value);
}

// A 64x64 mode at the given depth code, pitch in 8-byte units and start in 4-byte units.
void SetMode(BYTE depthCode, ULONG pitchUnits, ULONG startUnits) {
  KvxPortWrite(0x3C2, 1, 0x01);       // colour: CRTC at 0x3D4
  KvxPortWrite(0x3C4, 2, 0x5706);     // unlock the extended registers
  Crtc(0x11, 0x00);
  Crtc(0x01, 64 / 8 - 1);
  Crtc(0x12, 63);
  Crtc(0x07, 0x00);
  Crtc(0x13, (BYTE)pitchUnits);
  Crtc(0x19, (BYTE)((pitchUnits >> 8) << 5 | (startUnits >> 16)));
  Crtc(0x0C, (BYTE)(startUnits >> 8));
  Crtc(0x0D, (BYTE)startUnits);
  Crtc(0x28, depthCode);
}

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

}  // namespace
