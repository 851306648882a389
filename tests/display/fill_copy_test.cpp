// Solid fills and screen copies drawn by the driver on the simulated engine, compared pixel for
// pixel with the GDI engine stand-in's reference rasterizer on a copy of the same screen, at every
// depth; then the FIFO traffic the fills make (surfaces written once, clip reset once, colour
// of the opaque mask, credits kept with the FIFO nearly full).
#include "fifo.h"
#include "kvx/engine.h"
#include "screen_test.h"

namespace {

// kSolid is zero and the default in DrawCase, so it selects fillSolid with the case's colour; the
// other two go through fillPattern with a brush from MakeBrush.
enum Brush { kSolid = 0, kMono, kColour };

struct DrawCase {
  const char *name;
  // When set, the case must list exactly one rectangle, because the copy is issued once with the
  // bounds of the list as its target.
  bool copy;
  // Both bytes are equal in every case, so foreground and background use the same raster operation
  // and no mask is involved.
  ULONG rop4;
  ULONG colour;           // fills
  std::vector<RECTL> rects;
  POINTL source;          // copies: where the single target rectangle's pixels come from
  Brush brush = kSolid;
  // Where the 8x8 pattern is anchored on the screen. It may be negative, and it is used only for
  // patterned brushes; solid fills get {0, 0}.
  POINTL origin = {0, 0};
};

// The four copies overlap their own source and move it in each diagonal direction, so a wrong scan
// order would read pixels already overwritten. For example, copy-right-down takes (15, 17) to (20,
// 22), five pixels each way.
const std::vector<DrawCase> kDrawCases = {
    {"patcopy", false, 0xF0F0, 0x12345678, {{3, 5, 40, 20}, {10, 30, 61, 62}}, {}},
    {"patinvert", false, 0x5A5A, 0x00A5C3E1, {{0, 0, 64, 64}}, {}},
    {"pattern-and-dest", false, 0xA0A0, 0x00F0F0F0, {{7, 9, 33, 50}}, {}},
    {"not-pattern-or-dest", false, 0xAFAF, 0x000F1E2D, {{1, 2, 3, 4}, {20, 20, 64, 21}}, {}},
    {"blackness", false, 0x0000, 0x00FFFFFF, {{5, 5, 60, 60}}, {}},
    {"whiteness", false, 0xFFFF, 0, {{0, 10, 64, 20}}, {}},
    {"dstinvert", false, 0x5555, 0x00123456, {{30, 0, 64, 64}}, {}},
    {"copy-right-down", true, 0xCCCC, 0, {{20, 22, 52, 50}}, {15, 17}},
    {"copy-left-up", true, 0xCCCC, 0, {{10, 8, 40, 40}}, {16, 13}},
    {"copy-right-up", true, 0x6666, 0, {{24, 4, 60, 30}}, {19, 9}},
    {"copy-left-down", true, 0x8888, 0, {{3, 20, 33, 60}}, {9, 14}},
    {"mono-patcopy", false, 0xF0F0, 0, {{3, 5, 40, 20}, {10, 30, 61, 62}}, {}, kMono, {3, 5}},
    {"mono-patinvert", false, 0x5A5A, 0, {{0, 0, 64, 64}}, {}, kMono, {13, 2}},
    {"mono-and", false, 0xA0A0, 0, {{7, 9, 33, 50}}, {}, kMono, {-3, 6}},
    {"colour-patcopy-narrow", false, 0xF0F0, 0, {{3, 5, 34, 20}, {1, 30, 9, 34}}, {}, kColour, {5, 3}},
    {"colour-patcopy-wide", false, 0xF0F0, 0, {{3, 1, 303, 60}}, {}, kColour, {2, 7}},
    {"colour-patcopy-32", false, 0xF0F0, 0, {{9, 6, 41, 47}}, {}, kColour, {0, 0}},
    {"colour-patinvert", false, 0x5A5A, 0, {{6, 3, 47, 61}}, {}, kColour, {11, 13}},
    {"colour-not-pattern", false, 0x0F0F, 0, {{2, 2, 19, 11}}, {}, kColour, {1, 1}},
};

const uint8_t kMonoRows[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x37};

// The same 8x8 brush in the driver's realized form and in the reference's.
struct TestBrush {
  // Kept as raw bytes and read through a DisplayBrush pointer, because the pattern's length
  // depends on the pixel size.
  std::vector<uint8_t> driver;
  GdiPatternBrush reference;
};

// Fills both forms from the same values, so a difference on screen comes from drawing and not from
// the brush. A mono brush is two colours and eight row bytes; a colour brush is 64 pixels of the
// given byte size. Colours are cut to the bits the depth uses.
TestBrush MakeBrush(Brush kind, uint32_t bytes, uint32_t used) {
  TestBrush b;
  b.driver.assign(32 + 64 * bytes, 0);
  DisplayBrush *d = (DisplayBrush *)b.driver.data();
  b.reference = {};
  b.reference.bytesPerPixel = bytes;
  if (kind == kMono) {
    d->flags = DISPLAY_BRUSH_MONO;
    d->colour1 = b.reference.colour1 = 0x00C35A17 & used;
    d->colour0 = b.reference.colour0 = 0x003C96E8 & used;
    memcpy(d->pattern, kMonoRows, 8);
    memcpy(b.reference.bits, kMonoRows, 8);
    b.reference.mono = 1;
    return b;
  }
  for (uint32_t i = 0; i < 64; i++) {
    // Multiplying by a large odd constant scatters the colours, so a pixel taken from the wrong
    // place in the tile shows up. Pixel 1 gives 0x04F1BBCD after the shift, and 0xF1BBCD under a
    // 24-bit mask.
    uint32_t v = (i * 0x9E3779B9u >> 5) & used;
    for (uint32_t k = 0; k < bytes; k++) {
      // Pixels are stored low byte first: 0xF1BBCD in four bytes becomes CD BB F1 00.
      d->pattern[i * bytes + k] = b.reference.bits[i * bytes + k] = (uint8_t)(v >> (8 * k));
    }
  }
  return b;
}

class FillCopyTest : public ScreenTest {};

// Smallest rectangle around the whole list, which must not be empty since the first entry seeds
// the result. {3, 5, 40, 20} and {10, 30, 61, 62} give {3, 5, 61, 62}.
RECTL Bounds(const std::vector<RECTL> &rects) {
  RECTL b = rects[0];
  for (const RECTL &r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

// Each case draws twice from the same starting pixels: EngBitBlt on a memory copy, then the driver
// on the simulated screen. The results are compared over the whole area, so stray pixels outside
// the target fail as well.
TEST_F(FillCopyTest, ChipPixelsEqualTheReferenceAtEveryDepth) {
  for (const DepthFormat &d : kDepths) {
    Boot(d.bpp);
    DisplayPdev *pdev = Pdev();
    for (const DrawCase &c : kDrawCases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(d.bpp) + " bpp");
      Prefill(d);
      // Must be taken after Prefill and before the driver draws, or the two sides would start from
      // different pixels.
      std::vector<uint8_t> reference(pdev->frameBuffer, pdev->frameBuffer + kArea * pdev->screenPitch);
      const std::vector<uint8_t> prefilled = reference;
      SURFOBJ so = {};
      so.sizlBitmap = {(LONG)kWide, (LONG)kArea};
      so.pvScan0 = so.pvBits = reference.data();
      // Using the screen's own pitch keeps every pixel at the same offset in the copy as in the
      // frame buffer.
      so.lDelta = (LONG)pdev->screenPitch;
      so.iBitmapFormat = d.bmf;
      RECTL target = Bounds(c.rects);
      POINTL origin = {0, 0};
      if (c.copy) {
        POINTL source = c.source;
        ASSERT_TRUE(EngBitBlt(&so, &so, nullptr, nullptr, nullptr, &target, &source, nullptr, nullptr, nullptr, c.rop4));
        pdev->functions.bltScreenToScreen(pdev, 1, &target, c.rop4, &source, &target);
      } else {
        CLIPOBJ *clip = EngCreateClip();
        // EngBitBlt receives only the bounding rectangle, so the clip is what confines it to the
        // listed rectangles. The driver is handed the list directly.
        GdiSetClipRects(clip, c.rects.data(), (ULONG)c.rects.size());
        TestBrush patterned = MakeBrush(c.brush, pdev->bytesPerPixel, d.used);
        BRUSHOBJ brush = {c.colour & d.used, nullptr, 0};
        if (c.brush != kSolid) {
          // A solid colour of 0xFFFFFFFF marks the brush as not solid, so the pattern is taken
          // from the realized object in the second field.
          brush = {0xFFFFFFFF, &patterned.reference, 0};
          origin = c.origin;
        }
        ASSERT_TRUE(EngBitBlt(&so, nullptr, nullptr, clip, nullptr, &target, nullptr, nullptr, &brush, &origin, c.rop4));
        EngDeleteClip(clip);
        if (c.brush == kSolid) {
          pdev->functions.fillSolid(pdev, (ULONG)c.rects.size(), c.rects.data(), c.rop4, c.colour & d.used, &origin);
        } else {
          pdev->functions.fillPattern(pdev, (ULONG)c.rects.size(), c.rects.data(), c.rop4,
                                      (const DisplayBrush *)patterned.driver.data(), &origin);
        }
      }
      // Without this, a case that leaves the screen as it was would pass even if the driver drew
      // nothing.
      EXPECT_NE(reference, prefilled) << "the case changes nothing";
      PixelView want = {reference.data(), pdev->screenPitch, pdev->bytesPerPixel, kWide, kArea, d.used};
      EXPECT_EQ(ComparePixels(want, Screen(d), std::string(c.name) + "-" + std::to_string(d.bpp)), 0u);
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
    // The board is shut down at the end of each depth so that the next Boot starts afresh.
    GdiBoardShutdown(&board_);
  }
}

// The methods written through the FIFO since the trace was cleared, as (object, method).
std::vector<std::pair<ULONG, ULONG>> Writes(ULONG object) {
  std::vector<std::pair<ULONG, ULONG>> out;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    if (e.object == object) {
      // Each pair holds the method and its value; the object serves only as the filter.
      out.push_back({e.method, e.value});
    }
  }
  return out;
}

// Every call is made twice with equal arguments, and the trace must show the effect of the first
// alone. The fills are expected to leave the destination surface unwritten too, since its list
// holds just the 0x1000 update.
TEST_F(FillCopyTest, SurfacesAreWrittenOnlyWhenTheyChangeAndTheClipIsResetOnceAfterAModeSet) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  ASSERT_EQ(pdev->clipDirty, 1u);
  // Drops what Boot wrote, so only the calls below are counted.
  KvxTraceClear();
  RECTL r = {0, 0, 8, 8};
  POINTL origin = {0, 0};
  pdev->functions.fillSolid(pdev, 1, &r, 0xF0F0, 0x1F, &origin);
  pdev->functions.fillSolid(pdev, 1, &r, 0xF0F0, 0x1F, &origin);
  SetDestSurface(pdev, 0x1000, 1280);
  SetDestSurface(pdev, 0x1000, 1280);
  SetSourceSurface(pdev, 0x2000, 1280);
  SetSourceSurface(pdev, 0x2000, 1280);
  // Origin, then size with the height in the high half and the width in the low half.
  std::vector<std::pair<ULONG, ULONG>> clip = {{0x300, 0}, {0x304, pdev->memoryLines << 16 | 0x7FFF}};
  EXPECT_EQ(Writes(0xA0006), clip);
  std::vector<std::pair<ULONG, ULONG>> dest = {{0x30C, 0x1000}, {0x308, 1280}};
  // Unlike the destination, the source update starts with a method 0 write naming its object,
  // followed by offset and pitch.
  std::vector<std::pair<ULONG, ULONG>> source = {{0, 0xA00F4}, {0x30C, 0x2000}, {0x308, 1280}};
  EXPECT_EQ(Writes(0xA00F2), dest);
  EXPECT_EQ(Writes(0xA00F4), source);
  // Binding 5 must read 0xA0005 once the surface updates are done, even though one of them named
  // another object.
  EXPECT_EQ(KvxBinding(5), 0xA0005u);
  EXPECT_EQ(pdev->clipDirty, 0u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

// What a colour-pattern fill of one rectangle sent: images whose size in is one 8x1 tile, image
// data words, and the screen copies (widths along the top row, heights of the copies downward).
struct PatternTraffic {
  ULONG tileImages = 0, dataWords = 0;
  std::vector<LONG> rowCopies, columnCopies;
};

// Replays the trace and remembers the latest source and destination points, packed as y in the
// high half and x in the low. The size write completes a copy. Differing y values mean a copy
// downward; equal ones mean a copy along a row, recorded only for the top row because lower rows
// would repeat it.
PatternTraffic TrafficOf(LONG top) {
  PatternTraffic t;
  ULONG source = 0, dest = 0;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    if (e.object == 0xA0000 && e.method == 0x30C && e.value == 0x10008) {
      t.tileImages++;
    } else if (e.object == 0xA0000 && e.method >= 0x400) {
      t.dataWords++;
    } else if (e.object == 0xA0001 && e.method == 0x300) {
      source = e.value;
    } else if (e.object == 0xA0001 && e.method == 0x304) {
      dest = e.value;
    } else if (e.object == 0xA0001 && e.method == 0x308) {
      if ((source >> 16) != (dest >> 16)) {
        t.columnCopies.push_back((LONG)(e.value >> 16));
      } else if ((LONG)(dest >> 16) == top) {
        t.rowCopies.push_back((LONG)(e.value & 0xFFFF));
      }
    }
  }
  return t;
}

// A tile line is sent as an 8x1 image, widened by copies along the row, then repeated downward. At
// 300 pixels the first tile and copies 8, 8, 8 reach 32, four of 32 reach 160, 128 reaches 288,
// and 8 and 4 finish it. Narrow fills send every row as data: 31 pixels at 16 bpp are 62 bytes, or
// 16 words. At 8 bpp even the 300-wide fill is streamed, 75 words a row.
TEST_F(FillCopyTest, ColourPatcopyBuildsWideFillsFromTilesAndStreamsNarrowOnes) {
  struct Case {
    uint32_t bpp;
    LONG width, height;
    ULONG tileImages, dataWords;
    std::vector<LONG> rowCopies, columnCopies;
  } cases[] = {
      {16, 31, 5, 0, 5 * 16, {}, {}},
      {16, 32, 5, 5, 5 * 4, {8, 8, 8}, {}},
      {16, 300, 8, 8, 8 * 4, {8, 8, 8, 32, 32, 32, 32, 128, 8, 4}, {}},
      {16, 300, 200, 8, 8 * 4, {8, 8, 8, 32, 32, 32, 32, 128, 8, 4}, {8, 8, 8, 32, 32, 32, 32, 32, 8}},
      {32, 40, 9, 8, 8 * 8, {8, 8, 8, 8}, {1}},
      {8, 300, 20, 0, 20 * 75, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bpp) + " bpp " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Boot(c.bpp);
    DisplayPdev *pdev = Pdev();
    TestBrush brush = MakeBrush(kColour, pdev->bytesPerPixel, 0xFFFFFF);
    // The corner and the brush origin are not multiples of eight apart, so tiles start partway
    // into the pattern.
    RECTL r = {5, 7, 5 + c.width, 7 + c.height};
    POINTL origin = {1, 2};
    KvxTraceClear();
    pdev->functions.fillPattern(pdev, 1, &r, 0xF0F0, (const DisplayBrush *)brush.driver.data(), &origin);
    PatternTraffic t = TrafficOf(r.top);
    EXPECT_EQ(t.tileImages, c.tileImages);
    EXPECT_EQ(t.dataWords, c.dataWords);
    EXPECT_EQ(t.rowCopies, c.rowCopies);
    EXPECT_EQ(t.columnCopies, c.columnCopies);
    EXPECT_EQ(KvxErrorCount(), 0u);
    GdiBoardShutdown(&board_);
  }
}

TEST_F(FillCopyTest, HostImageRowsGoOutInTheLargestBurstsAndLandWhole) {
  struct Case {
    uint32_t bpp;
    LONG width;
    // The entries add up to the row's length in dwords: 45 pixels at 16 bpp are 90 bytes, rounded
    // up to 23, sent as 16 + 4 + 2 + 1.
    std::vector<ULONG> rowBursts;   // dwords per burst of one row
  } cases[] = {
      {32, 70, {31, 31, 8}}, {16, 45, {16, 4, 2, 1}}, {16, 7, {3, 1}}, {8, 5, {1, 1}}, {8, 1, {1}}, {32, 4, {4}},
  };
  const uint32_t rows = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bpp) + " bpp, " + std::to_string(c.width) + " wide");
    Boot(c.bpp);
    DisplayPdev *pdev = Pdev();
    // Relies on kDepths listing the 8 bpp format first, 16 bpp second and 32 bpp third.
    const DepthFormat &d = c.bpp == 8 ? kDepths[0] : c.bpp == 16 ? kDepths[1] : kDepths[2];
    Prefill(d);
    uint32_t bytes = pdev->bytesPerPixel, rowBytes = (uint32_t)c.width * bytes;
    // Counted in dwords. For 90 bytes it is 23 + 2 = 25, so a pump that ignored the stride would
    // send the gap as pixels.
    uint32_t stride = (rowBytes + 3) / 4 + 2;   // rows further apart than they are long
    std::vector<uint8_t> image(stride * 4 * rows);
    for (size_t i = 0; i < image.size(); i++) {
      image[i] = (uint8_t)(i * 37 + 11);
    }
    // Width rounded up to whole dwords in pixels: 45 at 16 bpp becomes 46, and 5 at 8 bpp becomes
    // 8.
    uint32_t perDword = 4 / bytes, padded = ((uint32_t)c.width + perDword - 1) / perDword * perDword;
    std::vector<uint8_t> before(pdev->frameBuffer, pdev->frameBuffer + kArea * pdev->screenPitch);
    FifoWait(pdev, 16);
    FifoMethod1(pdev, 4, 0x300, 0xCC);
    // Places the image at x 2, y 3. The next two writes give the drawn size with the true width
    // and the incoming size with the padded width, which is why the padding is consumed but not
    // drawn.
    FifoMethod1(pdev, 0, 0x304, 3u << 16 | 2u);
    FifoMethod1(pdev, 0, 0x308, rows << 16 | (uint32_t)c.width);
    FifoMethod1(pdev, 0, 0x30C, rows << 16 | padded);
    KvxTraceClear();
    PumpImageData(pdev, image.data(), rowBytes, rows, stride);
    std::vector<ULONG> bursts;
    KvxTraceEntry e;
    for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
      // Words of one burst go to rising methods from 0x400, so each 0x400 marks the start of a new
      // burst.
      if (e.method == 0x400) {
        bursts.push_back(0);
      }
      bursts.back()++;
    }
    std::vector<ULONG> want;
    for (uint32_t r = 0; r < rows; r++) {
      want.insert(want.end(), c.rowBursts.begin(), c.rowBursts.end());
    }
    EXPECT_EQ(bursts, want);
    for (uint32_t y = 0; y < rows; y++) {
      const uint8_t *screenRow = pdev->frameBuffer + (3 + y) * pdev->screenPitch;
      for (LONG x = 0; x < c.width; x++) {
        uint32_t want = 0, got = 0;
        memcpy(&want, &image[y * stride * 4 + x * bytes], bytes);
        memcpy(&got, screenRow + (2 + x) * bytes, bytes);
        // The screen value is not masked, so bits the depth does not use must arrive as zero.
        ASSERT_EQ(got, want & d.used) << "pixel " << x << ", " << y;
      }
      // The padding of a row is not drawn.
      EXPECT_EQ(memcmp(screenRow + (2 + c.width) * bytes, &before[(3 + y) * pdev->screenPitch + (2 + c.width) * bytes],
                       bytes), 0);
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
    GdiBoardShutdown(&board_);
  }
}

