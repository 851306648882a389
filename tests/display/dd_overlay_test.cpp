// The DirectDraw overlay: what an update programs into the scaler, buffer and mixer objects, its
// refusals, hiding and moving it, the composed scan-out, and the packed shadows rebuilt from planar
// images after an unlock.
#include "dd_video_fixture.h"

namespace {

// Drives the overlay callbacks and checks the result at two levels: the method writes that reach
// the scaler, buffer, mixer and copy objects, and the picture or memory that comes out. Tests of
// programmed values clear the trace, call Update or unlock a surface, then read the writes back
// per object. An accepted or late-refused update switches ddOverlayBuffer, so the buffer's method
// addresses are worked out from that field after the call. Planar surfaces are converted into a
// packed shadow when they are unlocked.
const ULONG kScaler = 0x80023FA0, kBuffer = 0x80023F90, kMixer = 0x80023FB0, kCopy = 0x80023FE0;

class OverlayTest : public DdVideoTest {
protected:
  // Calls the driver through the callback table the host was given. ddRVal starts at 0x12345, so a
  // result that was never stored does not pass for DD_OK. Only the low value of the override key
  // is filled in.
  HRESULT Update(DdHostSurface *s, RECTL src, RECTL dst, DWORD flags, DWORD overrideKey = 0) {
    DD_UPDATEOVERLAYDATA data = {};
    data.lpDD = &host_.global;
    data.lpDDSrcSurface = &s->local;
    data.rSrc = src;
    data.rDest = dst;
    data.dwFlags = flags;
    data.overlayFX.dckDestColorkey.dwColorSpaceLowValue = overrideKey;
    data.ddRVal = 0x12345;
    EXPECT_EQ(host_.surfaceCallbacks.UpdateOverlay(&data), (DWORD)DDHAL_DRIVER_HANDLED);
    return data.ddRVal;
  }
  // Takes the local record rather than the host surface. Size and scaling are not passed, so a
  // move has to keep those of the last update.
  HRESULT Move(DD_SURFACE_LOCAL *s, LONG x, LONG y) {
    DD_SETOVERLAYPOSITIONDATA data = {};
    data.lpDD = &host_.global;
    data.lpDDSrcSurface = s;
    data.lXPos = x;
    data.lYPos = y;
    EXPECT_EQ(host_.surfaceCallbacks.SetOverlayPosition(&data), (DWORD)DDHAL_DRIVER_HANDLED);
    return data.ddRVal;
  }
};

TEST_F(OverlayTest, UpdateProgramsStepsSizesAndTheBufferOrRefuses) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  DdHostSurface *s = Make(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 320, 480, FOURCC_YUY2);
  ASSERT_NE(s, nullptr);
  const ULONG base = (ULONG)s->global.fpVidMem;
  ASSERT_EQ(s->global.lPitch, 640);
  struct Case {
    const char *name;
    RECTL src, dst;
    DWORD flags;
    HRESULT result;
    // Shown sizes are the destination plus 2 each way, and a step is (source - 1) << 20 over
    // (shown - 1) with the low four bits cleared. For 320 onto 640 that is 319 << 20 over 641 =
    // 0x7F669, kept as 0x7F660. When lines are skipped, the halved height counts: 239 over 301
    // gives 0xCB440.
    ULONG xStep, yStep, shown, size, pitch, offset;
  } cases[] = {
      {"320 wide shown 640 wide", {0, 0, 320, 240}, {0, 0, 640, 480}, 0, DD_OK, 0x7F660, 0x7F330, 482u << 16 | 642,
       240u << 16 | 320, 640, base},
      {"480 lines shown 300 high are read every second line", {0, 0, 320, 480}, {10, 20, 330, 320}, 0, DD_OK, 0xFE670,
       0xCB440, 302u << 16 | 322, 240u << 16 | 320, 1280, base},
      {"a source corner moves the offset", {8, 4, 168, 124}, {0, 0, 160, 120}, DDOVER_SHOW, DD_OK, 0xFCD10, 0xFBC40,
       122u << 16 | 162, 120u << 16 | 160, 640, base + 4 * 640 + 16},
      {"a source wider than 32767 pixels steps in 64 bits", {0, 0, 40000, 2}, {0, 0, 640, 2}, 0, DD_OK, 0x3E66A30,
       0x55550, 4u << 16 | 642, 2u << 16 | (40000 & 0xFFFF), 640, base},
      {"480 lines shown 200 high", {0, 0, 320, 480}, {0, 0, 320, 200}, 0, DDERR_UNSUPPORTED},
      {"an inverted source", {320, 0, 0, 240}, {0, 0, 320, 240}, 0, DDERR_INVALIDRECT},
      {"an empty destination", {0, 0, 320, 240}, {5, 5, 5, 100}, 0, DDERR_INVALIDRECT},
      {"a destination left of the screen", {0, 0, 320, 240}, {-1, 0, 100, 100}, 0, DDERR_INVALIDPOSITION},
      {"a source colour key", {0, 0, 320, 240}, {0, 0, 320, 240}, DDOVER_KEYSRC, DDERR_NOCOLORKEYHW},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Kept because the buffer alternates over the whole table, so the expected index depends on
    // the case before.
    uint32_t before = pdev->ddOverlayBuffer;
    KvxTraceClear();
    EXPECT_EQ(Update(s, c.src, c.dst, c.flags), c.result);
    // Read after the call, since the writes checked below go to the buffer just taken.
    uint32_t i = pdev->ddOverlayBuffer;
    EXPECT_EQ(i, before ^ 1) << "every update past the surface checks takes the other buffer";
    if (c.result != DD_OK) {
      // A refusal may switch the buffer index, but nothing may reach the three objects.
      EXPECT_TRUE(MethodsTo(kScaler).empty() && MethodsTo(kBuffer).empty() && MethodsTo(kMixer).empty());
      continue;
    }
    ULONG point = (ULONG)c.dst.top << 16 | (ULONG)c.dst.left;
    // Whole lists are compared, so an extra, missing or reordered write fails as well as a wrong
    // value.
    EXPECT_EQ(MethodsTo(kScaler), (std::vector<std::pair<ULONG, ULONG>>{{0x308, point}, {0x300, c.xStep}, {0x304, c.yStep}}));
    ULONG b = 0x310 + 20 * i;
    // The format goes first and the write to b + 0x10 last, after offset, pitch and size are in
    // place. Buffer 0 starts at 0x310 and buffer 1 at 0x324.
    EXPECT_EQ(MethodsTo(kBuffer), (std::vector<std::pair<ULONG, ULONG>>{
                                      {b + 0xC, 0x20000}, {b, c.offset}, {b + 4, c.pitch}, {b + 8, c.size}, {b + 0x10, 0}}));
    // The closing 0 at 0x304 is the key word of an overlay shown without a destination key.
    EXPECT_EQ(MethodsTo(kMixer), (std::vector<std::pair<ULONG, ULONG>>{{0x308, point}, {0x30C, c.shown}, {0x304, 0}}));
    EXPECT_EQ(pdev->ddOverlayShown, 1u);
    EXPECT_EQ(pdev->ddOverlayDstHeight, (uint32_t)(c.dst.bottom - c.dst.top));
    EXPECT_EQ(pdev->ddOverlaySrcLeft, c.src.left);
  }
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(OverlayTest, RefusalsBeforeAnyBufferIsTaken) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  DdHostSurface *overlay = Make(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 64, 32, FOURCC_YUY2);
  DdHostSurface *plain = Make(DDSCAPS_OFFSCREENPLAIN, 64, 32, 0);
  DdHostSurface *packed = Make(DDSCAPS_OFFSCREENPLAIN, 64, 32, FOURCC_YUY2);
  ASSERT_TRUE(overlay && plain && packed);
  DdHostSurface stranger = *overlay;   // an overlay record the driver never registered
  // The copied record still points at the original's global part; without this line it would lead
  // back to the registered overlay.
  stranger.local.lpGbl = &stranger.global;
  struct Case {
    const char *name;
    DdHostSurface *surface;
    bool noFifo;
    HRESULT update, position;
  } cases[] = {
      {"an RGB surface", plain, false, DDERR_INVALIDSURFACETYPE, DDERR_NOTAOVERLAYSURFACE},
      {"packed YUV that is no overlay", packed, false, DDERR_NOTAOVERLAYSURFACE, DDERR_NOTAOVERLAYSURFACE},
      {"an overlay not registered", &stranger, false, DDERR_OUTOFCAPS, DDERR_OUTOFCAPS},
      {"no FIFO", overlay, true, DDERR_SURFACELOST, DDERR_SURFACELOST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    void *fifo = pdev->fifo;
    if (c.noFifo) pdev->fifo = nullptr;
    uint32_t before = pdev->ddOverlayBuffer;
    EXPECT_EQ(Update(c.surface, {0, 0, 64, 32}, {0, 0, 64, 32}, 0), c.update);
    EXPECT_EQ(Move(&c.surface->local, 10, 10), c.position);
    // Restored before the next case and before teardown, which need the FIFO.
    pdev->fifo = fifo;
    // Unlike refusals over rectangles or keys, these come before the other buffer is taken, so the
    // index must not move.
    EXPECT_EQ(pdev->ddOverlayBuffer, before);
  }
  // A registered overlay gets past the surface checks, so here it is the position that is refused.
  EXPECT_EQ(Move(&overlay->local, -1, 0), DDERR_INVALIDPOSITION);
}

TEST_F(OverlayTest, DestinationKeyWord) {
  Boot(16);
  DdHostSurface *s = Make(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 64, 32, FOURCC_UYVY);
  ASSERT_NE(s, nullptr);
  // This key is stored with the surface and used by DDOVER_KEYDEST. Update passes 0x0042
  // separately as the override.
  DD_SETCOLORKEYDATA key = {&host_.global, &s->local, DDCKEY_DESTOVERLAY, {0x1234, 0x1234}, 0, nullptr};
  ASSERT_EQ(host_.surfaceCallbacks.SetColorKey(&key), (DWORD)DDHAL_DRIVER_HANDLED);
  struct Case {
    DWORD flags;
    // With a key the word carries bit 0x8000, so 0x1234 becomes 0x9234. When both flags are given
    // the override wins, and with neither the word is 0 even though an override value was passed.
    ULONG word;
  } cases[] = {
      {DDOVER_KEYDEST, 0x1234 | 0x8000},
      {DDOVER_KEYDESTOVERRIDE, 0x0042 | 0x8000},
      {DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE, 0x0042 | 0x8000},
      {DDOVER_SHOW, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    KvxTraceClear();
    EXPECT_EQ(Update(s, {0, 0, 64, 32}, {0, 0, 64, 32}, c.flags, 0x0042), DD_OK);
    EXPECT_EQ(LastWrite(kMixer, 0x304), c.word);
    EXPECT_EQ(LastWrite(kBuffer, 0x31C + 20 * Pdev()->ddOverlayBuffer), 0x20001u) << "UYVY's buffer format";
  }
}

// A solid YUY2 picture shown twice its size over a window of key colour with a hole in it: the
// scan-out shows it exactly where the rectangle and the key meet, follows a move, and is gone
// after a hide, even one with flags and rectangles an update would refuse.
TEST_F(OverlayTest, ScanOutShowsTheOverlayOnKeyPixelsOnly) {
  Boot(16);
  const ULONG kKey = 0x7C1F, kGrey = 0x4210;
  for (ULONG y = 80; y < 320; y++) {
    for (ULONG x = 80; x < 320; x++) {
      // The hole covers 16 x 16 pixels at (120, 110), inside the overlay's first position and
      // clear of its second.
      bool hole = x >= 120 && x < 136 && y >= 110 && y < 126;
      Store(x, y, hole ? kGrey : kKey);
    }
  }
  // Taken before the overlay exists, as the reference for pixels it must not cover.
  std::vector<ULONG> desktop = Shown();
  DdHostSurface *s = Make(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 32, 32, FOURCC_YUY2);
  ASSERT_NE(s, nullptr);
  void *bits = nullptr;
  ASSERT_EQ(DdHostLock(&host_, s, nullptr, 0, &bits), DD_OK);
  for (ULONG y = 0; y < 32; y++) {
    uint8_t *row = (uint8_t *)bits + y * s->global.lPitch;
    for (ULONG g = 0; g < 16; g++) {
      // One four-byte group holds two pixels as Y, U, Y, V, so 16 groups fill the 32-pixel row
      // with a single colour.
      row[4 * g] = 150, row[4 * g + 1] = 90, row[4 * g + 2] = 150, row[4 * g + 3] = 200;
    }
  }
  ASSERT_EQ(DdHostUnlock(&host_, s), DD_OK);
  const ULONG colour = RefYuvToRgb(150, 90, 200);
  // Compares a region wider than the key window with what should be visible and returns the number
  // of overlaid pixels, so the caller can also tell that the overlay appeared at all.
  auto check = [&](LONG left, LONG top) {
    std::vector<ULONG> shown = Shown();
    ULONG overlaid = 0, wrong = 0;
    for (LONG y = 60; y < 340; y++) {
      for (LONG x = 60; x < 340; x++) {
        // The scaled picture is 66 pixels square: an even size past the 64-pixel rectangle.
        bool inside = x >= left && x < left + 66 && y >= top && y < top + 66;
        // Stored reads the desktop's own memory, which the overlay leaves alone, so the key can
        // still be found under a shown overlay.
        bool keyed = inside && Stored(x, y) == kKey;
        ULONG got = shown[y * 640 + x];
        bool ok = keyed ? RefRgbNear(got, colour, 1) : got == desktop[y * 640 + x];
        overlaid += keyed;
        wrong += !ok;
      }
    }
    EXPECT_EQ(wrong, 0u);
    return overlaid;
  };
  ASSERT_EQ(Update(s, {0, 0, 32, 32}, {100, 100, 164, 164}, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, kKey), DD_OK);
  // The square spans 100 to 165 both ways and contains the whole hole: 4356 - 256 = 4100 pixels.
  EXPECT_EQ(check(100, 100), 66u * 66 - 16 * 16);
  ASSERT_EQ(Move(&s->local, 200, 150), DD_OK);
  EXPECT_EQ(check(200, 150), 66u * 66 - 0) << "the whole moved square lies on the key";
  // The inverted source, the negative destination and the source key would each be refused in an
  // update; hiding must ignore them.
  EXPECT_EQ(Update(s, {5, 5, 0, 0}, {-4, 0, 0, 0}, DDOVER_HIDE | DDOVER_KEYSRC), DD_OK);
  // The fields are joined with OR, so the result is 0 only if the three of them are 0.
  EXPECT_EQ(Pdev()->ddOverlayShown | Pdev()->ddOverlaySrcHeight | Pdev()->ddOverlayDstHeight, 0u);
  EXPECT_EQ(LastWrite(kMixer, 0x30C), 0u);
  EXPECT_EQ(LastWrite(kBuffer, 0x318 + 20 * Pdev()->ddOverlayBuffer), 0u);
  // No pixel lies inside a square this far off, so the whole region must match the desktop again.
  EXPECT_EQ(check(-1000, -1000), 0u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(OverlayTest, Yv12ConversionIsFourEngineCopies) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  DdHostSurface *s = Make(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 352, 288, FOURCC_YV12);
  ASSERT_NE(s, nullptr);
  const ULONG image = (ULONG)s->global.fpVidMem, shadow = pdev->ddShadow[0];
  // The chroma planes follow the luma directly, each 176 x 144: c1 is 101376 bytes into the image
  // and c2 another 25344 on.
  const ULONG c1 = image + 288 * 352, c2 = c1 + 176 * 144;
  KvxTraceClear();
  ASSERT_EQ(DdHostUnlock(&host_, s), DD_OK);
  std::vector<std::pair<ULONG, ULONG>> want;
  // The chroma copies use a pitch of 1408, two shadow lines of 704, and so fill every second line.
  // The last copy reads those chroma bytes from shadow + 1 and repeats them one line down at
  // shadow + 705, so it has to come after the first two.
  const ULONG copies[4][7] = {{c1, shadow + 3, 176, 1408, 176, 144, 0x401},
                              {c2, shadow + 1, 176, 1408, 176, 144, 0x401},
                              {image, shadow, 352, 704, 352, 288, 0x201},
                              {shadow + 1, shadow + 705, 1408, 1408, 352, 144, 0x202}};
  for (const auto &c : copies) {
    for (ULONG m = 0; m < 7; m++) want.push_back({0x30C + 4 * m, c[m]});
    // Each copy's seven parameters are followed by this write, which closes the group.
    want.push_back({0x328, 0});
  }
  EXPECT_EQ(MethodsTo(kCopy), want);
  EXPECT_EQ(pdev->subch7Object, 0u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

// Planes written through a lock at the pitch the surface reports come back from the shadow as
// Y0 U Y1 V groups; a 9-bit surface 10 pixels wide is laid out at 12.
TEST_F(OverlayTest, ShadowHoldsLumaAndChromaInByteOrderY0UY1V) {
  struct Case {
    DWORD fourCC;
    ULONG w, h;
    LONG pitch;
    ULONG block;                   // pixels each chroma sample covers across and down
  } cases[] = {{FOURCC_YV12, 8, 6, 8, 2}, {FOURCC_YVU9, 8, 8, 8, 4}, {FOURCC_YVU9, 10, 8, 12, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w);
    Boot(16);
    DisplayPdev *pdev = Pdev();
    DdHostSurface *s = Make(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, c.w, c.h, c.fourCC);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->global.lPitch, c.pitch);
    // Luma rows to a multiple of the chroma block; then V, then U, each pitch / block wide.
    ULONG lumaRows = (c.h + c.block - 1) / c.block * c.block, cw = (ULONG)c.pitch / c.block, ch = lumaRows / c.block;
    void *bits = nullptr;
    ASSERT_EQ(DdHostLock(&host_, s, nullptr, 0, &bits), DD_OK);
    // For the 10 x 8 surface the pitch is 12, so V starts 96 bytes in and U 6 bytes later, each
    // plane 3 samples wide and 2 high.
    uint8_t *y = (uint8_t *)bits, *v = y + c.pitch * lumaRows, *u = v + cw * ch;
    for (ULONG i = 0; i < (ULONG)c.pitch * lumaRows; i++) y[i] = (uint8_t)(16 + i);
    for (ULONG i = 0; i < cw * ch; i++) v[i] = (uint8_t)(100 + i), u[i] = (uint8_t)(200 + i);
    ASSERT_EQ(DdHostUnlock(&host_, s), DD_OK);
    const uint8_t *shadow = pdev->frameBuffer + DdOverlayShadow(pdev, &s->global);
    // Shadow lines are two bytes per pixel rounded up to 16: a width of 10 gives 20 bytes and a
    // pitch of 32.
    ULONG pitch = ((c.w * 2) + 15) & ~15u, wrong = 0;
    for (ULONG row = 0; row < c.h; row++) {
      for (ULONG x = 0; x < c.w; x += 2) {
        // One sample serves a whole block. With blocks of 4 and planes 3 wide, row 5 and x = 8
        // give 1 * 3 + 2 = 5, the last sample, and the groups at x = 4 and x = 6 share one.
        ULONG chroma = row / c.block * cw + x / c.block;
        const uint8_t *g = shadow + row * pitch + 2 * x;
        uint8_t want[4] = {y[row * c.pitch + x], u[chroma], y[row * c.pitch + x + 1], v[chroma]};
        wrong += memcmp(g, want, 4) != 0;
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

}  // namespace
