// Host images drawn by the chip compared pixel for pixel with the reference rasterizer at every
// depth: 1-bit sources at x off the dword grid under several clip rectangles (only the clipped
// pixels drawn), 4-bit sources at odd x on an 8-bit screen, rows in the screen's format of 1, 2
// and 3 bytes, and sources combined with a solid brush under pattern ROPs.
#include "fifo.h"
#include "kvx/engine.h"
#include "screen_test.h"

namespace {

// Draws each case twice from the same starting pixels, once with EngBitBlt into a reference in
// memory and once through the driver's own blit functions, and compares the results. The kind of a
// case decides the format of the source MakeSource builds and which driver function draws it. The
// last test looks at the traffic instead of the pixels: it counts the data words in the engine's
// trace and reads back the size and point methods.
enum Kind { kMonoSource, kFourBit, kNative, kSourcePattern };

struct BlitCase {
  const char *name;
  Kind kind;
  // One ROP3 in the low byte and one in the high byte. The table repeats the same code in both, so
  // masking with 0xFF, as the source-and-pattern call does, loses nothing.
  ULONG rop4;
  RECTL target;
  // The source pixel that lands on the target's top left corner, before any clipping.
  POINTL source;
  std::vector<RECTL> clip;   // empty: the target alone
  bool eightBitOnly = false;
};

// 0xCCCC copies the source, 0x6666 XORs it with the screen and 0x8888 ANDs the two; the other
// codes bring in the brush as well.
const std::vector<BlitCase> kBlitCases = {
    {"mono-srccopy-x13", kMonoSource, 0xCCCC, {5, 3, 70, 30}, {13, 2}, {}},
    {"mono-srcinvert-clipped", kMonoSource, 0x6666, {2, 1, 120, 60}, {45, 7}, {{10, 4, 30, 20}, {40, 30, 90, 58}, {3, 50, 9, 60}}},
    {"mono-x31-one-wide", kMonoSource, 0xCCCC, {60, 10, 61, 40}, {31, 0}, {}},
    {"mono-with-brush", kMonoSource, 0xB8B8, {7, 9, 77, 49}, {3, 5}, {{7, 9, 40, 30}, {50, 20, 77, 49}}},
    {"four-bit-odd-x", kFourBit, 0xCCCC, {9, 4, 40, 19}, {7, 3}, {}, true},
    {"four-bit-even-x-clipped", kFourBit, 0x6666, {1, 1, 100, 50}, {10, 0}, {{1, 1, 20, 9}, {30, 10, 99, 49}}, true},
    {"native-one-pixel", kNative, 0xCCCC, {3, 3, 4, 13}, {5, 1}, {}},
    {"native-two-pixels", kNative, 0xCCCC, {8, 3, 10, 13}, {7, 1}, {}},
    {"native-three-pixels", kNative, 0x6666, {12, 3, 15, 13}, {9, 2}, {}},
    {"native-wide-clipped", kNative, 0x8888, {0, 0, 150, 64}, {3, 1}, {{2, 2, 60, 30}, {70, 31, 149, 63}}},
    {"source-with-brush-b8", kSourcePattern, 0xB8B8, {4, 6, 71, 39}, {11, 3}, {}},
    {"source-with-brush-96-clipped", kSourcePattern, 0x9696, {0, 0, 90, 60}, {1, 1}, {{5, 5, 40, 20}, {45, 25, 89, 59}}},
    {"source-with-brush-narrow", kSourcePattern, 0xE2E2, {20, 20, 23, 30}, {2, 2}, {}},
};

// Large enough for every case: the furthest reads stop at x 163 and y 66, both in
// mono-srcinvert-clipped.
const uint32_t kSourceWidth = 200, kSourceHeight = 70;

// A host source of the case's kind filled with noise, as the engine would hand it.
struct Source {
  std::vector<uint8_t> bits;
  SURFOBJ so;
};

Source MakeSource(Kind kind, const DepthFormat &d, uint32_t bytesPerPixel) {
  Source s;
  uint32_t bits = kind == kMonoSource ? 1 : kind == kFourBit ? 4 : 8 * bytesPerPixel;
  // Rows are padded to whole dwords: 200 pixels of 1 bit take 28 bytes, and of 4 bits 100. At
  // whole bytes per pixel 200 pixels need no padding, so the masking loop below can step through
  // the buffer without regard to rows.
  uint32_t stride = (kSourceWidth * bits + 31) / 32 * 4;
  s.bits.resize(stride * kSourceHeight);
  uint32_t state = 0x9E3779B9u ^ bits;
  for (uint8_t &b : s.bits) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    b = (uint8_t)(state >> 24);
  }
  if (kind == kNative || kind == kSourcePattern) {
    // Unused bits of the screen format clear, as in a bitmap of that format.
    for (size_t i = 0; i + bytesPerPixel <= s.bits.size(); i += bytesPerPixel) {
      uint32_t v = 0;
      memcpy(&v, &s.bits[i], bytesPerPixel);
      v &= d.used;
      memcpy(&s.bits[i], &v, bytesPerPixel);
    }
  }
  s.so = {};
  s.so.sizlBitmap = {(LONG)kSourceWidth, (LONG)kSourceHeight};
  // These point into the vector's heap storage, which survives a move of the Source; a copy would
  // still point at the original's bits.
  s.so.pvBits = s.so.pvScan0 = s.bits.data();
  s.so.lDelta = (LONG)stride;
  s.so.iBitmapFormat = kind == kMonoSource ? BMF_1BPP : kind == kFourBit ? BMF_4BPP : d.bmf;
  return s;
}

