// The blit engines' two stretch paths, called with the request DdBlt hands them: the factors,
// steps, staging chunks, bands, line skipping and passes they program, their refusals, and the
// pictures they draw against the nearest-neighbour and YUV references.
#include "dd_video_fixture.h"
#include "nt/nt_system.h"

namespace {

const ULONG kFromCpu = 0x80021400, kStaging = 0x80021020;
const ULONG kSourceAt = 0x200000;   // a video-memory offset no surface of these tests uses

class StretchTest : public DdVideoTest {
protected:
  DD_BLTDATA Request(HandSurface *dst, RECTL d, HandSurface *src, RECTL s, DWORD flags = 0, DWORD fx = 0) {
    DD_BLTDATA r = {};
    r.lpDD = &host_.global;
    r.lpDDDestSurface = &dst->local;
    r.rDest = d;
    r.lpDDSrcSurface = &src->local;
    r.rSrc = s;
    r.dwFlags = DDBLT_ROP | flags | (fx ? DDBLT_DDFX : 0);
    r.bltFX.dwROP = 0xCC0020;
    r.bltFX.dwDDFX = fx;
    r.ddRVal = 0x12345;
    return r;
  }
  // Random pixels in the depth's used bits, into a source of w x h at `pitch`.
  std::vector<ULONG> Fill(uint8_t *bits, ULONG w, ULONG h, ULONG pitch, ULONG used, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<ULONG> pixels(w * h);
    ULONG b = Pdev()->bytesPerPixel;
    for (ULONG y = 0; y < h; y++) {
      for (ULONG x = 0; x < w; x++) {
        ULONG v = random() & used;
        pixels[y * w + x] = v;
        memcpy(bits + y * pitch + x * b, &v, b);
      }
    }
    return pixels;
  }
  // Pixels of the screen that differ from the expected picture at (left, top).
  ULONG Differences(const std::vector<ULONG> &want, ULONG left, ULONG top, ULONG w, ULONG h, ULONG used) {
    ULONG wrong = 0;
    for (ULONG y = 0; y < h; y++) {
      for (ULONG x = 0; x < w; x++) {
        wrong += (Stored(left + x, top + y) & used) != want[y * w + x];
      }
    }
    return wrong;
  }
};

TEST_F(StretchTest, FromCpuFactorsAndStagingChunks) {
  struct Case {
    const char *name;
    DWORD bpp;
    bool system;
    ULONG width, pitch, rows;
    RECTL src, dst;
    DWORD result;
    ULONG hFactor, vFactor;
    std::vector<ULONG> inputSizes;  // 0x304, per input image
    std::vector<ULONG> origins;     // 0x318
    std::vector<std::vector<ULONG>> copies;   // source, destination, pitches, bytes, lines
  } cases[] = {
      {"320x240 to 640x480 from system memory", 16, true, 320, 640, 240, {0, 0, 320, 240}, {0, 0, 640, 480},
       DDHAL_DRIVER_HANDLED, 0x200000, 0x200000, {240u << 16 | 320}, {0}, {}},
      {"8 bpp at a pitch above 800 is staged 8 rows at a time", 8, false, 832, 832, 16, {0, 0, 600, 16},
       {0, 0, 600, 32}, DDHAL_DRIVER_HANDLED, 0x100000, 0x200000, {8u << 16 | 600, 8u << 16 | 600}, {0, 256u << 16},
       {{kSourceAt, 0, 832, 600, 600, 8}, {kSourceAt + 8 * 832, 0x4000, 832, 600, 600, 8}}},
      {"32 bpp rows of 12000 bytes are staged one at a time", 32, false, 3000, 12000, 2, {0, 0, 3000, 2},
       {0, 0, 600, 2}, DDHAL_DRIVER_HANDLED, 210064, 0x100000, {1u << 16 | 3000, 1u << 16 | 3000}, {0, 16u << 16},
       {{kSourceAt, 0, 12000, 12000, 12000, 1}, {kSourceAt + 12000, 0x4000, 12000, 12000, 12000, 1}}},
      {"a 32 bpp row longer than a staging half", 32, false, 4200, 16800, 1, {0, 0, 4200, 1}, {0, 0, 600, 1},
       DDHAL_DRIVER_NOTHANDLED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.bpp);
    std::vector<uint8_t> memory(c.system ? c.pitch * c.rows : 0);
    HandSurface screen, source;
    DescribeScreen(&screen);
    Describe(&source, c.system ? (FLATPTR)memory.data() : kSourceAt, c.width, c.rows, (LONG)c.pitch,
             c.system ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN);
    DD_BLTDATA r = Request(&screen, c.dst, &source, c.src);
    KvxTraceClear();
    EXPECT_EQ(DdStretchFromCpu(Pdev(), &r, DD_SOURCE_RGB), c.result);
    EXPECT_EQ(r.ddRVal, 0x12345) << "the answer is left to the blit engine";
    std::vector<ULONG> sizes, origins;
    for (auto &w : MethodsTo(kFromCpu)) {
      if (w.first == 0x308) {
        EXPECT_EQ(w.second, c.hFactor);
      }
      if (w.first == 0x30C) {
        EXPECT_EQ(w.second, c.vFactor);
      }
      if (w.first == 0x304) sizes.push_back(w.second);
      if (w.first == 0x318) origins.push_back(w.second);
    }
    EXPECT_EQ(sizes, c.inputSizes);
    EXPECT_EQ(origins, c.origins);
    std::vector<std::vector<ULONG>> copies;
    for (auto &w : MethodsTo(kStaging)) {
      if (w.first == 0x30C) copies.push_back({});
      if (w.first >= 0x30C && w.first <= 0x320) copies.back().push_back(w.second);
    }
    EXPECT_EQ(copies, c.copies);
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

// Whole-number enlargements and copies replicate each source pixel exactly as the reference does,
// whether the rows come from the processor directly or through staging chunks (the last one short),
// and mirrored from the bottom row up.
TEST_F(StretchTest, FromCpuDrawsTheReferencePicture) {
  struct Case {
    DWORD bpp;
    bool system, mirror;
    ULONG sw, sh, dw, dh;
    ULONG used;
  } cases[] = {{8, false, false, 16, 40, 32, 80, 0xFF},  {16, true, false, 24, 12, 48, 48, 0x7FFF},
               {32, false, true, 20, 20, 40, 40, 0xFFFFFF}, {16, false, false, 32, 32, 32, 32, 0x7FFF},
               {16, false, true, 10, 36, 30, 36, 0x7FFF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bpp " << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    Boot(c.bpp);
    DisplayPdev *pdev = Pdev();
    ULONG pitch = (c.sw * pdev->bytesPerPixel + 15) & ~15u;
    std::vector<uint8_t> memory(c.system ? pitch * c.sh : 0);
    uint8_t *bits = c.system ? memory.data() : pdev->frameBuffer + kSourceAt;
    std::vector<ULONG> pixels = Fill(bits, c.sw, c.sh, pitch, c.used, c.bpp + c.sw);
    HandSurface screen, source;
    DescribeScreen(&screen);
    Describe(&source, c.system ? (FLATPTR)memory.data() : kSourceAt, c.sw, c.sh, (LONG)pitch,
             c.system ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN);
    if (c.mirror) {
      std::vector<ULONG> flipped(pixels.size());
      for (ULONG y = 0; y < c.sh; y++) {
        std::copy_n(&pixels[(c.sh - 1 - y) * c.sw], c.sw, &flipped[y * c.sw]);
      }
      pixels = flipped;
    }
    DD_BLTDATA r = Request(&screen, {8, 8, (LONG)(8 + c.dw), (LONG)(8 + c.dh)}, &source,
                           {0, 0, (LONG)c.sw, (LONG)c.sh}, 0, c.mirror ? DDBLTFX_MIRRORUPDOWN : 0);
    EXPECT_EQ(DdStretchFromCpu(pdev, &r, DD_SOURCE_RGB), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(Differences(RefStretch(pixels, c.sw, c.sh, c.dw, c.dh), 8, 8, c.dw, c.dh, c.used), 0u);
    EXPECT_EQ(Stored(8 + c.dw, 8) & c.used, 0u) << "nothing right of the rectangle";
    EXPECT_EQ(Stored(8, 8 + c.dh) & c.used, 0u) << "nothing below it";
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

// A transfer whose notifier never comes: both paths stop at the wait's time-out on the virtual
// clock, answer DDERR_GENERIC and report the engine hung; after the next mode set the same
// stretch runs to its end again.
TEST_F(StretchTest, AStretchWhoseTransferNeverNotifiesEndsAtTheTimeOut) {
  struct Case {
    const char *name;
    bool fromCpu;
  } cases[] = {{"from the processor, staged through video memory", true},
               {"from memory in two passes, the second waiting for the first", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(16);
    DisplayPdev *pdev = Pdev();
    HandSurface screen, source;
    DescribeScreen(&screen);
    ULONG width = c.fromCpu ? 32 : 1280, rows = c.fromCpu ? 32 : 4;
    Describe(&source, kSourceAt, width, rows, (LONG)(width * 2), DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN,
             c.fromCpu ? 0 : FOURCC_YUY2);
    RECTL d = c.fromCpu ? RECTL{8, 8, 40, 40} : RECTL{0, 10, 640, 14};
    auto stretch = [&](DD_BLTDATA *r) {
      return c.fromCpu ? DdStretchFromCpu(pdev, r, DD_SOURCE_RGB) : DdStretchFromMemory(pdev, r, DD_SOURCE_YUY2);
    };
    ULONG hangs = pdev->engineHangs;
    KvxDropNotifies(true);
    DD_BLTDATA r = Request(&screen, d, &source, {0, 0, (LONG)width, (LONG)rows});
    LONGLONG start = NtClockNow();
    EXPECT_EQ(stretch(&r), (DWORD)DDHAL_DRIVER_HANDLED);
    ExpectEndedAtTheTimeOut(start, pdev, hangs);
    EXPECT_EQ(r.ddRVal, DDERR_GENERIC);

    KvxDropNotifies(false);
    ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
    ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
    std::vector<ULONG> pixels = Fill(pdev->frameBuffer + kSourceAt, width, rows, width * 2, 0x7FFF, 71);
    r = Request(&screen, d, &source, {0, 0, (LONG)width, (LONG)rows});
    EXPECT_EQ(stretch(&r), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, 0x12345);
    EXPECT_EQ(pdev->engineHangs, hangs + 1);
    if (c.fromCpu) {
      EXPECT_EQ(Differences(RefStretch(pixels, width, rows, 32, 32), 8, 8, 32, 32, 0x7FFF), 0u);
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

TEST_F(StretchTest, Refusals) {
  Boot(16);
  HandSurface screen, source;
  DescribeScreen(&screen);
  Describe(&source, kSourceAt, 64, 64, 128, DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN, FOURCC_YUY2);
  struct Case {
    const char *name;
    bool fromCpu;
    uint32_t kind;
    DWORD flags;
    RECTL src, dst;
    HRESULT result;
  } cases[] = {
      {"packed YUV with a source key", true, DD_SOURCE_YUY2, DDBLT_KEYSRCOVERRIDE, {0, 0, 8, 8}, {0, 0, 16, 16},
       DDERR_NOCOLORKEYHW},
      {"an empty source from the processor", true, DD_SOURCE_RGB, 0, {5, 5, 5, 9}, {0, 0, 16, 16}, DDERR_INVALIDRECT},
      {"an inverted destination from the processor", true, DD_SOURCE_RGB, 0, {0, 0, 8, 8}, {16, 0, 0, 16},
       DDERR_INVALIDRECT},
      {"an empty destination from memory", false, DD_SOURCE_YUY2, 0, {0, 0, 8, 8}, {0, 0, 16, 0}, DDERR_INVALIDRECT},
      {"a vertical step below 1/1024", false, DD_SOURCE_YUY2, 0, {0, 0, 8, 1}, {0, 0, 8, 2000}, DDERR_INVALIDRECT},
      {"a horizontal step below 1/1024", false, DD_SOURCE_UYVY, 0, {0, 0, 2, 8}, {0, 0, 4000, 8}, DDERR_INVALIDRECT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DD_BLTDATA r = Request(&screen, c.dst, &source, c.src, c.flags);
    KvxTraceClear();
    DWORD answer = c.fromCpu ? DdStretchFromCpu(Pdev(), &r, c.kind) : DdStretchFromMemory(Pdev(), &r, c.kind);
    EXPECT_EQ(answer, (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, c.result);
    EXPECT_TRUE(MethodsTo(kFromCpu).empty() && MethodsTo(0x80021550).empty() && MethodsTo(0x80021530).empty());
  }
}

// The blit engine hands stretches to the two paths: at 16 bpp a colour-keyed stretch to the one
// from the processor, the same without the key to the scaled image; a keyed YUY2 source is refused.
TEST_F(StretchTest, BlitEngineChoosesThePath) {
  Boot(16);
  DdHostSurface *primary = Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
  DdHostSurface *rgb = Make(DDSCAPS_OFFSCREENPLAIN, 16, 16);
  DdHostSurface *yuy2 = Make(DDSCAPS_OFFSCREENPLAIN, 16, 16, FOURCC_YUY2);
  ASSERT_TRUE(primary && rgb && yuy2);
  struct Case {
    const char *name;
    DdHostSurface *source;
    DWORD flags;
    HRESULT result;
    bool fromCpu, fromMemory;
  } cases[] = {
      {"keyed RGB", rgb, DDBLT_KEYSRCOVERRIDE, DD_OK, true, false},
      {"RGB without a key", rgb, 0, DD_OK, false, true},
      {"keyed YUY2", yuy2, DDBLT_KEYSRCOVERRIDE, DDERR_NOCOLORKEYHW, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DD_BLTDATA r = {};
    r.lpDD = &host_.global;
    r.lpDDDestSurface = &primary->local;
    r.rDest = {0, 0, 32, 32};
    r.lpDDSrcSurface = &c.source->local;
    r.rSrc = {0, 0, 16, 16};
    r.dwFlags = DDBLT_ROP | c.flags;
    r.bltFX.dwROP = 0xCC0020;
    r.bltFX.ddckSrcColorkey = {0x1F, 0x1F};
    KvxTraceClear();
    EXPECT_EQ(host_.surfaceCallbacks.Blt(&r), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, c.result);
    EXPECT_EQ(!MethodsTo(kFromCpu).empty(), c.fromCpu);
    EXPECT_EQ(!MethodsTo(0x80021510).empty(), c.fromMemory) << "the in-place scaler of the screen's format";
  }
  EXPECT_EQ(KvxErrorCount(), 0u);
}

// A colour-keyed stretch through the blit engine: the reference picture, except that destination
// pixels under key-coloured source pixels keep what they held.
TEST_F(StretchTest, KeyedStretchLeavesThePixelsUnderTheKey) {
  Boot(16);
  const ULONG kKey = 0x1F, kBackground = 0x2108;
  DdHostSurface *primary = Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
  DdHostSurface *source = Make(DDSCAPS_OFFSCREENPLAIN, 12, 10);
  ASSERT_TRUE(primary && source);
  Noise(source, 55, 0x7FFF);
  Paint(source, [&](uint32_t x, uint32_t y) { return (x + 2 * y) % 5 == 0 ? kKey : Get(source, x, y); });
  std::vector<ULONG> pixels(12 * 10);
  for (ULONG i = 0; i < pixels.size(); i++) pixels[i] = Get(source, i % 12, i / 12);
  for (ULONG y = 0; y < 30; y++) {
    for (ULONG x = 0; x < 24; x++) Store(16 + x, 16 + y, kBackground);
  }
  DD_BLTDATA r = {};
  r.lpDD = &host_.global;
  r.lpDDDestSurface = &primary->local;
  r.rDest = {16, 16, 40, 46};
  r.lpDDSrcSurface = &source->local;
  r.rSrc = {0, 0, 12, 10};
  r.dwFlags = DDBLT_ROP | DDBLT_KEYSRCOVERRIDE;
  r.bltFX.dwROP = 0xCC0020;
  r.bltFX.ddckSrcColorkey = {kKey, kKey};
  ASSERT_EQ(host_.surfaceCallbacks.Blt(&r), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(r.ddRVal, DD_OK);
  std::vector<ULONG> want = RefStretch(pixels, 12, 10, 24, 30);
  for (ULONG &v : want) v = v == kKey ? kBackground : v;
  EXPECT_EQ(Differences(want, 16, 16, 24, 30, 0x7FFF), 0u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

// The scaled image reads a 640-pixel YUY2 source in place: a 2:1 shrink keeps every line with a
// step just below 2.0; a 24:1 shrink, beyond the band height of 8, reads every second line at
// twice the pitch with half the step; a 1280-pixel source runs as two passes side by side.
TEST_F(StretchTest, FromMemoryStepsLineSkippingAndPasses) {
  const ULONG kScaler = 0x80021550;
  struct Case {
    const char *name;
    ULONG width, rows;
    RECTL dst;
    ULONG vstep, pitch;
    std::vector<ULONG> inputSizes, offsets, outputPoints, outputSizes;
  } cases[] = {
      {"2:1 shrink of 480 lines", 640, 480, {0, 0, 640, 240}, 2071261, 1280, {480u << 16 | 640}, {kSourceAt}, {0},
       {240u << 16 | 640}},
      {"24:1 shrink", 640, 480, {0, 0, 640, 20}, 5592405, 2560, {240u << 16 | 640}, {kSourceAt}, {0},
       {20u << 16 | 640}},
      {"1280 wide", 1280, 4, {0, 10, 640, 14}, 0x100000, 2560, {4u << 16 | 1024, 4u << 16 | 256},
       {kSourceAt, kSourceAt + 2048}, {10u << 16, 10u << 16 | 514}, {4u << 16 | 514, 4u << 16 | 126}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(16);
    HandSurface screen, source;
    DescribeScreen(&screen);
    Describe(&source, kSourceAt, c.width, c.rows, (LONG)(c.width * 2), DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN,
             FOURCC_YUY2);
    DD_BLTDATA r = Request(&screen, c.dst, &source, {0, 0, (LONG)c.width, (LONG)c.rows});
    KvxTraceClear();
    EXPECT_EQ(DdStretchFromMemory(Pdev(), &r, DD_SOURCE_YUY2), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(r.ddRVal, 0x12345);
    std::vector<ULONG> sizes, offsets, points, outputs;
    for (auto &w : MethodsTo(kScaler)) {
      if (w.first == 0x31C) {
        EXPECT_EQ(w.second, c.vstep);
      }
      if (w.first == 0x404) {
        EXPECT_EQ(w.second, c.pitch);
      }
      if (w.first == 0x400) sizes.push_back(w.second);
      if (w.first == 0x408) offsets.push_back(w.second);
      if (w.first == 0x310) points.push_back(w.second);
      if (w.first == 0x314) outputs.push_back(w.second);
    }
    EXPECT_EQ(sizes, c.inputSizes);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(points, c.outputPoints);
    EXPECT_EQ(outputs, c.outputSizes);
    if (c.width == 1280) {
      EXPECT_EQ(LastWrite(kScaler, 0x318), 2087367u) << "1280 source pixels over 643";
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

// Packed YUV shown at its own size comes out as the reference conversion, read in place or staged
// band by band from system memory (bands of 32 lines; the step is exactly 1.0, so the seams are
// exact). Enlarged, the staged picture equals the one read in place: only the position's four
// fraction bits reach the chip at a band's start, which could move a row at the seam, and this
// enlargement has no row so close to a source row's edge.
TEST_F(StretchTest, FromMemoryConvertsYuvAsTheReference) {
  Boot(32);
  DisplayPdev *pdev = Pdev();
  const ULONG w = 16, h = 40, pitch = 32;
  std::mt19937 random(55);
  std::vector<uint8_t> memory(pitch * h);
  for (ULONG i = 0; i < pitch * h; i++) memory[i] = (uint8_t)(16 + random() % 220);
  memcpy(pdev->frameBuffer + kSourceAt, memory.data(), memory.size());
  HandSurface screen, inPlace, staged;
  DescribeScreen(&screen);
  Describe(&inPlace, kSourceAt, w, h, pitch, DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN, FOURCC_YUY2);
  Describe(&staged, (FLATPTR)memory.data(), w, h, pitch, DDSCAPS_SYSTEMMEMORY, FOURCC_YUY2);
  struct Case {
    uint32_t kind;
    int y0, u, y1, v;   // byte positions in a 4-byte group
  } kinds[] = {{DD_SOURCE_YUY2, 0, 1, 2, 3}, {DD_SOURCE_UYVY, 1, 0, 3, 2}};
  for (const Case &k : kinds) {
    std::vector<ULONG> want(w * h);
    for (ULONG y = 0; y < h; y++) {
      for (ULONG x = 0; x < w; x++) {
        const uint8_t *g = &memory[y * pitch + x / 2 * 4];
        want[y * w + x] = RefYuvToRgb(g[x % 2 ? k.y1 : k.y0], g[k.u], g[k.v]);
      }
    }
    HandSurface *sources[2] = {&inPlace, &staged};
    for (ULONG i = 0; i < 2; i++) {
      SCOPED_TRACE(testing::Message() << "kind " << k.kind << (i ? " staged" : " in place"));
      ULONG left = 8 + 24 * i;
      DD_BLTDATA r = Request(&screen, {(LONG)left, 8, (LONG)left + (LONG)w, 8 + (LONG)h}, sources[i],
                             {0, 0, (LONG)w, (LONG)h});
      EXPECT_EQ(DdStretchFromMemory(pdev, &r, k.kind), (DWORD)DDHAL_DRIVER_HANDLED);
      ULONG wrong = 0;
      for (ULONG y = 0; y < h; y++) {
        for (ULONG x = 0; x < w; x++) wrong += !RefRgbNear(Stored(left + x, 8 + y), want[y * w + x], 1);
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
  for (HandSurface *s : {&inPlace, &staged}) {
    DD_BLTDATA r = Request(&screen, {s == &inPlace ? 100 : 200, 8, (s == &inPlace ? 100 : 200) + 32, 72}, s,
                           {0, 0, (LONG)w, (LONG)h});
    EXPECT_EQ(DdStretchFromMemory(pdev, &r, DD_SOURCE_YUY2), (DWORD)DDHAL_DRIVER_HANDLED);
  }
  ULONG differing = 0;
  for (ULONG y = 8; y < 72; y++) {
    for (ULONG x = 0; x < 32; x++) differing += Stored(100 + x, y) != Stored(200 + x, y);
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

}  // namespace
