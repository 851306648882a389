// Drawing calls that run past the edges of a 640x480 screen, made through the engine's dispatch
// on the booted board: the part on the screen is drawn as the engine's reference draws it on a
// copy of the screen, and nothing wraps into the neighbouring row or lands below the screen.
#include "kvx/engine.h"
#include "screen_test.h"

namespace {

// Draws calls that cross a screen edge twice, once into a plain copy of screen memory through the
// engine's routines and once on the screen through the driver, then compares the two. The table of
// cases drives it: for a row, the test refills the frame buffer with noise, copies it, and hands
// both surfaces to the same drawing helper. Once the driver is idle, the region where a stray
// pixel would land is checked against the noise, and then the whole area against the reference.
enum Call { kPaint, kPatBlt, kCopyBits, kHostBlt, kText, kLine, kStroke };

struct EdgeCase {
  const char *name;
  Call call;
  RECTL at;                  // the painted clip or the target; text: its baseline's start; lines: the ends
  std::vector<RECTL> clip;   // none: no clip
  POINTL source;             // copies and host blits
  RECTL kept;                // where an escape would land: must keep its values (rows may pass 480)
};

// Every byte filled, copied and compared below spans this many rows, so the frame buffer must hold
// at least 488 pitches.
const LONG kRows = 488;      // the screen and 8 rows of the memory below it

// The kept rectangles assume rows of 640 pixels. A paint of columns 600 to 700 on rows 10 to 20
// would wrap its last 60 pixels to columns 0 to 60 one row lower, hence {0, 11, 60, 21}; column
// -30 would land at 610 one row higher. The copy from source column 600 runs out of screen after
// 40 pixels, so its target keeps columns 140 to 160.
const std::vector<EdgeCase> kEdgeCases = {
    {"paint past the right edge", kPaint, {600, 10, 700, 20}, {{600, 10, 700, 20}}, {}, {0, 11, 60, 21}},
    {"paint past the left edge", kPaint, {-30, 24, 20, 28}, {{-30, 24, 20, 28}}, {}, {610, 23, 640, 27}},
    {"paint past the bottom", kPaint, {40, 470, 90, 520}, {{40, 470, 90, 520}}, {}, {40, 480, 90, kRows}},
    {"fill past the right edge", kPatBlt, {610, 30, 660, 36}, {}, {}, {0, 31, 20, 37}},
    {"fill under a clip past the corner", kPatBlt, {560, 440, 700, 500},
     {{560, 440, 700, 460}, {600, 460, 660, 500}}, {}, {0, 441, 60, 461}},
    {"screen copy past the right edge", kCopyBits, {620, 50, 680, 60}, {}, {100, 50}, {0, 51, 40, 61}},
    {"screen copy from past the right edge", kCopyBits, {100, 70, 160, 80}, {}, {600, 70}, {140, 70, 160, 80}},
    {"host bitmap past the right edge", kHostBlt, {600, 90, 664, 100}, {}, {0, 0}, {0, 91, 24, 101}},
    {"text past the right edge", kText, {610, 120, 0, 0}, {}, {}, {0, 113, 40, 121}},
    {"text past the bottom", kText, {300, 484, 0, 0}, {}, {}, {300, 480, 340, kRows}},
    {"line past the right edge", kLine, {600, 140, 700, 140}, {}, {}, {0, 141, 60, 142}},
    {"line past the bottom", kLine, {200, 460, 200, 520}, {}, {}, {200, 480, 201, kRows}},
    {"stroke past the right edge", kStroke, {600, 150, 700, 150}, {}, {}, {0, 151, 60, 152}},
};

class EngineClipTest : public ScreenTest {
protected:
  void TearDown() override {
    // The pointer is still null when the test stopped before locking the surface. The unlock comes
    // before the base teardown, while the surface still exists.
    if (screen_) EngUnlockSurface(screen_);
    ScreenTest::TearDown();
  }

