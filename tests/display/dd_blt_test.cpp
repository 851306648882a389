// DirectDraw blits on the chip against the runtime's software blitter, and the requests the blit
// engines refuse or leave to the runtime.
#include "dd_fixture.h"
#include "pixel_compare.h"

namespace {

// The raster operation code sits in bits 16 to 23, here 0xCC, which is why the cases below build
// theirs as code << 16.
const DWORD kSrcCopy = 0x00CC0020;
const DWORD kVideo = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;

// Surfaces must run first in each test, and again for a change of depth. A comparison then goes in
// a fixed order: Twin copies the destination, the software blitter draws on the copy, Blt or
// DdHostBlt draws on the destination, and Differing expects the two to agree.
class DdBltTest : public DdTest {
protected:
  // A destination in video memory, its twin in system memory for the reference, and sources in
  // video and system memory, 64 x 64 each, filled with noise. The sources use four colours only,
  // so that a key taken from them matches often.
  void Surfaces(DWORD bpp) {
    Boot(bpp);
    // The bits of a pixel that carry colour: 8 at 8 bpp, 15 at 16 bpp (the top bit is left out)
    // and 24 at 32 bpp.
    used_ = bpp == 8 ? 0xFF : bpp == 16 ? 0x7FFF : 0xFFFFFF;
    dest_ = Make(kVideo, 64, 64);
    twin_ = DdHostCreateSystemSurface(&host_, 64, 64);
    video_ = Make(kVideo, 64, 64);
    system_ = DdHostCreateSystemSurface(&host_, 64, 64);
    ASSERT_TRUE(dest_ && twin_ && video_ && system_);
    // The tests tell the chip's own copy from a push by the processor, so each surface has to lie
    // in the memory its role calls for.
    ASSERT_FALSE(dest_->userMemory || video_->userMemory);
    ASSERT_TRUE(twin_->userMemory && system_->userMemory);
    // A first blit puts the clip back at the whole of video memory after the mode set's drawing.
    DDBLTFX fx = {};
    RECTL one = {0, 0, 1, 1};
    ASSERT_EQ(DdHostBlt(&host_, dest_, &one, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(Pdev()->clipDirty, 0u);
    Noise(dest_, 0x9E3779B9u * bpp, used_);
    // Masked to the depth, the third colour, which becomes the key, is 0x00 at 8 bpp, 0x7F00 at 16
    // bpp and 0xFFFF00 at 32 bpp.
    const uint32_t colours[4] = {0x12345678 & used_, 0x0F0F0F0F & used_, 0x00FFFF00 & used_, 0x55AA55AA & used_};
    uint32_t state = 77;
    Paint(video_, [&](uint32_t, uint32_t) {
      // A linear congruential generator from a fixed seed, so each run paints the same picture.
      // The choice uses bits 16 and 17 because the lowest two bits of such a generator repeat
      // every four steps.
      state = state * 1103515245u + 12345u;
      return colours[(state >> 16) & 3];
    });
    // The system-memory source is the video one mirrored left to right: it holds the same colours,
    // so the key still matches, but reading the wrong source gives another picture.
    Paint(system_, [&](uint32_t x, uint32_t y) { return Get(video_, 63 - x, y); });
    key_ = colours[2];
  }
  // Call this before either side draws, so that both start from the same pixels and a ROP that
  // reads the destination has the same input. It copies row by row because the two surfaces may
  // differ in pitch.
  void Twin() {
    for (uint32_t y = 0; y < 64; y++) {
      memcpy(At(twin_, 0, y), At(dest_, 0, y), 64 * (DdHostSurfaceBits(dest_) / 8));
    }
  }
  // The driver's Blt called directly: whether it handled the request and what it answered.
  DWORD Blt(DdHostSurface *dest, const RECTL &rDest, DdHostSurface *src, const RECTL &rSrc, DWORD flags,
            const DDBLTFX &fx, HRESULT *r) {
    DD_BLTDATA data = {};
    data.lpDD = &host_.global;
    data.lpDDDestSurface = &dest->local;
    data.rDest = rDest;
    data.lpDDSrcSurface = src ? &src->local : nullptr;
    data.rSrc = rSrc;
    data.dwFlags = flags;
    data.bltFX = fx;
    // A value that is neither DD_OK nor an error the tests expect, so a matching answer can only
    // have been written by the driver.
    data.ddRVal = 0x12345678;
    DWORD handled = DdBlt(&data);
    *r = data.ddRVal;
    return handled;
  }
  // Compares the whole 64 x 64 surfaces, not just the destination rectangle, so a pixel drawn
  // outside it counts as well.
  uint32_t Differing(const std::string &name) {
    uint32_t bytes = DdHostSurfaceBits(dest_) / 8;
    PixelView want = {At(twin_, 0, 0), (uint32_t)twin_->global.lPitch, bytes, 64, 64, used_};
    PixelView got = {At(dest_, 0, 0), (uint32_t)dest_->global.lPitch, bytes, 64, 64, used_};
    return ComparePixels(want, got, name);
  }

  uint32_t used_ = 0, key_ = 0;
  DdHostSurface *dest_ = nullptr, *twin_ = nullptr, *video_ = nullptr, *system_ = nullptr;
};

// There are 25 cases: five listed, four fill ROPs, and eight source ROPs from each of two
// memories. With three depths and three left edges that makes 225 blits, each checked for its
// pixels, the path it took and the state it leaves.
TEST_F(DdBltTest, BlitsMatchTheSoftwareBlitter) {
  enum Source { kNone, kFromVideo, kFromSystem };
  struct Case {
    const char *name;
    DWORD flags;
    DWORD rop;
    Source source;
    bool blitObject;   // drawn with the image blit rather than pushed by the processor
  };
  std::vector<Case> cases = {
      {"colour fill", DDBLT_COLORFILL, 0, kNone, false},
      {"key override", DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, kSrcCopy, kFromVideo, true},
      {"key override from system memory", DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, kSrcCopy, kFromSystem, false},
      {"mirror up-down", DDBLT_ROP | DDBLT_DDFX, kSrcCopy, kFromVideo, false},
      {"mirror up-down from system memory", DDBLT_ROP | DDBLT_DDFX, kSrcCopy, kFromSystem, false},
  };
  for (DWORD code : {0x00u, 0xFFu, 0xF0u, 0x5Au}) {
    cases.push_back({"fill ROP", DDBLT_ROP, code << 16, kNone, false});
  }
  // These codes have equal high and low digits, so they depend on source and destination but not
  // on a pattern: 0xCC copies the source, 0x66 is source XOR destination, 0x11 is NOT (source OR
  // destination).
  for (DWORD code : {0xCCu, 0xEEu, 0x88u, 0x33u, 0x66u, 0xBBu, 0x44u, 0x11u}) {
    cases.push_back({"source ROP from video memory", DDBLT_ROP, code << 16, kFromVideo, true});
    cases.push_back({"source ROP from system memory", DDBLT_ROP, code << 16, kFromSystem, false});
  }
  for (DWORD bpp : {8u, 16u, 32u}) {
    Surfaces(bpp);
    for (const Case &c : cases) {
      for (LONG left : {5L, 6L, 8L}) {   // odd, even and 4-aligned first source pixels
        std::string name = std::string(c.name) + " " + std::to_string(bpp) + " bpp rop " +
                           std::to_string(c.rop >> 16) + " left " + std::to_string(left);
        SCOPED_TRACE(name);
        // Every field is filled for every case; the flags decide which ones count. dwDDFX has a
        // meaning only with DDBLT_DDFX, and the key only with DDBLT_KEYSRCOVERRIDE.
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwROP = c.rop;
        fx.dwFillColor = 0x0A3C5A7E & used_;
        fx.dwDDFX = DDBLTFX_MIRRORUPDOWN;
        fx.ddckSrcColorkey = {key_, key_};
        DdHostSurface *src = c.source == kFromVideo ? video_ : c.source == kFromSystem ? system_ : nullptr;
        // An odd width of 37 makes rows end off a dword boundary at 8 and 16 bpp. The furthest
        // source edge is 8 + 37 = 45, still inside the 64 pixels.
        RECTL rDest = {3, 7, 3 + 37, 7 + 21}, rSrc = {left, 2, left + 37, 2 + 21};
        Twin();
        EXPECT_EQ(DdHostSoftwareBlt(&host_, twin_, &rDest, src, &rSrc, c.flags, &fx), DD_OK);
        // Cleared right before the driver's call, so the trace searched below holds this blit
        // alone.
        KvxTraceClear();
        HRESULT r;
        EXPECT_EQ(Blt(dest_, rDest, src, rSrc, c.flags, fx, &r), (DWORD)DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(r, DD_OK);
        EXPECT_EQ(Differing(name), 0u);
        bool blitted = false, pushed = false;
        for (ULONG i = 0; i < KvxTraceCount(); i++) {
          KvxTraceEntry e = {};
          KvxTraceAt(i, &e);
          blitted = blitted || (e.object == 0xA0001 && e.method == 0x308);
          pushed = pushed || (e.object == 0xA0000 && e.method == 0x30C);
        }
        // A fill has no source and so takes neither path. With a source exactly one path must show
        // up; the up-down mirror is pushed by the processor even from video memory.
        if (src) {
          EXPECT_EQ(blitted, c.blitObject);
          EXPECT_EQ(pushed, !c.blitObject);
        }
        // Starts at 1 so that the 0 expected below has to come from the chip.
        ULONG key = 1;
        EXPECT_TRUE(KvxObjectMethod(0xA0007, 0x304, &key));
        EXPECT_EQ(key, 0u) << "the key is off again";
        EXPECT_EQ(Pdev()->clipDirty, 0u);
      }
    }
    EXPECT_EQ(KvxCreditErrors(), 0u);
  }
}

// ROP 0x55 inverts the destination and needs neither pattern nor source. The driver must decline
// it with the surface untouched; the same request through DdHostBlt must then still come out
// right.
TEST_F(DdBltTest, UnhandledRopIsDrawnByTheRuntime) {
  Surfaces(16);
  DDBLTFX fx = {};
  fx.dwROP = 0x00550009;   // DSTINVERT
  RECTL rDest = {1, 1, 30, 20};
  Twin();
  HRESULT r;
  EXPECT_EQ(Blt(dest_, rDest, nullptr, rDest, DDBLT_ROP, fx, &r), (DWORD)DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(Differing("unhandled-rop-before"), 0u) << "the driver drew nothing";
  Twin();
  EXPECT_EQ(DdHostSoftwareBlt(&host_, twin_, &rDest, nullptr, nullptr, DDBLT_ROP, &fx), DD_OK);
  EXPECT_EQ(DdHostBlt(&host_, dest_, &rDest, nullptr, nullptr, DDBLT_ROP, &fx), DD_OK);
  EXPECT_EQ(Differing("unhandled-rop"), 0u);
}

// The colour takes the pattern's place, so pattern codes are written as the matching source codes:
// 0x5A becomes 0x66 and 0xF0 becomes 0xCC. At 32 bpp the colour's top byte is written as 0xFF, so
// 0x12345678 goes out as 0xFF345678. Blackness and whiteness do not depend on the colour, and 0 is
// written.
TEST_F(DdBltTest, FillsWriteTheirRopAndColour) {
  Surfaces(32);
  struct Case {
    DWORD flags, rop;
    uint32_t writtenRop, writtenColour;
  } cases[] = {
      {DDBLT_COLORFILL, 0, 0xCC, 0xFF345678},
      {DDBLT_ROP, 0x005A0049, 0x66, 0xFF345678},   // PATINVERT
      {DDBLT_ROP, 0x00F00021, 0xCC, 0xFF345678},   // PATCOPY
      {DDBLT_ROP, 0x00000042, 0x00, 0},            // BLACKNESS
      {DDBLT_ROP, 0x00FF0062, 0xFF, 0},            // WHITENESS
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.writtenRop);
    DDBLTFX fx = {};
    fx.dwROP = c.rop;
    fx.dwFillColor = 0x12345678;
    RECTL rDest = {2, 3, 12, 9};
    HRESULT r;
    EXPECT_EQ(Blt(dest_, rDest, nullptr, rDest, c.flags, fx, &r), (DWORD)DDHAL_DRIVER_HANDLED);
    ULONG v = 0;
    EXPECT_TRUE(KvxObjectMethod(0xA0004, 0x300, &v) && v == c.writtenRop) << std::hex << v;
    EXPECT_TRUE(KvxObjectMethod(0xA0008, 0x3FC, &v) && v == c.writtenColour) << std::hex << v;
    // The fill packs x above y and width above height: left 2 and top 3, then 12 - 2 = 10 wide and
    // 9 - 3 = 6 high. The clip in the push test below is packed the other way round.
    EXPECT_TRUE(KvxObjectMethod(0xA0008, 0x400, &v) && v == (2u << 16 | 3)) << std::hex << v;
    EXPECT_TRUE(KvxObjectMethod(0xA0008, 0x404, &v) && v == (10u << 16 | 6)) << std::hex << v;
  }
}

TEST_F(DdBltTest, KeyedBlitWritesTheKeyThenZero) {
  Surfaces(16);
  DDBLTFX fx = {};
  fx.dwROP = kSrcCopy;
  // Only the low value reaches the chip: 0xFFFF1234 & 0x7FFF is 0x1234, and the opaque bit 0x8000
  // makes it 0x9234. The high value of 0 leaves no mark.
  fx.ddckSrcColorkey = {0xFFFF1234, 0};
  RECTL r = {0, 0, 16, 16};
  KvxTraceClear();
  HRESULT result;
  EXPECT_EQ(Blt(dest_, r, video_, r, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, fx, &result), (DWORD)DDHAL_DRIVER_HANDLED);
  std::vector<ULONG> keys;
  // Collects every write in order, since the object's last value alone would show just the final
  // 0.
  for (ULONG i = 0; i < KvxTraceCount(); i++) {
    KvxTraceEntry e = {};
    KvxTraceAt(i, &e);
    if (e.object == 0xA0007 && e.method == 0x304) {
      keys.push_back(e.value);
    }
  }
  EXPECT_EQ(keys, (std::vector<ULONG>{0x9234, 0})) << "the key in the colour bits with the opaque bit, then off";
  EXPECT_EQ(Pdev()->subch7Object, 0xA0007u);
}

// A 16-bpp push from an odd left edge: one lead pixel from the aligned dword before it, cut off by
// a clip around the destination, and the clip back at the whole of video memory afterwards.
TEST_F(DdBltTest, OddLeftPushSendsALeadPixelUnderTheClip) {
  Surfaces(16);
  DisplayPdev *pdev = Pdev();
  DDBLTFX fx = {};
  fx.dwROP = kSrcCopy;
  // Source pixel 3 starts at byte 6 of its row, and the aligned dword before it at byte 4, which
  // is pixel 2. The push therefore begins one pixel early, at destination x 9, and is 5 + 1 = 6
  // pixels wide: 12 bytes or three dwords a row.
  RECTL rDest = {10, 4, 15, 7}, rSrc = {3, 1, 8, 4};
  // Read before the blit, as this pixel lies under the lead pixel and must keep its value.
  uint32_t lead = Get(dest_, 9, 4);
  KvxTraceClear();
  HRESULT r;
  EXPECT_EQ(Blt(dest_, rDest, system_, rSrc, DDBLT_ROP, fx, &r), (DWORD)DDHAL_DRIVER_HANDLED);
  std::vector<std::pair<ULONG, ULONG>> clip, image;
  ULONG words = 0;
  for (ULONG i = 0; i < KvxTraceCount(); i++) {
    KvxTraceEntry e = {};
    KvxTraceAt(i, &e);
    // Sorts the trace into clip writes, the push's set-up (methods below 0x400) and its data words
    // (0x400 and up), which are only counted.
    if (e.object == 0xA0006) {
      clip.push_back({e.method, e.value});
    } else if (e.object == 0xA0000 && e.method < 0x400) {
      image.push_back({e.method, e.value});
    } else if (e.object == 0xA0000) {
      words++;
    }
  }
  // Height goes in the upper half and width in the lower; the mask keeps a large pitch from
  // spilling into the line count.
  const ULONG whole = pdev->memoryLines << 16 | (pdev->memoryPitchPixels & 0xFFFF);
  // The order matters: the clip is narrowed to the destination, 5 x 3 at (10, 4), and then opened
  // again from 0.
  EXPECT_EQ(clip, (std::vector<std::pair<ULONG, ULONG>>{{0x300, 4 << 16 | 10}, {0x304, 3 << 16 | 5}, {0x300, 0},
                                                        {0x304, whole}}));
  EXPECT_EQ(image, (std::vector<std::pair<ULONG, ULONG>>{{0x304, 4 << 16 | 9}, {0x308, 3 << 16 | 6},
                                                         {0x30C, 3 << 16 | 6}}));
  EXPECT_EQ(words, 9u) << "three rows of three dwords";
  EXPECT_EQ(pdev->clipDirty, 0u);
  EXPECT_EQ(Get(dest_, 9, 4), lead) << "the lead pixel is cut off";
  EXPECT_EQ(Get(dest_, 10, 4), Get(system_, 3, 1));
}

TEST_F(DdBltTest, RefusalsAndRequestsLeftToTheRuntime) {
  // Marks the rows where the driver must return DDHAL_DRIVER_NOTHANDLED; ddRVal is not checked for
  // them.
  const DWORD kNotHandled = 0xFFFFFFFF;
  struct Case {
    const char *name;
    DWORD bpp;
    DWORD flags, rop, ddfx;
    DWORD sourceFourCC;     // 0: the video-memory source as made
    DWORD destCaps;         // 0: the video-memory destination
    LONG srcLeft;
    std::vector<USHORT> counts;
    DWORD expected;         // ddRVal, or kNotHandled
  } cases[] = {
      {"async with fewer than 32 bytes free", 16, DDBLT_ROP | DDBLT_ASYNC, kSrcCopy, 0, 0, 0, 0, {31}, (DWORD)DDERR_WASSTILLDRAWING},
      {"async with 32 bytes free", 16, DDBLT_ROP | DDBLT_ASYNC, kSrcCopy, 0, 0, 0, 0, {32}, DD_OK},
      {"YUY2 from an odd left edge", 16, DDBLT_ROP, kSrcCopy, 0, FOURCC_YUY2, 0, 1, {}, (DWORD)DDERR_INVALIDRECT},
      {"UYVY from an odd left edge", 32, DDBLT_ROP, kSrcCopy, 0, FOURCC_UYVY, 0, 3, {}, (DWORD)DDERR_INVALIDRECT},
      {"a FOURCC source at 8 bpp", 8, DDBLT_ROP, kSrcCopy, 0, FOURCC_YUY2, 0, 0, {}, (DWORD)DDERR_UNSUPPORTEDFORMAT},
      {"YV12 source", 16, DDBLT_ROP, kSrcCopy, 0, FOURCC_YV12, 0, 0, {}, (DWORD)DDERR_UNSUPPORTEDFORMAT},
      {"destination key", 16, DDBLT_ROP | DDBLT_KEYDESTOVERRIDE, kSrcCopy, 0, 0, 0, 0, {}, (DWORD)DDERR_NOCOLORKEYHW},
      {"destination's own key", 16, DDBLT_ROP | DDBLT_KEYDEST, kSrcCopy, 0, 0, 0, 0, {}, (DWORD)DDERR_NOCOLORKEYHW},
      {"system-memory destination", 16, DDBLT_ROP, kSrcCopy, 0, 0, DDSCAPS_SYSTEMMEMORY, 0, {}, kNotHandled},
      {"texture destination", 16, DDBLT_ROP, kSrcCopy, 0, 0, kVideo | DDSCAPS_TEXTURE, 0, {}, kNotHandled},
      {"depth fill", 16, DDBLT_DEPTHFILL, 0, 0, 0, 0, 0, {}, kNotHandled},
      {"other effects are ignored", 16, DDBLT_ROP | DDBLT_DDFX, kSrcCopy, DDBLTFX_MIRRORLEFTRIGHT, 0, 0, 0, {}, DD_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Surfaces(c.bpp);
    // The cases alter the format and the caps on copies, so the fixture's surfaces stay as made.
    // The copied local must point to the copied global, or the FOURCC would not be seen through
    // it.
    DD_SURFACE_GLOBAL srcGlobal = video_->global;
    DD_SURFACE_LOCAL srcLocal = video_->local;
    srcLocal.lpGbl = &srcGlobal;
    if (c.sourceFourCC) {
      srcGlobal.ddpfSurface.dwFlags = DDPF_FOURCC;
      srcGlobal.ddpfSurface.dwFourCC = c.sourceFourCC;
    }
    DD_SURFACE_LOCAL destLocal = dest_->local;
    if (c.destCaps) {
      destLocal.ddsCaps.dwCaps = c.destCaps;
    }
    DD_BLTDATA data = {};
    data.lpDD = &host_.global;
    data.lpDDDestSurface = &destLocal;
    data.rDest = {4, 4, 20, 12};
    data.lpDDSrcSurface = &srcLocal;
    data.rSrc = {c.srcLeft, 0, c.srcLeft + 16, 8};
    data.dwFlags = c.flags;
    data.bltFX.dwROP = c.rop;
    data.bltFX.dwDDFX = c.ddfx;
    data.ddRVal = 0x12345678;
    Twin();
    // This row goes through the runtime's Blt instead of a direct call, and skips the checks
    // below. DDBLT_KEYDESTOVERRIDE is a different bit, so that row does not come here.
    if (c.flags & DDBLT_KEYDEST) {
      EXPECT_EQ(DdHostBlt(&host_, dest_, &data.rDest, video_, &data.rSrc, c.flags, &data.bltFX), (HRESULT)c.expected);
      continue;
    }
    // The twin is drawn on only when the driver is to draw. In the other rows it stays a copy of
    // the destination, so the comparison below proves that nothing changed.
    if (c.expected == DD_OK) {
      EXPECT_EQ(DdHostSoftwareBlt(&host_, twin_, &data.rDest, video_, &data.rSrc, c.flags, &data.bltFX), DD_OK);
    }
    Pdev()->fifoFree = 0;   // as a blit leaves it
    // With its own count at 0 the driver has to ask the chip for free space, and gets the scripted
    // answer: 31 bytes must be refused, 32 are enough.
    KvxScriptFreeCounts(c.counts.data(), (ULONG)c.counts.size());
    KvxTraceClear();
    DWORD handled = DdBlt(&data);
    if (c.expected == kNotHandled) {
      EXPECT_EQ(handled, (DWORD)DDHAL_DRIVER_NOTHANDLED);
    } else {
      EXPECT_EQ(handled, (DWORD)DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(data.ddRVal, (HRESULT)c.expected);
    }
    if (c.expected != DD_OK) {
      EXPECT_EQ(KvxTraceCount(), 0u) << "nothing written";
    }
    EXPECT_EQ(Differing(std::string("request-") + c.name), 0u);
  }
  Surfaces(16);
  DisplayPdev *pdev = Pdev();
  void *fifo = pdev->fifo;
  // Without a fifo pointer the request still counts as handled, but answers that the surface is
  // lost. The pointer is put back before the test ends.
  pdev->fifo = nullptr;
  RECTL r = {0, 0, 8, 8};
  HRESULT result;
  EXPECT_EQ(Blt(dest_, r, video_, r, DDBLT_ROP, {}, &result), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(result, DDERR_SURFACELOST);
  pdev->fifo = fifo;
  EXPECT_EQ(KvxCreditErrors(), 0u);
}

}  // namespace