// Sizes are rounded up to dwords first: 90 bytes make 23, sent as 16 + 4 + 1 + 1 + 1. There is no
// burst of two here, unlike the image rows above.
TEST_F(FillCopyTest, ByteRunsGoOutInBurstsOfSixteenThenFourThenOneWithTheTailZeroPadded) {
  Boot(8);
  DisplayPdev *pdev = Pdev();
  struct Case {
    uint32_t count;
    std::vector<ULONG> bursts;
  } cases[] = {{1, {1}}, {7, {1, 1}}, {64, {16}}, {90, {16, 4, 1, 1, 1}}, {20, {4, 1}}};
  uint8_t bytes[96];
  for (uint32_t i = 0; i < sizeof bytes; i++) {
    // The values run from 0xA0 to 0xFF and are never zero, so bytes read past the end of a run
    // cannot pass for zero padding.
    bytes[i] = (uint8_t)(0xA0 + i);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    FifoWait(pdev, 12);   // an image that takes the run and draws none of it
    FifoMethod1(pdev, 0, 0x304, 0);
    FifoMethod1(pdev, 0, 0x308, 0);
    // One row of 128 pixels at 8 bpp, longer than the largest padded run of 92 bytes, so the image
    // can take every run whole.
    FifoMethod1(pdev, 0, 0x30C, 1u << 16 | 128u);
    KvxTraceClear();
    PumpBytes(pdev, bytes, c.count);
    std::vector<ULONG> bursts, words;
    KvxTraceEntry e;
    for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
      if (e.method == 0x400) {
        bursts.push_back(0);
      }
      bursts.back()++;
      words.push_back(e.value);
    }
    EXPECT_EQ(bursts, c.bursts);
    // Starts at zero so that only the real tail bytes are set. For a count of 7 the last word is
    // 0x00A6A5A4.
    uint32_t last = 0;
    memcpy(&last, bytes + (words.size() - 1) * 4, c.count - (words.size() - 1) * 4);
    EXPECT_EQ(words.back(), last);
  }
}