// Rectangles that do not overlap would come out with left past right or top past bottom. The clips
// in the table all lie inside their targets.
RECTL Intersect(const RECTL &a, const RECTL &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

class HostBlitTest : public ScreenTest {};

TEST_F(HostBlitTest, ChipPixelsEqualTheReferenceAtEveryDepth) {
  for (const DepthFormat &d : kDepths) {
    Boot(d.bpp);
    DisplayPdev *pdev = Pdev();
    ULONG table[16];
    for (ULONG i = 0; i < 16; i++) {
      // Masked so that a translated colour has no bits set that the screen format does not use.
      table[i] = (0x00A1B2C3u * (i + 3)) & d.used;
    }
    XLATEOBJ xlate = {1, XO_TABLE, 0, 0, 16, table};
    const ULONG brushColour = 0x00C0FFEE & d.used;
    for (const BlitCase &c : kBlitCases) {
      if (c.eightBitOnly && d.bpp != 8) continue;
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(d.bpp) + " bpp");
      Prefill(d);
      Source src = MakeSource(c.kind, d, pdev->bytesPerPixel);
      // The reference has to begin with the screen's pixels, since ROPs such as 0x6666 read the
      // destination; the second copy stays untouched for the check that something was drawn.
      std::vector<uint8_t> reference = Copy();
      const std::vector<uint8_t> prefilled = reference;
      SURFOBJ so = Over(reference, d);
      CLIPOBJ *clip = EngCreateClip();
      GdiSetClipRects(clip, c.clip.data(), (ULONG)c.clip.size());
      BRUSHOBJ brush = {brushColour, nullptr, 0};
      RECTL target = c.target;
      POINTL source = c.source;
      // Only the 1-bit and 4-bit sources need colours looked up; the others are already in the
      // screen's format.
      XLATEOBJ *pxlo = c.kind == kMonoSource || c.kind == kFourBit ? &xlate : nullptr;
      ASSERT_TRUE(EngBitBlt(&so, &src.so, nullptr, clip, pxlo, &target, &source, nullptr, &brush, nullptr, c.rop4));
      EngDeleteClip(clip);

      std::vector<RECTL> rects;
      // The conditional yields a temporary vector, which the range-for keeps alive for the whole
      // loop.
      for (const RECTL &r : c.clip.empty() ? std::vector<RECTL>{c.target} : c.clip) {
        rects.push_back(Intersect(r, c.target));
      }
      switch (c.kind) {
        case kMonoSource:
          pdev->functions.bltMonoToScreen(pdev, (ULONG)rects.size(), rects.data(), c.rop4, &src.so, &source, &target,
                                          &xlate, brushColour);
          break;
        case kFourBit:
          pdev->functions.bltTranslatedToScreen(pdev, (ULONG)rects.size(), rects.data(), c.rop4, &src.so, &source,
                                                &target, &xlate, 0);
          break;
        case kNative:
          pdev->functions.bltNativeToScreen(pdev, (ULONG)rects.size(), rects.data(), c.rop4, &src.so, &source, &target,
                                            nullptr, 0);
          break;
        case kSourcePattern:
          for (const RECTL &r : rects) {
            // This function takes one rectangle at a time with the source point for its own
            // corner, so the point moves with the clip. With target 0,0 and source 1,1, the clip
            // starting at 45,25 reads from 46,26.
            POINTL at = {source.x + (r.left - target.left), source.y + (r.top - target.top)};
            pdev->functions.bltSourcePatternToScreen(pdev, &src.so, &at, &r, c.rop4 & 0xFF, &brushColour);
          }
          break;
      }
      // Guards against a case that passes because neither side drew.
      EXPECT_NE(reference, prefilled) << "the case changes nothing";
      PixelView want = {reference.data(), pdev->screenPitch, pdev->bytesPerPixel, kWide, kArea, d.used};
      EXPECT_EQ(ComparePixels(want, Screen(d), std::string(c.name) + "-" + std::to_string(d.bpp)), 0u);
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
    EXPECT_EQ(KvxCreditErrors(), 0u);
    // The board is taken down at the end of each depth so that the next Boot starts afresh.
    GdiBoardShutdown(&board_);
  }
}

// Data words sent to an object since the trace was cleared.
ULONG DataWords(ULONG object, ULONG first, ULONG last) {
  // Both ends of the method range count, and each matching trace entry adds one.
  ULONG n = 0;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    n += e.object == object && e.method >= first && e.method <= last;
  }
  return n;
}

