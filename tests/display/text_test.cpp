// Text drawn by the chip compared with the reference EngTextOut at every depth (proportional and
// fixed-pitch strings, glyphs handed out at once or in batches, opaque rectangles, three kinds of
// clip), and the glyph object's traffic: glyph sizes and bits, when the glyph clip is written, a
// glyph drawn once per clip rectangle it meets, and the calls that go to the engine.
#include "fifo.h"
#include "kvx/engine.h"
#include "screen_test.h"

namespace {

typedef BOOL(APIENTRY *TextOutProc)(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *,
                                    BRUSHOBJ *, POINTL *, MIX);

// An empty clip list reaches GdiSetClipRects with a count of 0. A batch of 0 hands out the whole
// string at once; 3 and 5 split it into groups of glyphs.
struct TextCase {
  const char *name;
  const char *text;
  BOOL fixed;
  ULONG batch;
  bool opaque;
  std::vector<RECTL> clip;
};

// The complex clip's rectangles do not overlap: the first ends at y 12, where the third starts,
// and columns 33 and 34 between the first two stay outside the clip above y 12.
const std::vector<TextCase> kTexts = {
    {"proportional", "KORA 128, WIDE & THIN: IWMI", FALSE, 0, false, {}},
    {"fixed-pitch", "FIXED 0123", TRUE, 0, false, {}},
    {"batches-opaque", "BATCHES OF THREE", FALSE, 3, true, {}},
    {"rect-clip-opaque", "CLIPPED BY ONE", FALSE, 0, true, {{20, 8, 70, 14}}},
    {"opaque-missed", "ONLY GLYPHS", TRUE, 0, true, {{10, 2, 40, 30}}},
    {"complex-clip", "COMPLEX CLIPS CUT GLYPHS", FALSE, 5, true, {{0, 0, 33, 12}, {35, 0, 90, 9}, {12, 12, 140, 40}}},
};

class TextTest : public ScreenTest {
protected:
  // The entry table holds generic function pointers. Going through void (*)(void) keeps the
  // compiler from warning about a cast between unlike function types.
  TextOutProc Text() { return (TextOutProc)(void (*)(void))board_.driver.entries[INDEX_DrvTextOut]; }
};

// The same string, brushes and clip are drawn twice from the same starting pixels: by EngTextOut
// into a copy in memory, then by the driver's entry on the screen. The copy has to be taken after
// Prefill and before the driver draws, or the two sides would start from different backgrounds.
TEST_F(TextTest, ChipTextEqualsTheReferenceAtEveryDepth) {
  for (const DepthFormat &d : kDepths) {
    Boot(d.bpp);
    DisplayPdev *pdev = Pdev();
    SURFOBJ *screen = EngLockSurface(board_.driver.surface);
    for (const TextCase &c : kTexts) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(d.bpp) + " bpp");
      Prefill(d);
      std::vector<uint8_t> want = Copy();
      // Kept to show that the reference changed something; two sides that both drew nothing would
      // otherwise compare equal.
      const std::vector<uint8_t> prefilled = want;
      SURFOBJ ref = Over(want, d);
      STROBJ *str = GdiCreateString(c.text, 4, 12, c.fixed, c.batch);
      // The mask fits the colour to the depth: 0x00FFE0C0 becomes 0xC0 at 8 bpp and 0x60C0 at 16
      // bpp. The background becomes 0x30 and 0x2030, so the two colours stay distinct at each
      // depth.
      BRUSHOBJ *fore = GdiCreateBrush(0x00FFE0C0 & d.used, nullptr, nullptr, 0, screen);
      BRUSHOBJ *back = GdiCreateBrush(0x00102030 & d.used, nullptr, nullptr, 0, screen);
      CLIPOBJ *clip = EngCreateClip();
      GdiSetClipRects(clip, c.clip.data(), (ULONG)c.clip.size());
      // The opaque rectangle of the missed case lies outside its clip.
      RECTL opaque = std::string(c.name) == "opaque-missed" ? RECTL{50, 3, 120, 14} : str->rclBkGround;
      RECTL *pOpaque = c.opaque ? &opaque : nullptr;
      ASSERT_TRUE(EngTextOut(&ref, str, nullptr, clip, nullptr, pOpaque, fore, back, nullptr, 0x0D0D));
      ASSERT_TRUE(Text()(screen, str, nullptr, clip, nullptr, pOpaque, fore, back, nullptr, 0x0D0D));
      // The copy holds whole screen lines, so it is read with the screen's pitch although only
      // kWide pixels of a line are compared.
      PixelView expected = {want.data(), pdev->screenPitch, pdev->bytesPerPixel, kWide, kArea, d.used};
      EXPECT_EQ(ComparePixels(expected, Screen(d), std::string(c.name) + "-" + std::to_string(d.bpp)), 0u);
      EXPECT_NE(want, prefilled) << "the case draws nothing";
      EngDeleteClip(clip);
      GdiDeleteBrush(fore);
      GdiDeleteBrush(back);
      GdiDeleteString(str);
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
    EXPECT_EQ(KvxCreditErrors(), 0u);
    EngUnlockSurface(screen);
    // Each depth boots its own board, so this one is shut down before the next turn of the loop,
    // after its surface has been unlocked.
    GdiBoardShutdown(&board_);
  }
}