// The fill colour reaches the engine as the source operand, so pattern codes are sent as their
// source equivalents: 0xF0 becomes 0xCC and 0x5A becomes 0x66. Codes that use no pattern go
// unchanged, with the colour replaced by zero but the mask still set.
TEST_F(FillCopyTest, FillColoursCarryTheOpaqueMaskAndAColourlessRopSendsColourZero) {
  struct Case {
    ULONG rop4, colour, sentRop, sentColour;
  } cases[] = {
      {0xF0F0, 0x1234, 0xCC, 0x1234 | 0x8000},
      {0x5A5A, 0x0042, 0x66, 0x0042 | 0x8000},
      {0x5555, 0x7777, 0x55, 0x8000},
      {0x0000, 0x7777, 0x00, 0x8000},
      {0xFFFF, 0x1111, 0xFF, 0x8000},
  };
  Boot(16);
  DisplayPdev *pdev = Pdev();
  for (const Case &c : cases) {
    KvxTraceClear();
    RECTL r = {2, 3, 10, 7};
    POINTL origin = {0, 0};
    pdev->functions.fillSolid(pdev, 1, &r, c.rop4, c.colour, &origin);
    ULONG value = 0;
    ASSERT_TRUE(KvxObjectMethod(0xA0004, 0x300, &value));
    EXPECT_EQ(value, c.sentRop) << std::hex << c.rop4;
    ASSERT_TRUE(KvxObjectMethod(0xA0003, 0x304, &value));
    EXPECT_EQ(value, c.sentColour) << std::hex << c.rop4;
    ASSERT_TRUE(KvxObjectMethod(0xA0003, 0x400, &value));
    // Top-left corner as y 3, x 2; the size checked below is height 4, width 8.
    EXPECT_EQ(value, 3u << 16 | 2u);
    ASSERT_TRUE(KvxObjectMethod(0xA0003, 0x404, &value));
    EXPECT_EQ(value, 4u << 16 | 8u);
  }
}