TEST_F(HostBlitTest, ShortRowsGoOutAsOneDwordAndMonoRowsStartOnADword) {
  Boot(8);
  DisplayPdev *pdev = Pdev();
  DepthFormat d = kDepths[0];
  Source native = MakeSource(kNative, d, 1);
  for (LONG width : {1, 2, 3}) {
    SCOPED_TRACE(width);
    RECTL r = {10, 10, 10 + width, 15};
    POINTL at = {3, 4};
    // Each width starts with an empty trace, so the count covers this blit alone.
    KvxTraceClear();
    pdev->functions.bltNativeToScreen(pdev, 1, &r, 0xCCCC, &native.so, &at, &r, nullptr, 0);
    // Five rows, y 10 to 14, of 1 to 3 bytes each.
    EXPECT_EQ(DataWords(0xA0000, 0x400, 0x5FC), 5u) << "one zero-padded dword a row";
  }
  // A 1-bit source at x 45, 10 wide: the image starts 13 pixels to the left, one dword a row.
  Source mono = MakeSource(kMonoSource, d, 1);
  ULONG table[2] = {0, 0xFF};
  XLATEOBJ xlate = {1, XO_TABLE, 0, 0, 2, table};
  RECTL r = {20, 5, 30, 9};
  POINTL at = {45, 2};
  KvxTraceClear();
  pdev->functions.bltMonoToScreen(pdev, 1, &r, 0xCCCC, &mono.so, &at, &r, &xlate, 0);
  ULONG point = 0, sizeIn = 0, sizeOut = 0;
  KvxObjectMethod(0xA0008, 0x13FC, &point);
  KvxObjectMethod(0xA0008, 0x13F4, &sizeIn);
  KvxObjectMethod(0xA0008, 0x13F8, &sizeOut);
  // x 45 is bit 13 of the source's second dword, so the image starts at 20 - 13 = 7 on row 5.
  EXPECT_EQ(point, 5u << 16 | 7u);
  // 13 skipped pixels and 10 wanted ones make 23, over 4 rows; the size in is the full 32 bits of
  // the dword sent for each row.
  EXPECT_EQ(sizeOut, 4u << 16 | 23u);
  EXPECT_EQ(sizeIn, 4u << 16 | 32u);
  EXPECT_EQ(DataWords(0xA0008, 0x1400, 0x17FC), 4u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

}  // namespace