// A string of hand-made glyphs: 9x3 images with their positions.
struct Glyphs {
  // These vectors point into one another: pos to defs, defs to images, and so.pgp to pos. Moving a
  // Glyphs keeps the heap buffers and so the pointers; a copy would still point into the
  // original's buffers.
  std::vector<std::vector<uint8_t>> images;
  std::vector<GLYPHDEF> defs;
  std::vector<GLYPHPOS> pos;
  STROBJ so = {};
};

Glyphs NineByThree(std::vector<POINTL> at) {
  Glyphs g;
  // All three vectors get their final size before any address is taken, since a later reallocation
  // would leave pgb, the GLYPHPOS entries and pgp dangling.
  g.images.resize(at.size());
  g.defs.resize(at.size());
  g.pos.resize(at.size());
  for (size_t i = 0; i < at.size(); i++) {
    // The image takes 6 bytes, three rows of two, but 8 zeroed ones are reserved so that it can be
    // read as two whole 32-bit words.
    g.images[i].assign(offsetof(GLYPHBITS, aj) + 8, 0);
    GLYPHBITS *gb = (GLYPHBITS *)g.images[i].data();
    gb->ptlOrigin = {0, 0};
    gb->sizlBitmap = {9, 3};
    // A 9-pixel box outline: the top and bottom rows are fully lit (FF 80), the middle row only at
    // its first and ninth pixel (80 80). Read as little-endian words this gives 0x808080FF and
    // 0x000080FF.
    const uint8_t rows[6] = {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x80};
    memcpy(gb->aj, rows, 6);
    g.defs[i].pgb = gb;
    g.pos[i] = {(HGLYPH)i, &g.defs[i], at[i]};
  }
  g.so.cGlyphs = (ULONG)at.size();
  g.so.pgp = g.pos.data();
  return g;
}

// The glyph object's methods written since the trace was cleared.
std::vector<std::pair<ULONG, ULONG>> GlyphWrites() {
  std::vector<std::pair<ULONG, ULONG>> out;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    // 0xFE8 is the lowest method the tests look at, the glyph clip's first corner; the object's
    // writes below it are dropped.
    if (e.object == 0xA0008 && e.method >= 0xFE8) out.push_back({e.method, e.value});
  }
  return out;
}

