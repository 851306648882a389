// Brushes, dither and paint on the booted board: which patterns DrvRealizeBrush takes and what it
// makes of them, the ROPs DrvPaint draws with, and the dither patterns of DrvDitherColor.
#include "display_fixture.h"
#include "kvx/engine.h"

namespace {

// Boots the emulated board at a chosen depth and holds the display driver's brush handling against
// answers worked out here. The realize and paint tests go through the engine's GDI calls and
// compare the brush or the frame buffer with a pattern or a reference bitmap, while the dither
// tests call the driver's entry directly through these types. A test boots first, since the screen
// surface, the device data and the driver's entry table are read from the booted board.
typedef ULONG(APIENTRY *DitherProc)(DHPDEV, ULONG, ULONG, ULONG *);
typedef BOOL(APIENTRY *PaintProc)(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX);

class BrushTest : public DisplayTest {
protected:
  void Boot(uint32_t bpp) { BootAt(GdiDevmode(640, 480, bpp, 60)); }
  // Call once per boot: screen_ remembers a single lock, which TearDown releases even when an
  // ASSERT has left the test early.
  SURFOBJ *Screen() {
    screen_ = EngLockSurface(board_.driver.surface);
    return screen_;
  }
  void TearDown() override {
    if (screen_) EngUnlockSurface(screen_);
    DisplayTest::TearDown();
  }
  SURFOBJ *screen_ = nullptr;
};

// so points into the heap storage of bits. Moving a Pattern keeps those pointers good, but a
// copy's so would still point at the original's bits.
struct Pattern {
  std::vector<uint8_t> bits;
  SURFOBJ so;
};

Pattern MakePattern(ULONG format, LONG side) {
  static const ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};
  Pattern p;
  // Rows are rounded up to whole 32-bit words: 8 pixels at 1 bpp take 4 bytes, and at 16 bpp (128
  // + 31) / 32 * 4 = 16.
  LONG stride = (LONG)(((ULONG)side * kBits[format] + 31) / 32 * 4);
  p.bits.resize((size_t)stride * side);
  // 53 is odd, so 256 successive bytes all differ and a misplaced row or pixel shows.
  for (size_t i = 0; i < p.bits.size(); i++) p.bits[i] = (uint8_t)(i * 53 + 17);
  p.so = {};
  p.so.sizlBitmap = {side, side};
  p.so.pvBits = p.so.pvScan0 = p.bits.data();
  p.so.lDelta = stride;
  p.so.iBitmapFormat = format;
  return p;
}