// The simulator draws nothing for a colour without its opaque bits, so the mask is what makes
// fills appear, not an assumption of the model.
TEST_F(FillCopyTest, AColourWithoutTheOpaqueMaskDrawsNothing) {
  for (const DepthFormat &d : kDepths) {
    SCOPED_TRACE(d.bpp);
    Boot(d.bpp);
    DisplayPdev *pdev = Pdev();
    Prefill(d);
    std::vector<uint8_t> before(pdev->frameBuffer, pdev->frameBuffer + kArea * pdev->screenPitch);
    FifoWait(pdev, 12);
    FifoMethod1(pdev, 3, 0x304, 0x55);
    FifoMethod1(pdev, 3, 0x400, 0);
    FifoMethod1(pdev, 3, 0x404, kArea << 16 | kArea);
    EXPECT_EQ(memcmp(before.data(), pdev->frameBuffer, before.size()), 0);
    // The same fill with only the mask added. It shows that the blank result above came from the
    // colour and not from a wrong position or size.
    FifoWait(pdev, 12);
    FifoMethod1(pdev, 3, 0x304, 0x55 | pdev->opaqueMask);
    FifoMethod1(pdev, 3, 0x400, 0);
    FifoMethod1(pdev, 3, 0x404, kArea << 16 | kArea);
    EXPECT_NE(memcmp(before.data(), pdev->frameBuffer, before.size()), 0);
    GdiBoardShutdown(&board_);
  }
}