  // The call on a surface through the engine's dispatch: the screen goes to the driver, a plain
  // copy to the engine's own routines.
  static void Draw(const EdgeCase &c, SURFOBJ *so, SURFOBJ *host, BRUSHOBJ *brush, BRUSHOBJ *back) {
    CLIPOBJ *clip = nullptr;
    if (!c.clip.empty()) {
      clip = EngCreateClip();
      GdiSetClipRects(clip, c.clip.data(), (ULONG)c.clip.size());
    }
    // Draw runs twice for a row, so the calls get the address of a copy and both runs start from
    // the same rectangle and point.
    RECTL at = c.at;
    POINTL source = c.source, origin = {0, 0};
    switch (c.call) {
      case kPaint: EXPECT_TRUE(GdiPaint(so, clip, brush, &origin, 0x0D0D)); break;
      case kPatBlt:
        EXPECT_TRUE(GdiBitBlt(so, nullptr, nullptr, clip, nullptr, &at, nullptr, nullptr, brush, &origin, 0xF0F0));
        break;
      case kCopyBits: EXPECT_TRUE(GdiCopyBits(so, so, clip, nullptr, &at, &source)); break;
      case kHostBlt:
        EXPECT_TRUE(GdiBitBlt(so, host, nullptr, clip, nullptr, &at, &source, nullptr, nullptr, nullptr, 0xCCCC));
        break;
      case kText: {
        STROBJ *str = GdiCreateString("EDGE TEXT", at.left, at.top, FALSE, 0);
        // Passing the string's own background rectangle makes the call fill behind the glyphs too,
        // so the opaque fill is tested at the edge as well as the text.
        RECTL opaque = str->rclBkGround;
        EXPECT_TRUE(GdiTextOut(so, str, nullptr, clip, nullptr, &opaque, brush, back, nullptr, 0x0D0D));
        GdiDeleteString(str);
        break;
      }
      case kLine: {
        // The bounds exclude their right and bottom, so one is added to the line's ends: 600 to
        // 700 on row 140 gives {600, 140, 701, 141}.
        RECTL bounds = {at.left, at.top, at.right + 1, at.bottom + 1};
        EXPECT_TRUE(GdiLineTo(so, clip, brush, at.left, at.top, at.right, at.bottom, &bounds, 0x0D0D));
        break;
      }
      case kStroke: {
        LINEATTRS solid = {};
        PATHOBJ *path = GdiCreatePath(0);
        // Path points are 28.4 fixed point, so pixel 600 becomes 9600.
        POINTFIX ends[2] = {{at.left << 4, at.top << 4}, {at.right << 4, at.bottom << 4}};
        GdiAddSubpath(path, ends, 2, FALSE);
        EXPECT_TRUE(GdiStrokePath(so, path, clip, nullptr, brush, nullptr, &solid, 0x0D0D));
        GdiDeletePath(path);
        break;
      }
    }
    if (clip) EngDeleteClip(clip);
  }

  SURFOBJ *screen_ = nullptr;
};

TEST_F(EngineClipTest, DrawingPastTheScreenEdgesStaysOnTheScreen) {
  // The host bitmap and the noise are laid out as 2-byte pixels, so this entry has to be a 2-byte
  // format.
  const DepthFormat &d = kDepths[1];
  Boot(d.bpp);
  DisplayPdev *pdev = Pdev();
  screen_ = EngLockSurface(board_.driver.surface);
  const uint32_t pitch = pdev->screenPitch, perRow = pitch / pdev->bytesPerPixel;
  const size_t bytes = (size_t)kRows * pitch;

  std::vector<uint8_t> hostBits(64 * 2 * 16);
  // Odd bytes lose their top bit, which leaves bit 15 of a pixel clear: byte 5 is 150 and becomes
  // 22.
  for (size_t i = 0; i < hostBits.size(); i++) hostBits[i] = (uint8_t)(i * 29 + 5) & (i & 1 ? 0x7F : 0xFF);
  SURFOBJ host = {};
  host.sizlBitmap = {64, 16};
  host.pvScan0 = host.pvBits = hostBits.data();
  host.lDelta = 128;
  host.iBitmapFormat = d.bmf;

  BRUSHOBJ *brush = GdiCreateBrush(0x2A5F, nullptr, nullptr, 0, screen_);
  BRUSHOBJ *back = GdiCreateBrush(0x4210, nullptr, nullptr, 0, screen_);
  for (const EdgeCase &c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    uint32_t state = 0x2468ACEu;
    for (size_t i = 0; i < bytes; i += 2) {
      state = state * 1103515245u + 12345u;
      pdev->frameBuffer[i] = (uint8_t)(state >> 9);
      pdev->frameBuffer[i + 1] = (uint8_t)(state >> 17) & 0x7F;
    }
    const std::vector<uint8_t> prefilled(pdev->frameBuffer, pdev->frameBuffer + bytes);
    std::vector<uint8_t> want = prefilled;
    SURFOBJ ref = {};
    // The reference is 480 rows high although its memory has 488, so the engine leaves the last 8
    // rows as noise and the final comparison covers them too.
    ref.sizlBitmap = {640, 480};
    ref.pvScan0 = ref.pvBits = want.data();
    ref.lDelta = (LONG)pitch;
    ref.iBitmapFormat = d.bmf;
    Draw(c, &ref, &host, brush, back);
    Draw(c, screen_, &host, brush, back);
    // Drawing may still be under way in the chip, so the frame buffer is read after this wait.
    pdev->functions.waitIdle(pdev);
    // Without this a call that drew nothing on either surface would pass.
    ASSERT_NE(want, prefilled) << "part of the call lies on the screen";

    PixelView before = {prefilled.data(), pitch, pdev->bytesPerPixel, perRow, (uint32_t)kRows, d.used};
    PixelView after = {pdev->frameBuffer, pitch, pdev->bytesPerPixel, perRow, (uint32_t)kRows, d.used};
    uint32_t escaped = 0;
    for (LONG y = c.kept.top; y < c.kept.bottom; y++) {
      for (LONG x = c.kept.left; x < c.kept.right; x++) {
        escaped += PixelAt(before, (uint32_t)x, (uint32_t)y) != PixelAt(after, (uint32_t)x, (uint32_t)y);
      }
    }
    EXPECT_EQ(escaped, 0u) << "pixels written outside the drawing";
    PixelView expected = {want.data(), pitch, pdev->bytesPerPixel, perRow, (uint32_t)kRows, d.used};
    EXPECT_EQ(ComparePixels(expected, after, std::string("edge-") + c.name), 0u);
  }
  GdiDeleteBrush(brush);
  GdiDeleteBrush(back);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

}  // namespace