TEST_F(BrushTest, RealizeTakesEightByEightPatternsItCanDraw) {
  struct Case {
    const char *name;
    uint32_t bpp;
    ULONG format;   // 0: the screen's
    LONG side;
    ULONG hatch;
    bool realised;
  } cases[] = {
      {"16x16 pattern", 16, 0, 16, 0, false},
      {"hatch bit 31", 16, 0, 8, 0x80000000, false},
      {"screen format at 8 bpp", 8, 0, 8, 0, true},
      {"screen format at 32 bpp", 32, 0, 8, 0, true},
      {"monochrome", 16, BMF_1BPP, 8, 0, true},
      {"4-bit on an 8-bit screen", 8, BMF_4BPP, 8, 0, false},
      {"4-bit on a 16-bit screen", 16, BMF_4BPP, 8, 0, true},
      {"8-bit on a 32-bit screen", 32, BMF_8BPP, 8, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.bpp);
    DisplayPdev *pdev = Pdev();
    ULONG format = c.format ? c.format : pdev->bitmapFormat;
    Pattern pattern = MakePattern(format, c.side);
    ULONG table[256];
    // At 16 bpp the entries are cut to 15 bits: entry 1 is 0x00132537, kept as 0x2537.
    for (ULONG i = 0; i < 256; i++) table[i] = (i * 0x00030507u + 0x00102030u) & (c.bpp == 16 ? 0x7FFF : 0xFFFFFF);
    XLATEOBJ xlate = {1, format == pdev->bitmapFormat ? (FLONG)XO_TRIVIAL : (FLONG)XO_TABLE, 0, 0, 256, table};
    BRUSHOBJ *brush = GdiCreateBrush(0, &pattern.so, &xlate, c.hatch, Screen());
    const DisplayBrush *realised = (const DisplayBrush *)BRUSHOBJ_pvGetRbrush(brush);
    // A pattern the driver refuses still counts as one realization, so a null result below means
    // it was asked and declined.
    EXPECT_EQ(GdiBrushRealizations(brush), 1u);
    ASSERT_EQ(realised != nullptr, c.realised);
    if (realised) {
      uint32_t bytes = pdev->bytesPerPixel;
      for (LONG y = 0; y < 8; y++) {
        const uint8_t *row = pattern.bits.data() + y * pattern.so.lDelta;
        if (format == BMF_1BPP) {
          // A monochrome brush keeps one byte per row, so the three padding bytes of each source
          // row are left out.
          EXPECT_EQ(realised->pattern[y], row[0]);
          continue;
        }
        for (LONG x = 0; x < 8; x++) {
          ULONG want = 0, got = 0;
          if (format == pdev->bitmapFormat) {
            memcpy(&want, row + x * bytes, bytes);
          } else if (format == BMF_4BPP) {
            // The left pixel of a pair is the high nibble: x = 2 reads the high half of byte 1, x
            // = 3 its low half.
            want = table[(row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF];
          } else {
            want = table[row[x]];
          }
          // Realised colour rows are packed without padding: at 16 bpp pixel (2, 1) lies at byte
          // (8 + 2) * 2 = 20.
          memcpy(&got, &realised->pattern[(y * 8 + x) * bytes], bytes);
          // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined.
          EXPECT_EQ(got, want & (bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1)) << x << ", " << y;
        }
      }
      EXPECT_EQ(realised->flags, format == BMF_1BPP ? (uint32_t)DISPLAY_BRUSH_MONO : 0u);
      if (format == BMF_1BPP) {
        EXPECT_EQ(realised->colour0, table[0]);
        EXPECT_EQ(realised->colour1, table[1]);
      }
    }
    GdiDeleteBrush(brush);
    EngUnlockSurface(screen_);
    // The next case boots at another depth with a new surface; the null keeps TearDown from
    // unlocking this one again.
    screen_ = nullptr;
    GdiBoardShutdown(&board_);
  }
}

// The same fill is drawn twice from the same starting pixels, by EngBitBlt with the ROP4 into a
// memory copy and by the paint call with the mix on the screen. The two pictures must then agree.
TEST_F(BrushTest, PaintDrawsWithTheRopOfItsMix) {
  struct Case {
    MIX mix;
    ROP4 rop4;
  } cases[] = {{0x0D0D, 0xF0F0}, {0x1010, 0xFFFF}, {0x0101, 0x0000}, {0x0707, 0x5A5A}, {0x0B0B, 0xAAAA},
               {0xFD0D, 0xF0F0}};   // the background masked as the foreground is
  Boot(16);
  DisplayPdev *pdev = Pdev();
  SURFOBJ *screen = Screen();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mix);
    // The varied background gives the XOR and no-op mixes something to work on; the mask keeps the
    // unused top bit of each 5-5-5 pixel clear.
    for (uint32_t i = 0; i < 64 * pdev->screenPitch; i++) pdev->frameBuffer[i] = (uint8_t)(i * 13 + 1) & 0x7F;
    std::vector<uint8_t> want(pdev->frameBuffer, pdev->frameBuffer + 64 * pdev->screenPitch);
    SURFOBJ ref = {};
    ref.sizlBitmap = {640, 64};
    ref.pvBits = ref.pvScan0 = want.data();
    ref.lDelta = (LONG)pdev->screenPitch;
    ref.iBitmapFormat = BMF_16BPP;
    CLIPOBJ *clip = EngCreateClip();
    // The right and bottom edges are exclusive, so 47 x 36 pixels are painted. The rest of the 64
    // compared rows shows any drawing outside the clip.
    RECTL area = {3, 4, 50, 40};
    GdiSetClipRects(clip, &area, 1);
    BRUSHOBJ *brush = GdiCreateBrush(0x1234, nullptr, nullptr, 0, screen);
    ASSERT_TRUE(EngBitBlt(&ref, nullptr, nullptr, clip, nullptr, &area, nullptr, nullptr, brush, nullptr, c.rop4));
    KvxTraceClear();
    ASSERT_TRUE(GdiPaint(screen, clip, brush, nullptr, c.mix)) << "the engine's dispatch reaches DrvPaint";
    ULONG rop = 0;
    KvxObjectMethod(0xA0004, 0x300, &rop);
    EXPECT_EQ(rop, BrushRopAsSource(c.rop4 & 0xFF));
    for (uint32_t i = 0; i < want.size(); i += 2) {
      uint16_t a, b;
      memcpy(&a, &want[i], 2);
      memcpy(&b, &pdev->frameBuffer[i], 2);
      ASSERT_EQ(a & 0x7FFF, b & 0x7FFF) << "byte " << i;
    }
    EngDeleteClip(clip);
    GdiDeleteBrush(brush);
  }
  EXPECT_EQ(KvxErrorCount(), 0u);
}