TEST_F(FillCopyTest, NearlyFullFifoKeepsEveryWriteWithinItsCredit) {
  Boot(32);
  DisplayPdev *pdev = Pdev();
  std::vector<USHORT> counts;
  for (int i = 0; i < 400; i++) {
    // Runs 0, 4, 8 up to 64 and then starts over, so the driver meets both an empty FIFO and small
    // amounts of room.
    counts.push_back((USHORT)(4 * (i % 17)));   // from empty up to 64 bytes, never the whole FIFO
  }
  // Discards any credit left from Boot, so the first wait has to read a scripted count.
  pdev->fifoFree = 0;
  KvxScriptFreeCounts(counts.data(), (ULONG)counts.size());
  RECTL rects[3] = {{0, 0, 4, 4}, {8, 8, 16, 16}, {20, 0, 30, 5}};
  RECTL wide = {3, 2, 200, 30};
  POINTL origin = {3, 1}, source = {1, 1};
  TestBrush mono = MakeBrush(kMono, 4, 0xFFFFFF), colour = MakeBrush(kColour, 4, 0xFFFFFF);
  pdev->functions.fillSolid(pdev, 3, rects, 0xF0F0, 0x123456, &origin);
  pdev->functions.bltScreenToScreen(pdev, 3, rects, 0xCCCC, &source, &rects[0]);
  pdev->functions.fillPattern(pdev, 3, rects, 0x5A5A, (const DisplayBrush *)mono.driver.data(), &origin);
  pdev->functions.fillPattern(pdev, 3, rects, 0x5A5A, (const DisplayBrush *)colour.driver.data(), &origin);
  // At 197 pixels wide this plain pattern copy takes the tile-building path, which the small
  // rectangles above do not reach.
  pdev->functions.fillPattern(pdev, 1, &wide, 0xF0F0, (const DisplayBrush *)colour.driver.data(), &origin);
  // Checks writes against the room granted, apart from the engine's general error count below.
  EXPECT_EQ(KvxCreditErrors(), 0u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

}  // namespace