// A glyph wholly inside the clip is drawn with the clip opened to all of video memory, so whole
// glyphs in a row need no new clip. The third spans x 95 to 104 and crosses the edge at 100, so
// the real bounds are written for it, and the fourth has to open the clip again.
TEST_F(TextTest, GlyphClipIsWrittenForTheFirstWholeGlyphEachCutGlyphAndAfterACutOne) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  SURFOBJ *screen = EngLockSurface(board_.driver.surface);
  BRUSHOBJ *fore = GdiCreateBrush(0x7C00, nullptr, nullptr, 0, screen);
  // Whole, whole, cut by the clip's right edge, whole.
  Glyphs g = NineByThree({{10, 10}, {20, 10}, {95, 10}, {30, 10}});
  CLIPOBJ *clip = EngCreateClip();
  RECTL bounds = {0, 0, 100, 50};
  GdiSetClipRects(clip, &bounds, 1);
  KvxTraceClear();
  ASSERT_TRUE(Text()(screen, &g.so, nullptr, clip, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
  ULONG full = pdev->memoryLines << 16 | pdev->memoryPitchPixels, colour = 0x7C00 | 0x8000;
  // Sizes hold the height in the upper half and the width in the lower. The source is 16 wide
  // because a 9-pixel row fills two bytes; the drawn width stays 9.
  ULONG in = 3u << 16 | 16, out = 3u << 16 | 9;
  // The second glyph has no 0xFE8 to 0xFF0 writes because the first one's clip and colour still
  // hold. The cut glyph sends its complete image, leaving the cutting to the chip.
  std::vector<std::pair<ULONG, ULONG>> want = {
      {0xFE8, 0}, {0xFEC, full}, {0xFF0, colour}, {0xFF4, in}, {0xFF8, out}, {0xFFC, 10u << 16 | 10},
      {0x1000, 0x808080FF}, {0x1000, 0x80FF},
      {0xFF4, in}, {0xFF8, out}, {0xFFC, 10u << 16 | 20}, {0x1000, 0x808080FF}, {0x1000, 0x80FF},
      {0xFE8, 0}, {0xFEC, 50u << 16 | 100}, {0xFF0, colour}, {0xFF4, in}, {0xFF8, out}, {0xFFC, 10u << 16 | 95},
      {0x1000, 0x808080FF}, {0x1000, 0x80FF},
      {0xFE8, 0}, {0xFEC, full}, {0xFF0, colour}, {0xFF4, in}, {0xFF8, out}, {0xFFC, 10u << 16 | 30},
      {0x1000, 0x808080FF}, {0x1000, 0x80FF},
  };
  EXPECT_EQ(GlyphWrites(), want);
  EXPECT_EQ(KvxErrorCount(), 0u);
  EngDeleteClip(clip);
  GdiDeleteBrush(fore);
  EngUnlockSurface(screen);
}

TEST_F(TextTest, AGlyphAcrossClipRectanglesIsDrawnOncePerRectangleItMeets) {
  Boot(8);
  SURFOBJ *screen = EngLockSurface(board_.driver.surface);
  BRUSHOBJ *fore = GdiCreateBrush(0xE0, nullptr, nullptr, 0, screen);
  Glyphs g = NineByThree({{14, 10}});
  CLIPOBJ *clip = EngCreateClip();
  // The glyph covers x 14 to 23 and y 10 to 13, ends excluded. The first rectangle gets its left 4
  // columns, the second row 10 of the rest, the third rows 11 and 12, and the fourth nothing.
  std::vector<RECTL> rects = {{0, 0, 18, 40}, {18, 0, 60, 11}, {18, 11, 60, 40}, {100, 0, 120, 40}};
  GdiSetClipRects(clip, rects.data(), (ULONG)rects.size());
  KvxTraceClear();
  ASSERT_TRUE(Text()(screen, &g.so, nullptr, clip, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
  ULONG points = 0;
  // 0xFFC carries the position and is written once per drawn glyph, so counting it counts the
  // draws.
  for (auto &w : GlyphWrites()) points += w.first == 0xFFC;
  EXPECT_EQ(points, 3u) << "three of the four rectangles meet the glyph";
  EXPECT_EQ(KvxErrorCount(), 0u);
  EngDeleteClip(clip);
  GdiDeleteBrush(fore);
  EngUnlockSurface(screen);
}

TEST_F(TextTest, EvictedBitmapsAndUnderlinesGoToTheEngine) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  SURFOBJ *screen = EngLockSurface(board_.driver.surface);
  typedef HBITMAP(APIENTRY * CreateProc)(DHPDEV, SIZEL, ULONG);
  typedef VOID(APIENTRY * DeleteProc)(DHSURF);
  CreateProc create = (CreateProc)(void (*)(void))board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
  DeleteProc del = (DeleteProc)(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
  HBITMAP hbm = create(board_.driver.pdev, SIZEL{120, 20}, pdev->bitmapFormat);
  ASSERT_NE(hbm, nullptr);
  SURFOBJ *dfb = (SURFOBJ *)hbm;
  DeviceSurface *d = (DeviceSurface *)dfb->dhsurf;
  // The move changes what d->data points to, from an OffscreenNode to the DIB's SURFOBJ, so it has
  // to be read again afterwards.
  ASSERT_TRUE(MoveDfbToDib(pdev, (OffscreenNode *)d->data));
  SURFOBJ *dib = (SURFOBJ *)d->data;
  // Zeroed so that any pixel equal to the text colour counted below comes from the text.
  memset(dib->pvBits, 0, dib->lDelta * 20);
  BRUSHOBJ *fore = GdiCreateBrush(0x03E0, nullptr, nullptr, 0, dfb);
  STROBJ *str = GdiCreateString("DIB", 2, 10, FALSE, 0);
  KvxTraceClear();
  ASSERT_TRUE(Text()(dfb, str, nullptr, nullptr, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
  EXPECT_TRUE(GlyphWrites().empty()) << "nothing through the chip";
  ULONG lit = 0;
  for (LONG i = 0; i < dib->lDelta * 20 / 2; i++) lit += ((uint16_t *)dib->pvBits)[i] == 0x03E0;
  EXPECT_GT(lit, 10u) << "the engine drew into the DIB";

  // An underline on the screen: the whole call goes to the engine, the underline drawn.
  RECTL extra[2] = {{4, 13, 40, 14}, {0, 0, 0, 0}};
  STROBJ *line = GdiCreateString("UNDER", 4, 12, FALSE, 0);
  memset(pdev->frameBuffer, 0, 20 * pdev->screenPitch);
  KvxTraceClear();
  ASSERT_TRUE(Text()(screen, line, nullptr, nullptr, extra, nullptr, fore, nullptr, nullptr, 0x0D0D));
  EXPECT_TRUE(GlyphWrites().empty());
  for (LONG x = 4; x < 40; x++) {
    EXPECT_EQ(((uint16_t *)(pdev->frameBuffer + 13 * pdev->screenPitch))[x], 0x03E0) << x;
  }
  GdiDeleteString(line);
  GdiDeleteString(str);
  GdiDeleteBrush(fore);
  // The driver's part is deleted first because its handle is read out of the surface that
  // EngDeleteSurface then destroys.
  del(dfb->dhsurf);
  EngDeleteSurface((HSURF)hbm);
  EngUnlockSurface(screen);
}

}  // namespace