// With 64 dots for 256 greys a dot stands for 4 levels: 0x80 / 4 = 32. White must still fill all
// 64, though 255 / 4 is only 63.
TEST_F(BrushTest, MonochromeDitherSetsOneDotPerQuarterStepOfGrey) {
  Boot(8);
  DitherProc dither = (DitherProc)(void (*)(void))board_.driver.entries[INDEX_DrvDitherColor];
  struct Case {
    ULONG rgb;
    ULONG dots;
  } cases[] = {{0x000000, 0}, {0xFFFFFF, 64}, {0x808080, 32}, {0x0000FF, 19}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rgb);
    ULONG rows[8];
    // The fill sets bits above the low byte, so a row written as a single byte fails the check
    // below.
    memset(rows, 0xEE, sizeof rows);
    EXPECT_EQ(dither(board_.driver.pdev, DM_MONOCHROME, c.rgb, rows), (ULONG)DCR_DRIVER);
    ULONG dots = 0;
    for (ULONG r : rows) {
      EXPECT_EQ(r & ~0xFFu, 0u) << "pixels in the low byte only";
      dots += (ULONG)__builtin_popcount(r);
    }
    EXPECT_EQ(dots, c.dots);
  }
}

TEST_F(BrushTest, ColourDitherPlacesThePaletteIndicesOfItsRuns) {
  Boot(8);
  DitherProc dither = (DitherProc)(void (*)(void))board_.driver.entries[INDEX_DrvDitherColor];
  struct Case {
    const char *name;
    ULONG rgb;
    int uniform;   // the index of every byte, or -1
  } cases[] = {{"white", 0xFFFFFF, 255}, {"grey", 0x808080, 248}, {"black", 0, 0},
               {"red", 0x0000FF, 249},   {"blue", 0xFF0000, 252},  {"200, 100, 50", 0x3264C8, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t pattern[64];
    // 0xEE is not among the expected indices, so a byte the driver leaves unwritten is caught.
    memset(pattern, 0xEE, sizeof pattern);
    EXPECT_EQ(dither(board_.driver.pdev, DM_DEFAULT, c.rgb, (ULONG *)pattern), (ULONG)DCR_DRIVER);
    if (c.uniform >= 0) {
      for (uint8_t b : pattern) ASSERT_EQ(b, c.uniform);
      continue;
    }
    // Runs (4, vertex 3), (24, vertex 7), (25, vertex 9), (11, vertex 11): filled with 249, then 3
    // at dither positions 0-3, 248 at 4-27, 28-52 skipped, 251 at 53-63.
    static const uint8_t kOrder[64] = {0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48,
                                       9,  45, 13, 41, 27, 63, 31, 59, 11, 47, 15, 43, 25, 61, 29, 57,
                                       1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35, 17, 53, 21, 49,
                                       8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};
    for (int p = 0; p < 64; p++) {
      // The limits are running sums of the run counts: 4, 4 + 24 = 28, 28 + 25 = 53, and 53 + 11 =
      // 64. kOrder turns a position into a byte offset; position 1 is byte 36, row 4, column 4.
      int want = p < 4 ? 3 : p < 28 ? 248 : p < 53 ? 249 : 251;
      EXPECT_EQ(pattern[kOrder[p]], want) << "dither position " << p;
    }
    DitherRun runs[4];
    DitherRun *end = ComputeDitherRuns(c.rgb, runs);
    // Fewer runs would leave entries of the array unset, so the test stops here before the loop
    // reads them.
    ASSERT_EQ(end - runs, 4);
    const ULONG want[4][2] = {{4, 3}, {24, 7}, {25, 9}, {11, 11}};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(runs[i].count, want[i][0]);
      EXPECT_EQ(runs[i].vertex, want[i][1]);
    }
  }
}

}  // namespace
