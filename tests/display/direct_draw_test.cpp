// The DirectDraw HAL through the runtime stand-in: HAL information, the hand-over of the offscreen
// memory, which surfaces are accepted and where they are placed, locks, colour keys and mapping.
#include <random>

#include "ddraw/ddraw_host.h"
#include "direct_draw.h"
#include "display_fixture.h"
#include "fifo.h"
#include "kvx/engine.h"

namespace {

// Allocated blocks of DirectDraw's heap as (offset, bytes).
std::vector<std::pair<uint32_t, uint32_t>> HeapBlocks(DisplayPdev *pdev) {
  // Returns an empty list when ddHeap is null, which is the state after the mode is left or
  // DirectDraw is disabled, so callers may use it at any point after boot.
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  if (!pdev->ddHeap) {
    return blocks;
  }
  // The list is circular and pdev->ddHeap is its head. The walk starts behind the head and ends on
  // coming back to it, so the head itself is not reported.
  for (HeapBlock *b = pdev->ddHeap->next; b != pdev->ddHeap; b = b->next) {
    // Bit 0 of prev marks a block that is not allocated, and entries of size 0 are skipped as
    // well. Sizes are kept in units of 16 bytes: a stored size of 130 is reported as 2080, the 208
    // * 10 block of the placement test.
    if (b->size && !(b->prev & 1)) {
      blocks.push_back({(uint32_t)b->address, b->size * 16});
    }
  }
  return blocks;
}

// A width or height of 0 leaves its DDSD flag out, so the description does not claim that field.
// fourCC counts for nothing unless fourCCFormat is true. The separate switch is needed because
// code 0 with DDPF_FOURCC is a request of its own and differs from having no pixel format at all.
DDSURFACEDESC Describe(DWORD caps, DWORD width, DWORD height, DWORD fourCC = 0, bool fourCCFormat = false) {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH : 0) | (height ? DDSD_HEIGHT : 0);
  d.dwWidth = width;
  d.dwHeight = height;
  d.ddsCaps.dwCaps = caps;
  if (fourCCFormat) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = fourCC;
  }
  return d;
}

}  // namespace

class DirectDrawTest : public DisplayTest {
protected:
  void Boot(DWORD bpp, bool enable = true) {
    BootAt(GdiDevmode(640, 480, bpp, 60));
    if (enable) {
      ASSERT_TRUE(DdHostEnable(&host_, &board_.driver));
    }
  }
  // DirectDraw goes down before the display it runs on. This also runs for tests that never
  // enabled the host or have already disabled it, so DdHostDisable has to accept both.
  void TearDown() override {
    DdHostDisable(&host_);
    DisplayTest::TearDown();
  }
  DdHost host_ = {};
};

// Boots three times within one test, so the loop body undoes its own Boot at the end. What depends
// on the depth is compared with the table or with pdev; the capability words are the same at 8, 16
// and 32 bpp.
TEST_F(DirectDrawTest, HalInformationAtEachDepth) {
  struct Case {
    DWORD bpp;
    DWORD formatFlags;
  } cases[] = {{8, 0x60}, {16, 0x40}, {32, 0x40}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bpp);
    Boot(c.bpp);
    DisplayPdev *pdev = Pdev();
    const DD_HALINFO &hal = host_.halInfo;
    EXPECT_EQ(hal.dwSize, sizeof(DD_HALINFO));
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwFlags, c.formatFlags);
    EXPECT_EQ(hal.vmiData.ddpfDisplay.dwRGBBitCount, c.bpp);
    EXPECT_EQ(hal.vmiData.dwDisplayWidth, 640u);
    EXPECT_EQ(hal.vmiData.dwDisplayHeight, 480u);
    EXPECT_EQ(hal.vmiData.lDisplayPitch, (LONG)pdev->screenPitch);
    EXPECT_EQ(hal.vmiData.pvPrimary, (PVOID)pdev->frameBuffer);
    EXPECT_EQ(hal.ddCaps.dwCaps, 0x04427B40u);
    EXPECT_EQ(hal.ddCaps.dwCKeyCaps, 0x210u);
    EXPECT_EQ(hal.ddCaps.dwFXCaps, 0x02814000u);
    EXPECT_EQ(hal.ddCaps.ddsCaps.dwCaps, 0x001002D0u);
    // The total covers the lines below the 480 visible ones, so the screen's own memory is not
    // counted.
    EXPECT_EQ(hal.ddCaps.dwVidMemTotal, (pdev->memoryLines - 480) * pdev->screenPitch);
    EXPECT_EQ(hal.ddCaps.dwMaxOverlayStretch, 9999u);
    // No heap is described to the runtime. The driver places surfaces itself in pdev->ddHeap,
    // which is why the other tests walk that list.
    EXPECT_EQ(host_.heapCount, 0u);
    EXPECT_EQ(host_.callbacks.dwFlags, 0x800000B2u);
    EXPECT_EQ(host_.surfaceCallbacks.dwFlags, 0xF7Bu);
    EXPECT_EQ(host_.callbacks.dwSize, sizeof(DD_CALLBACKS)) << "the runtime's sizes are left alone";
    // The runtime lets go first, while the driver it calls is still up. Without both calls the
    // next Boot would start on a board still in use.
    DdHostDisable(&host_);
    GdiBoardShutdown(&board_);
  }
}

// Calls the information entry directly, first without and then with a code buffer, as a caller
// does that needs the count before it can supply the array. IF09 sits before YV12 in the list, so
// leaving it out moves YV12 and 420i down one slot and the count drops from 8 to 7.
TEST_F(DirectDrawTest, FourCCCodesWithAndWithoutIf09) {
  Boot(16, false);
  DisplayPdev *pdev = Pdev();
  // The entry table holds plain void functions, so the pointer is cast back to the entry's real
  // signature before the call. The signature here has to match the driver's, as the cast switches
  // off the compiler's check.
  auto info = (BOOL(APIENTRY *)(DHPDEV, DD_HALINFO *, DWORD *, VIDEOMEMORY *, DWORD *, DWORD *))(
      void (*)(void))board_.driver.entries[INDEX_DrvGetDirectDrawInfo];
  struct Case {
    uint32_t if09;
    DWORD count;
    std::vector<DWORD> codes;
  } cases[] = {
      {1, 8, {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YVU9, FOURCC_IV32, FOURCC_IV31, FOURCC_IF09, FOURCC_YV12, FOURCC_420i}},
      {0, 7, {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YVU9, FOURCC_IV32, FOURCC_IV31, FOURCC_YV12, FOURCC_420i}},
  };
  for (const Case &c : cases) {
    pdev->ddIf09 = c.if09;
    // The 0xEE fill makes untouched slots recognisable. A zero fill would not tell a slot that was
    // skipped from one written as 0.
    memset(pdev->ddFourCC, 0xEE, sizeof(pdev->ddFourCC));
    DD_HALINFO hal = {};
    DWORD heaps = 99, count = 99;
    EXPECT_TRUE(info(board_.driver.pdev, &hal, &heaps, nullptr, &count, nullptr));
    EXPECT_EQ(heaps, 0u);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(pdev->ddFourCC[0], 0xEEEEEEEEu) << "no code buffer: the codes are not written";
    DWORD codes[8] = {};
    EXPECT_TRUE(info(board_.driver.pdev, &hal, &heaps, nullptr, &count, codes));
    EXPECT_EQ(std::vector<DWORD>(codes, codes + count), c.codes);
    // The codes go both to the caller's array and to the driver's own copy in pdev, and the two
    // must agree.
    EXPECT_EQ(std::vector<DWORD>(pdev->ddFourCC, pdev->ddFourCC + count), c.codes);
    if (count == 7) {
      EXPECT_EQ(codes[7], 0u);
      EXPECT_EQ(pdev->ddFourCC[7], 0xEEEEEEEEu) << "the eighth slot is not written";
    }
  }
  // Before the hooks are ready there is no DirectDraw, but the counts are answered.
  pdev->ddFlags &= ~(uint32_t)DD_HOOKS_READY;
  // The structure starts out zeroed, so dwSize still being 0 afterwards shows that the refusing
  // call did not fill it in.
  DD_HALINFO hal = {};
  DWORD heaps = 99, count = 99;
  EXPECT_FALSE(info(board_.driver.pdev, &hal, &heaps, nullptr, &count, nullptr));
  EXPECT_EQ(heaps, 0u);
  // The count is 7 because the last case left ddIf09 at 0. Changing the order of the cases above
  // changes this number.
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(hal.dwSize, 0u);
}

// The two bits 0x60 of attributeFlags decide whether the hooks are installed. With 0x40
// EnableDirectDrawHooks still returns true but leaves DD_HOOKS_READY clear, so its return value
// does not tell whether DirectDraw is available; the flag does.
TEST_F(DirectDrawTest, VariantCOffersNoDirectDraw) {
  Boot(16, false);
  DisplayPdev *pdev = Pdev();
  // Boot has already set the ready flag. It is cleared by hand so that the check below sees what
  // this call does and not what is left from booting.
  pdev->ddFlags &= ~(uint32_t)DD_HOOKS_READY;
  pdev->attributeFlags = (pdev->attributeFlags & ~0x60u) | 0x40;
  EXPECT_TRUE(EnableDirectDrawHooks(pdev));
  EXPECT_FALSE(pdev->ddFlags & DD_HOOKS_READY);
  EXPECT_FALSE(DdHostEnable(&host_, &board_.driver));
  // Same board with 0x20 instead: now all six hooks must be filled in.
  pdev->attributeFlags = (pdev->attributeFlags & ~0x60u) | 0x20;
  EXPECT_TRUE(EnableDirectDrawHooks(pdev));
  EXPECT_TRUE(pdev->ddHooks.IsBusy && pdev->ddHooks.InVBlank && pdev->ddHooks.WaitVBlankEnd &&
              pdev->ddHooks.WaitVBlankStart && pdev->ddHooks.GetScanLine && pdev->ddHooks.FifoReady);
}

TEST_F(DirectDrawTest, CanCreateSurfaceRules) {
  // A marker for the expect column, not a result code. It differs from the DirectDraw results in
  // the table, so one column can hold both kinds of answer.
  const DWORD kPass = 0xFFFFFFFF;   // not handled: left to the runtime
  const DWORD ov = DDSCAPS_OVERLAY, vm = DDSCAPS_VIDEOMEMORY, sm = DDSCAPS_SYSTEMMEMORY, off = DDSCAPS_OFFSCREENPLAIN;
  // One request and the answer wanted. The last two fields have defaults, so a row names them only
  // when it needs a registered overlay or a mode without overlay support.
  struct Case {
    const char *name;
    DWORD bpp;
    DWORD caps;
    // A value other than 0 also sets the "different pixel format" argument of the call, so this
    // column decides which of the two ways of judging a surface the row tests.
    DWORD pfFlags;   // 0: the display's format
    DWORD fourCC;
    DWORD bits;
    DWORD descFlags;
    DWORD width, height;
    DWORD expect;    // ddRVal, or kPass
    // Zero stands for "as it was passed in". The clamping rows use the columns: 1000 x 900 becomes
    // 640 x 480, while 700 x 100 becomes 640 x 100, since each side is limited on its own.
    DWORD width2, height2, caps2;   // the description afterwards (0: unchanged)
    bool overlayRegistered = false;
    uint8_t overlayAvailable = 1;
  } cases[] = {
      {"palette surfaces are passed", 16, DDSCAPS_PALETTE, 0, 0, 0, 0, 0, 0, kPass, 0, 0, 0},
      {"mode X is passed", 16, DDSCAPS_MODEX, 0, 0, 0, 0, 0, 0, kPass, 0, 0, 0},
      {"alpha at 8 bpp is passed", 8, DDSCAPS_ALPHA, 0, 0, 0, 0, 0, 0, kPass, 0, 0, 0},
      {"FOURCC 0 at 8 bpp", 8, off, DDPF_FOURCC, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"a code not offered", 16, ov, DDPF_FOURCC, DD_FOURCC('R', 'G', 'B', '8'), 0, 0, 0, 0,
       (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"YUY2 overlay", 16, ov, DDPF_FOURCC, FOURCC_YUY2, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"420i overlay", 16, ov, DDPF_FOURCC, FOURCC_420i, 0, 0, 0, 0, (DWORD)DDERR_UNSUPPORTEDFORMAT, 0, 0, 0},
      {"420i in system memory", 16, sm, DDPF_FOURCC, FOURCC_420i, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"FOURCC 0 overlay", 16, ov, DDPF_FOURCC, 0, 0x400, 0, 0, 0, (DWORD)DDERR_UNSUPPORTEDFORMAT, 0, 0, 0},
      {"IF09 overlay at 32 bpp", 32, ov, DDPF_FOURCC, FOURCC_IF09, 0, 0, 0, 0, (DWORD)DDERR_UNSUPPORTEDFORMAT, 0, 0,
       0},
      {"IF09 overlay at 16 bpp", 16, ov, DDPF_FOURCC, FOURCC_IF09, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"two back buffers of YUY2", 16, ov, DDPF_FOURCC, FOURCC_YUY2, 0, DDSD_BACKBUFFERCOUNT, 0, 0,
       (DWORD)DDERR_INVALIDPARAMS, 0, 0, 0},
      {"an overlay already registered", 16, ov, DDPF_FOURCC, FOURCC_UYVY, 0, 0, 0, 0, (DWORD)DDERR_OUTOFCAPS, 0, 0, 0,
       true},
      {"no overlay in this mode", 16, ov, DDPF_FOURCC, FOURCC_UYVY, 0, 0, 0, 0, (DWORD)DDERR_NOOVERLAYHW, 0, 0, 0,
       false, 0},
      {"planar offscreen", 16, off, DDPF_FOURCC, FOURCC_YV12, 0, 0, 0, 0, (DWORD)DDERR_UNSUPPORTEDFORMAT, 0, 0, 0},
      {"packed offscreen at 8 bpp", 8, off, DDPF_FOURCC, FOURCC_YUY2, 0, 0, 0, 0, (DWORD)DDERR_UNSUPPORTEDFORMAT, 0, 0,
       0},
      {"packed offscreen at 16 bpp", 16, off, DDPF_FOURCC, FOURCC_YUY2, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"FOURCC 0 with 0x400 at 16 bpp", 16, vm, DDPF_FOURCC, 0, 0x400, 0, 0, 0, DD_OK, 0, 0, 0},
      {"FOURCC 0 with 0x100 at 16 bpp", 16, vm, DDPF_FOURCC, 0, 0x100, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0,
       0},
      {"FOURCC 0 with 0x100 at 32 bpp", 32, vm, DDPF_FOURCC, 0, 0x100, 0, 0, 0, DD_OK, 0, 0, 0},
      {"FOURCC 0 with 0x400 at 32 bpp", 32, vm, DDPF_FOURCC, 0, 0x400, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0,
       0},
      {"RGB 3D device of 8 bits", 16, DDSCAPS_3DDEVICE, DDPF_RGB, 0, 8, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0,
       0},
      {"RGB texture of 16 bits", 16, DDSCAPS_TEXTURE, DDPF_RGB, 0, 16, 0, 0, 0, DD_OK, 0, 0, 0},
      {"RGB texture at 32 bpp is passed with an error", 32, DDSCAPS_TEXTURE, DDPF_RGB, 0, 16, 0, 0, 0, kPass, 0, 0, 0},
      {"RGB z-buffer of 16 bits", 16, DDSCAPS_ZBUFFER, DDPF_RGB, 0, 16, 0, 0, 0, DD_OK, 0, 0, 0},
      {"RGB z-buffer of 24 bits", 16, DDSCAPS_ZBUFFER, DDPF_RGB, 0, 24, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0,
       0, 0},
      {"RGB z-buffer at 8 bpp", 8, DDSCAPS_ZBUFFER, DDPF_RGB, 0, 16, 0, 0, 0, kPass, 0, 0, 0},
      {"RGB without caps", 16, DDSCAPS_COMPLEX, DDPF_RGB, 0, 16, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"z-buffer format at 32 bpp", 32, DDSCAPS_ZBUFFER, DDPF_ZBUFFER, 0, 16, 0, 0, 0, kPass, 0, 0, 0},
      {"z-buffer format at 16 bpp", 16, DDSCAPS_ZBUFFER, DDPF_ZBUFFER, 0, 16, 0, 0, 0, DD_OK, 0, 0, 0},
      {"a format of no kind", 16, off, DDPF_PALETTEINDEXED8, 0, 8, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"3D device at 32 bpp", 32, DDSCAPS_3DDEVICE | off, 0, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"primary", 32, DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE, 0, 0, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"primary overlay", 16, DDSCAPS_PRIMARYSURFACE | ov, 0, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"wide back buffer clamped", 16, DDSCAPS_BACKBUFFER | DDSCAPS_FLIP, 0, 0, 0, 0, 1000, 900, DD_OK, 640, 480, 0},
      {"wide back buffer named", 16, DDSCAPS_BACKBUFFER | DDSCAPS_FLIP, 0, 0, 0, DDSD_WIDTH, 1000, 400,
       (DWORD)DDERR_TOOBIGWIDTH, 0, 0, 0},
      {"tall back buffer named", 16, DDSCAPS_BACKBUFFER | DDSCAPS_FLIP, 0, 0, 0, DDSD_HEIGHT, 1000, 900,
       (DWORD)DDERR_TOOBIGHEIGHT, 0, 0, 0},
      {"texture at 16 bpp goes to system memory", 16, DDSCAPS_TEXTURE | vm, 0, 0, 0, 0, 0, 0, DD_OK, 0, 0,
       DDSCAPS_TEXTURE | sm},
      {"texture at 8 bpp", 8, DDSCAPS_TEXTURE | vm, 0, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"texture at 32 bpp", 32, DDSCAPS_TEXTURE | vm, 0, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"offscreen in any memory", 16, off, 0, 0, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"offscreen overlay in video memory", 16, off | vm | ov, 0, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0,
       0},
      {"flipping offscreen clamped", 16, off | vm | DDSCAPS_FLIP, 0, 0, 0, 0, 700, 100, DD_OK, 640, 100, 0},
      {"video-memory overlay", 16, vm | ov, 0, 0, 0, 0, 0, 0, (DWORD)DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
      {"z-buffer", 16, DDSCAPS_ZBUFFER, 0, 0, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"system memory", 16, sm, 0, 0, 0, 0, 0, 0, DD_OK, 0, 0, 0},
      {"nothing known", 16, DDSCAPS_COMPLEX, 0, 0, 0, 0, 0, 0, kPass, 0, 0, 0},
  };
  // No row has depth 0, so the first row boots. After that the board is restarted only when the
  // depth differs from the row before, and neighbouring rows of one depth share a board.
  DWORD booted = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (booted != c.bpp) {
      // On the first row nothing is running yet, so both calls must accept a host and a board that
      // were never started.
      DdHostDisable(&host_);
      GdiBoardShutdown(&board_);
      Boot(c.bpp);
      booted = c.bpp;
    }
    DisplayPdev *pdev = Pdev();
    // Written for each row, because rows share a board and would otherwise inherit the overlay
    // state of the row before.
    pdev->ddOverlayCount = c.overlayRegistered ? 1 : 0;
    pdev->ddOverlayAvailable = c.overlayAvailable;
    DDSURFACEDESC d = {};
    d.dwSize = sizeof(d);
    // Sizes are filled in below whether or not their flags are set. The difference matters: an
    // unflagged width of 1000 on a back buffer is clamped to 640, the same width with DDSD_WIDTH
    // is refused as DDERR_TOOBIGWIDTH.
    d.dwFlags = DDSD_CAPS | c.descFlags;
    d.dwWidth = c.width;
    d.dwHeight = c.height;
    // Always 2, but it takes effect through DDSD_BACKBUFFERCOUNT. The plain YUY2 overlay row
    // carries the same count without the flag and is accepted.
    d.dwBackBufferCount = 2;
    d.ddsCaps.dwCaps = c.caps;
    d.ddpfPixelFormat.dwFlags = c.pfFlags;
    d.ddpfPixelFormat.dwFourCC = c.fourCC;
    d.ddpfPixelFormat.dwRGBBitCount = c.bits;
    // ddRVal starts as a value that no row expects, so a handled request passes only if the driver
    // really wrote its answer.
    DD_CANCREATESURFACEDATA data = {&host_.global, &d, c.pfFlags != 0, (HRESULT)0x12345678, nullptr};
    DWORD handled = host_.callbacks.CanCreateSurface(&data);
    // When the request is passed on, the return value alone is checked. ddRVal is left open, as
    // the driver may have put an error there.
    if (c.expect == kPass) {
      EXPECT_EQ(handled, (DWORD)DDHAL_DRIVER_NOTHANDLED);
    } else {
      EXPECT_EQ(handled, (DWORD)DDHAL_DRIVER_HANDLED);
      EXPECT_EQ((DWORD)data.ddRVal, c.expect);
    }
    EXPECT_EQ(d.dwWidth, c.width2 ? c.width2 : c.width);
    EXPECT_EQ(d.dwHeight, c.height2 ? c.height2 : c.height);
    EXPECT_EQ(d.ddsCaps.dwCaps, c.caps2 ? c.caps2 : c.caps);
    // The overlay registered for this row was made up. It is taken back before the host may be
    // disabled for the next depth.
    pdev->ddOverlayCount = 0;
  }
}

// Two YV12 surfaces from one request are halves of a single heap block, and two shadow blocks go
// with them. The test follows the four offsets in pdev from creation until the last surface is
// gone.
TEST_F(DirectDrawTest, Yv12PairSharesOnePlanarBlock) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  DDSURFACEDESC d = Describe(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP, 352, 240, FOURCC_YV12, true);
  DdHostSurface *s[2] = {};
  ASSERT_EQ(DdHostCreateSurfaces(&host_, &d, 2, s), DD_OK);
  // One image takes 12 bits a pixel, rounded up to 16 bytes: 352 * 240 * 12 / 8 = 126720, already
  // a multiple of 16. A shadow has two bytes a pixel, 704 * 240 = 168960 bytes.
  const uint32_t image = (352 * 240 * 12 / 8 + 15) & ~15u, shadowBytes = 704 * 240;
  EXPECT_EQ(s[0]->global.fpVidMem, pdev->ddPlanarBlock);
  EXPECT_EQ(s[1]->global.fpVidMem, pdev->ddPlanarBlock + image);
  EXPECT_EQ(pdev->ddPlanarSecond, pdev->ddPlanarBlock + image);
  // The pitch is that of the 8-bit luma plane, one byte a pixel, although the whole image averages
  // 12 bits.
  EXPECT_EQ(s[0]->global.lPitch, 352);
  EXPECT_EQ(s[0]->global.ddpfSurface.dwYUVBitCount, 12u);
  EXPECT_TRUE(s[1]->local.ddsCaps.dwCaps & DDSCAPS_HWCODEC);
  EXPECT_EQ(pdev->ddOverlayCount, 2u);
  // Keyed by offset so that the block behind each pdev field can be looked up whatever its
  // position in the heap list.
  std::map<uint32_t, uint32_t> blocks;
  for (auto b : HeapBlocks(pdev)) blocks[b.first] = b.second;
  EXPECT_EQ(blocks[pdev->ddPlanarBlock], 2 * image);
  EXPECT_EQ(blocks[pdev->ddShadow[0]], shadowBytes);
  EXPECT_EQ(blocks[pdev->ddShadow[1]], shadowBytes);
  EXPECT_EQ(blocks.size(), 4u) << "the screen, the block and two shadows";
  // The surfaces share memory, so the block and shadows must be gone once both are destroyed, with
  // the screen as the one block left.
  EXPECT_EQ(DdHostDestroySurface(&host_, s[1]), DD_OK);
  EXPECT_EQ(DdHostDestroySurface(&host_, s[0]), DD_OK);
  EXPECT_EQ(HeapBlocks(pdev).size(), 1u);
  // The OR is 0 only if all four offsets were cleared; one stale offset is enough to fail.
  EXPECT_EQ(pdev->ddPlanarBlock | pdev->ddPlanarSecond | pdev->ddShadow[0] | pdev->ddShadow[1], 0u);
  EXPECT_EQ(pdev->ddOverlayCount, 0u);
}

TEST_F(DirectDrawTest, OverlayLimits) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  // Nine overlays of one request fit; the tenth does not.
  DDSURFACEDESC d = Describe(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP, 64, 32, FOURCC_YUY2, true);
  // The same description is used for both requests, so the count of 10 against 9 is the sole
  // difference between refusal and success.
  EXPECT_EQ(DdHostCreateSurfaces(&host_, &d, 10, nullptr), DDERR_OUTOFCAPS);
  EXPECT_EQ(pdev->ddOverlayCount, 0u) << "a failed request takes back what it made";
  EXPECT_EQ(HeapBlocks(pdev).size(), 1u);
  DdHostSurface *chain[9] = {};
  ASSERT_EQ(DdHostCreateSurfaces(&host_, &d, 9, chain), DD_OK);
  EXPECT_EQ(pdev->ddOverlayCount, 9u);
  EXPECT_EQ(chain[0]->global.lPitch, 128);
  // YUY2 stores Y, U, Y, V. Read as a little-endian 32-bit word, the two Y bytes are bits 0-7 and
  // 16-23.
  EXPECT_EQ(chain[0]->global.ddpfSurface.dwYBitMask, 0x00FF00FFu);
  // A second request while these are registered is refused by the driver itself.
  DD_SURFACE_GLOBAL g = {};
  // The surface structures are filled in by hand and passed straight to the CreateSurface
  // callback, so the answer comes from that callback and not from an earlier check.
  g.wWidth = 64;
  g.wHeight = 32;
  g.ddpfSurface.dwFlags = DDPF_FOURCC;
  g.ddpfSurface.dwFourCC = FOURCC_UYVY;
  DD_SURFACE_LOCAL l = {};
  l.lpGbl = &g;
  l.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
  DD_SURFACE_LOCAL *list[1] = {&l};
  DD_CREATESURFACEDATA create = {&host_.global, &d, list, 1, DD_OK, nullptr};
  EXPECT_EQ(host_.callbacks.CreateSurface(&create), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(create.ddRVal, DDERR_OUTOFCAPS);
  for (DdHostSurface *s : chain) {
    EXPECT_EQ(DdHostDestroySurface(&host_, s), DD_OK);
  }
  EXPECT_EQ(pdev->ddOverlayCount, 0u);
  // With the last overlay gone, the driver must also forget the request it belonged to, or a later
  // request would be compared with a stale pointer.
  EXPECT_EQ(pdev->ddOverlayRequest, nullptr);
}

// Checks where a surface lands and how big it is. Two-byte pixels give a pitch rounded up to 16
// bytes: 100 pixels are 200 bytes, so 208, and 101 pixels are 202, also 208. For YVU9 the image
// and a 208 * 10 area are added: 1250 + 2080 = 3330, rounded up to 3344.
TEST_F(DirectDrawTest, PlacementAndUserMemoryAnswers) {
  struct Case {
    const char *name;
    DWORD caps;
    DWORD fourCC;
    bool fourCCFormat;
    DWORD bits;
    DWORD width, height;
    bool video;          // placed in video memory
    DWORD bytes;         // the block, or the user-memory size
    LONG pitch;
  } cases[] = {
      {"offscreen", DDSCAPS_OFFSCREENPLAIN, 0, false, 0, 100, 10, true, 208 * 10, 208},
      {"FOURCC 0 in video memory", DDSCAPS_VIDEOMEMORY, 0, true, 0x400, 100, 10, true, 208 * 10, 208},
      {"FOURCC 0 in system memory", DDSCAPS_SYSTEMMEMORY, 0, true, 0x400, 100, 10, false, 208 * 10, 208},
      {"YVU9 in system memory", DDSCAPS_SYSTEMMEMORY, FOURCC_YVU9, true, 0, 100, 10, false,
       (100 * 10 * 10 / 8 + 208 * 10 + 15) & ~15u, 100},
      {"YVU9 overlay", DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, FOURCC_YVU9, true, 0, 100, 10, true,
       (100 * 10 * 10 / 8 + 208 * 10 + 15) & ~15u, 100},
      {"UYVY offscreen", DDSCAPS_OFFSCREENPLAIN, FOURCC_UYVY, true, 0, 101, 10, true, 208 * 10, 208},
  };
  Boot(16);
  DisplayPdev *pdev = Pdev();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DDSURFACEDESC d = Describe(c.caps, c.width, c.height, c.fourCC, c.fourCCFormat);
    // Set after Describe, which leaves the bit count 0. The rows with FOURCC 0 need 0x400 here to
    // be recognised as a 16 bpp format.
    d.ddpfPixelFormat.dwYUVBitCount = c.bits;
    DdHostSurface *s = nullptr;
    ASSERT_EQ(DdHostCreateSurfaces(&host_, &d, 1, &s), DD_OK);
    EXPECT_EQ(s->global.lPitch, c.pitch);
    // userMemory must be null exactly when the surface is in video memory; the capability bit
    // checked next has to say the same.
    EXPECT_EQ(s->userMemory == nullptr, c.video);
    EXPECT_EQ((s->local.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0, c.video);
    if (c.video) {
      // Offset and size must match in the same block. Looking for the offset alone would accept a
      // block that is too small or too large.
      bool found = false;
      for (auto b : HeapBlocks(pdev)) {
        found = found || (b.first == s->global.fpVidMem && b.second == c.bytes);
      }
      EXPECT_TRUE(found) << "a block of " << c.bytes << " bytes at " << s->global.fpVidMem;
      if (c.fourCC == 0) {
        // yHint is the screen line on which the block starts, the offset divided by the screen
        // pitch with the remainder dropped.
        EXPECT_EQ((uint32_t)s->global.yHint, (uint32_t)s->global.fpVidMem / pdev->screenPitch);
      }
    } else {
      EXPECT_EQ(s->global.dwUserMemSize, c.bytes);
    }
    EXPECT_EQ(DdHostDestroySurface(&host_, s), DD_OK);
    // Back to the screen alone after each row, so every placement starts from the same empty heap.
    EXPECT_EQ(HeapBlocks(pdev).size(), 1u);
  }
}

TEST_F(DirectDrawTest, BlocksLargerThanVideoMemoryAreRefused) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  // 65536 x 65535 x 10 / 8 wraps round to a small number in 32 bits.
  DD_SURFACE_GLOBAL g = {};
  g.wWidth = 65536;
  g.wHeight = 65535;
  g.ddpfSurface.dwFlags = DDPF_FOURCC;
  g.ddpfSurface.dwFourCC = FOURCC_YVU9;
  DD_SURFACE_LOCAL l = {};
  l.lpGbl = &g;
  l.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  DD_SURFACE_LOCAL *list[1] = {&l};
  DDSURFACEDESC d = {};
  // Passed straight to the callback. The image alone would need 5,368,627,200 bytes, more than a
  // 32-bit size can hold, so a check made after the multiplication could not be relied on.
  DD_CREATESURFACEDATA create = {&host_.global, &d, list, 1, DD_OK, nullptr};
  // Not handled together with DDHAL_PLEASEALLOC_USERMEM asks the runtime to supply the memory. The
  // request for video memory is turned away without touching the heap.
  EXPECT_EQ(host_.callbacks.CreateSurface(&create), (DWORD)DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(g.fpVidMem, (FLATPTR)DDHAL_PLEASEALLOC_USERMEM) << "not placed in video memory";
  EXPECT_EQ(HeapBlocks(pdev).size(), 1u);
}

// Mixes creation and destruction so that blocks are freed in an order unlike the one they were
// made in, then checks that nothing but the screen stays allocated.
TEST_F(DirectDrawTest, RandomCreateAndDestroyLeaveOnlyTheScreen) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  // The seed is fixed so that a failing sequence can be run again with the same build.
  std::mt19937 random(53);
  std::vector<DdHostSurface *> live;
  const DWORD codes[] = {0, FOURCC_YUY2, FOURCC_UYVY, FOURCC_YVU9, FOURCC_YV12};
  for (int round = 0; round < 300; round++) {
    // Creates in about two rounds of three, and whenever there is nothing to destroy; the modulo
    // by live.size() below needs a non-empty list.
    if (live.empty() || random() % 3) {
      DWORD code = codes[random() % 5];
      // Code 0 is a plain offscreen surface in the display's format. The other codes ask for video
      // memory and are overlays half of the time, in groups of one to three.
      DWORD caps = code == 0 ? DDSCAPS_OFFSCREENPLAIN : (random() % 2 ? DDSCAPS_OVERLAY : 0) | DDSCAPS_VIDEOMEMORY;
      DDSURFACEDESC d = Describe(caps, 16 + random() % 400, 16 + random() % 300, code, code != 0);
      DWORD count = caps & DDSCAPS_OVERLAY ? 1 + random() % 3 : 1;
      DdHostSurface *made[3] = {};
      // Failure is an expected outcome here, for example while other overlays are registered.
      // Nothing is recorded then, as a failed request leaves no surfaces behind.
      if (DdHostCreateSurfaces(&host_, &d, count, made) == DD_OK) {
        live.insert(live.end(), made, made + count);
      }
    } else {
      size_t i = random() % live.size();
      DdHostDestroySurface(&host_, live[i]);
      live.erase(live.begin() + i);
    }
  }
  for (DdHostSurface *s : live) {
    DdHostDestroySurface(&host_, s);
  }
  auto blocks = HeapBlocks(pdev);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], std::make_pair(0u, pdev->screenPitch * 480));
  EXPECT_EQ(pdev->ddOverlayCount, 0u);
}

// Each row sets up one obstacle, locks, and then checks the result, the address, whether an idle
// notify went out and how often the semaphore was taken. The obstacles live in pdev, so the end of
// the loop clears them again.
TEST_F(DirectDrawTest, LockAnswers) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  DDSURFACEDESC d = Describe(DDSCAPS_OFFSCREENPLAIN, 64, 64);
  DdHostSurface *s = nullptr;
  ASSERT_EQ(DdHostCreateSurfaces(&host_, &d, 1, &s), DD_OK);
  ASSERT_TRUE(s->local.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
  // A video-memory surface is reached through the frame buffer mapping at its heap offset.
  uint8_t *expected = pdev->frameBuffer + s->global.fpVidMem;
  const USHORT low[] = {100};
  struct Case {
    const char *name;
    DWORD flags;
    uint32_t clientAttach;
    bool pendingFlip;
    bool scriptLow;
    bool noFifo;
    HRESULT result;
    bool notified;   // the idle notify was sent
  } cases[] = {
      {"idle notify, then the runtime's address", 0, 0, false, false, false, DD_OK, true},
      {"few free bytes", 0, 0, false, true, false, DDERR_WASSTILLDRAWING, false},
      {"few free bytes, even waiting", DDLOCK_WAIT, 0, false, true, false, DDERR_WASSTILLDRAWING, false},
      {"a client attached: regain (its own idle wait)", 0, 1, false, false, false, DD_OK, true},
      {"a flip pending on the surface", 0, 0, true, false, false, DDERR_WASSTILLDRAWING, false},
      {"read-only", DDLOCK_READONLY, 0, false, false, false, DD_OK, false},
      {"no FIFO", 0, 0, false, false, true, DDERR_SURFACELOST, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev->clientAttach = c.clientAttach;
    if (c.pendingFlip) {
      // The pending flip names this surface by its offset. Together with the non-zero notifier
      // status below it makes the driver answer DDERR_WASSTILLDRAWING.
      pdev->ddFlipPrimary = {1, (uint32_t)s->global.fpVidMem};
      *NotifierStatus(&pdev->ddFlipNotifier) = 0x00FF;
    }
    if (c.scriptLow) {
      // Scripts a single low count of 100. The driver then gives up without sending the notify,
      // and DDLOCK_WAIT makes no difference to that answer.
      KvxScriptFreeCounts(low, 1);
    }
    // Kept aside because one row takes the FIFO away; the pointer is put back right after the
    // lock, since later rows and the teardown need it.
    void *fifo = pdev->fifo;
    if (c.noFifo) {
      pdev->fifo = nullptr;
    }
    // Cleared and counted directly before the lock, so that the set-up and earlier rows do not
    // show up in the checks.
    KvxTraceClear();
    ULONG before = GdiSemaphoreAcquisitions();
    void *address = (void *)1;
    // The read-only row skips the runtime's lock. What matters there is that the driver leaves
    // ddRVal alone, which can be seen only by calling the callback with a marked value.
    HRESULT r = c.flags == DDLOCK_READONLY ? DD_OK : DdHostLock(&host_, s, nullptr, c.flags, &address);
    if (c.flags == DDLOCK_READONLY) {
      // Handled with the runtime's own answer left alone.
      DD_LOCKDATA data = {};
      data.lpDD = &host_.global;
      data.lpDDSurface = &s->local;
      data.dwFlags = DDLOCK_READONLY;
      data.ddRVal = (HRESULT)0x1234;
      EXPECT_EQ(host_.surfaceCallbacks.Lock(&data), (DWORD)DDHAL_DRIVER_HANDLED);
      EXPECT_EQ(data.ddRVal, (HRESULT)0x1234);
    }
    pdev->fifo = fifo;
    EXPECT_EQ(r, c.result);
    if (c.result == DD_OK && c.flags != DDLOCK_READONLY) {
      EXPECT_EQ(address, (void *)expected);
    }
    bool notified = false;
    KvxTraceEntry e;
    for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
      // The idle notify is recognised by its method on its subchannel, wherever it stands among
      // the traced commands.
      notified = notified || (e.subchannel == 2 && e.method == 0x104);
    }
    EXPECT_EQ(notified, c.notified);
    // With a client attached the lock takes the semaphore once, without one not at all, so the
    // flag value 0 or 1 is also the expected count.
    EXPECT_EQ(GdiSemaphoreAcquisitions() - before, c.clientAttach);
    pdev->clientAttach = 0;
    pdev->ddFlipPrimary = {};
    *NotifierStatus(&pdev->ddFlipNotifier) = 0;
  }
  // A lock with a rectangle: the runtime checks it and offsets the address.
  RECTL inside = {4, 3, 10, 9}, outside = {60, 0, 65, 4};
  void *address = nullptr;
  EXPECT_EQ(DdHostLock(&host_, s, &inside, 0, &address), DD_OK);
  // Three lines down and four two-byte pixels in: with a pitch of 128 the address moves by 3 * 128
  // + 8 = 392 bytes. The other rectangle ends at 65 on a surface 64 wide and is refused.
  EXPECT_EQ(address, (void *)(expected + 3 * s->global.lPitch + 4 * 2));
  EXPECT_EQ(DdHostLock(&host_, s, &outside, 0, &address), DDERR_INVALIDRECT);
  EXPECT_EQ(KvxCreditErrors(), 0u);
}

TEST_F(DirectDrawTest, SystemMemoryLocksAnswerTheSurfaceAddress) {
  Boot(16);
  DDSURFACEDESC d = Describe(DDSCAPS_SYSTEMMEMORY, 0, 0, 0, true);
  d = Describe(DDSCAPS_SYSTEMMEMORY, 50, 20, 0, true);
  // Without this bit count a FOURCC 0 format is not accepted at 16 bpp.
  d.ddpfPixelFormat.dwYUVBitCount = 0x400;
  DdHostSurface *s = nullptr;
  ASSERT_EQ(DdHostCreateSurfaces(&host_, &d, 1, &s), DD_OK);
  ASSERT_TRUE(s->userMemory);
  void *address = nullptr;
  EXPECT_EQ(DdHostLock(&host_, s, nullptr, 0, &address), DD_OK);
  EXPECT_EQ(address, s->userMemory);
  RECTL r = {3, 2, 5, 4};
  EXPECT_EQ(DdHostLock(&host_, s, &r, 0, &address), DD_OK);
  // The same offset rule as in video memory, but counted from the user memory: two lines and three
  // two-byte pixels.
  EXPECT_EQ(address, (void *)((uint8_t *)s->userMemory + 2 * s->global.lPitch + 3 * 2));
}

// Follows the offscreen memory from GDI to DirectDraw, through a mode switch and back. While
// DirectDraw owns it, device bitmaps are moved out and new ones refused; modeCounter rises by one
// with every enable call.
TEST_F(DirectDrawTest, HeapHandOver) {
  Boot(16, false);
  DisplayPdev *pdev = Pdev();
  // A device bitmap in video memory moves to a DIB when DirectDraw takes the memory.
  auto create = (HBITMAP(APIENTRY *)(DHPDEV, SIZEL, ULONG))(void (*)(void))
                    board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
  auto destroy = (VOID(APIENTRY *)(DHSURF))(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
  HBITMAP before = create(board_.driver.pdev, SIZEL{64, 64}, BMF_16BPP);
  ASSERT_NE(before, nullptr);
  SURFOBJ *so = EngLockSurface((HSURF)before);
  // This pointer is used after the unlock and across the hand-over. It stays valid because the
  // driver's structure lives until destroy is called on it; the move to a DIB changes its kind,
  // not its address.
  DeviceSurface *dsurf = (DeviceSurface *)so->dhsurf;
  EngUnlockSurface(so);
  EXPECT_EQ(dsurf->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
  uint32_t counter = pdev->modeCounter;
  ASSERT_TRUE(DdHostEnable(&host_, &board_.driver));
  EXPECT_EQ(dsurf->kind, (uint32_t)DFB_IN_DIB);
  EXPECT_EQ(create(board_.driver.pdev, SIZEL{64, 64}, BMF_16BPP), nullptr) << "no device bitmaps meanwhile";
  EXPECT_EQ(pdev->modeCounter, counter + 1);
  DDSURFACEDESC d = Describe(DDSCAPS_OFFSCREENPLAIN, 64, 64);
  DdHostSurface *s = nullptr;
  ASSERT_EQ(DdHostCreateSurfaces(&host_, &d, 1, &s), DD_OK);
  // Enabling again keeps the heap and its surfaces but still counts.
  DD_CALLBACKS cb = {};
  DD_SURFACECALLBACKS scb = {};
  DD_PALETTECALLBACKS pcb = {};
  auto enable = (BOOL(APIENTRY *)(DHPDEV, DD_CALLBACKS *, DD_SURFACECALLBACKS *, DD_PALETTECALLBACKS *))(
      void (*)(void))board_.driver.entries[INDEX_DrvEnableDirectDraw];
  EXPECT_TRUE(enable(board_.driver.pdev, &cb, &scb, &pcb));
  EXPECT_EQ(pdev->modeCounter, counter + 2);
  // The screen and the surface made above: a second enable must not rebuild the heap, or s would
  // lose its block.
  EXPECT_EQ(HeapBlocks(pdev).size(), 2u);
  // Leaving the mode frees every DirectDraw block; returning gives a heap with only the screen.
  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  // Tells the runtime that its surfaces are lost, which is why the lock below answers
  // DDERR_SURFACELOST and does not reach memory that has been given up.
  DdHostModeLeft(&host_);
  EXPECT_EQ(pdev->ddHeap, nullptr);
  void *address = nullptr;
  EXPECT_EQ(DdHostLock(&host_, s, nullptr, 0, &address), DDERR_SURFACELOST);
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  ASSERT_NE(pdev->ddHeap, nullptr);
  EXPECT_EQ(HeapBlocks(pdev), (std::vector<std::pair<uint32_t, uint32_t>>{{0, pdev->screenPitch * 480}}));
  // A lost surface must still be destroyed without error, although its block vanished with the old
  // heap.
  EXPECT_EQ(DdHostDestroySurface(&host_, s), DD_OK);
  // Disabling gives the memory back to GDI.
  DdHostDisable(&host_);
  EXPECT_EQ(pdev->ddHeap, nullptr);
  EXPECT_FALSE(pdev->ddFlags & DD_OWNS_HEAP);
  HBITMAP after = create(board_.driver.pdev, SIZEL{64, 64}, BMF_16BPP);
  EXPECT_NE(after, nullptr);
  // The driver's part goes first, then the engine's bitmap. This bitmap was moved to a DIB but its
  // driver structure still has to be freed.
  destroy((DHSURF)dsurf);
  EngDeleteSurface((HSURF)before);
  // The expectation above does not end the test, so the clean-up has to cope with a bitmap that
  // was not created.
  if (after) {
    so = EngLockSurface((HSURF)after);
    // The driver handle is read while the surface still exists, because it cannot be looked up
    // after EngDeleteSurface.
    DHSURF dh = so->dhsurf;
    EngUnlockSurface(so);
    destroy(dh);
    EngDeleteSurface((HSURF)after);
  }
}

// Calls the hand-over directly with a window page of the test's own. With a client attached the
// semaphore is taken once and the page receives the new modeCounter; without one neither happens
// and the stamp stays 0.
TEST_F(DirectDrawTest, HandOverWithAClientStampsThePages) {
  Boot(16, false);
  DisplayPdev *pdev = Pdev();
  SharedWindowInfo page = {};
  pdev->windowPages[0] = &page;
  pdev->windowPageCount = 1;
  struct Case {
    uint32_t clientAttach;
    ULONG acquisitions;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case &c : cases) {
    pdev->clientAttach = c.clientAttach;
    page.modeStamp = 0;
    ULONG before = GdiSemaphoreAcquisitions();
    SetDirectDrawHeap(pdev, 1);
    EXPECT_EQ(GdiSemaphoreAcquisitions() - before, c.acquisitions);
    EXPECT_EQ(page.modeStamp, c.clientAttach ? pdev->modeCounter : 0u);
    // Gives the memory back outside the measured stretch, so its own semaphore use is not counted
    // and the next row starts from the same state.
    SetDirectDrawHeap(pdev, 0);
  }
  pdev->clientAttach = 0;
  // The page is a local variable. It must be unhooked before the test returns, or the teardown
  // would find a pointer to a dead stack frame.
  pdev->windowPages[0] = nullptr;
  pdev->windowPageCount = 0;
}

TEST_F(DirectDrawTest, MapMemoryAndColourKeys) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  NT_PROCESS *process = NtCreateProcess(100);
  Clear();
  DD_MAPMEMORYDATA map = {&host_.global, TRUE, (HANDLE)process, 0, (HRESULT)1};
  EXPECT_EQ(host_.callbacks.MapMemory(&map), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(map.ddRVal, DD_OK);
  EXPECT_NE(map.fpProcess, 0u);
  // The same structure is reused, so the unmap call receives the process and the address that the
  // mapping filled in.
  map.bMap = FALSE;
  EXPECT_EQ(host_.callbacks.MapMemory(&map), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(map.ddRVal, DD_OK);
  EXPECT_EQ(Sent({IOCTL_VIDEO_SHARE_VIDEO_MEMORY, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY}),
            (std::vector<DWORD>{IOCTL_VIDEO_SHARE_VIDEO_MEMORY, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY}));
  Log().failing = {IOCTL_VIDEO_SHARE_VIDEO_MEMORY};
  map.bMap = TRUE;
  // A failing control code still counts as handled; the error travels in ddRVal alone.
  EXPECT_EQ(host_.callbacks.MapMemory(&map), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(map.ddRVal, DDERR_GENERIC);
  Log().failing.clear();
  // The view covers the whole memory the driver manages, rounded up to 64 KB.
  static ULONG viewSize;
  GdiDeviceIoControlFilter previous = GdiSetDeviceIoControlFilter(
      [](DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned, DWORD *result) {
        if (code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY) {
          viewSize = ((VIDEO_SHARE_MEMORY *)in)->ViewSize;
        }
        // The request is passed on to the normal recorder, so the mapping really takes place while
        // its size is being noted.
        return RecordIoctl(code, in, inSize, out, outSize, returned, result);
      });
  EXPECT_EQ(host_.callbacks.MapMemory(&map), (DWORD)DDHAL_DRIVER_HANDLED);
  GdiSetDeviceIoControlFilter(previous);
  uint32_t bytes = Pdev()->screenPitch * Pdev()->memoryLines;
  // If the size were already a multiple of 64 KB, the next check would pass without any rounding.
  // As an example of the formula, 0x12345 becomes 0x20000.
  ASSERT_NE(bytes % 0x10000, 0u);
  EXPECT_EQ(viewSize, (bytes + 0xFFFF) & ~0xFFFFu);
  // The last successful mapping is undone while its process still exists.
  map.bMap = FALSE;
  host_.callbacks.MapMemory(&map);
  NtDeleteProcess(process);
  (void)pdev;

  DD_SURFACE_GLOBAL g = {};
  DD_SURFACE_LOCAL l = {};
  l.lpGbl = &g;
  // A single supported flag stores the key in the field it names. The destination blit key is
  // refused, and so are two flags together, even though each of them is accepted alone; in both
  // cases nothing is stored.
  struct Case {
    DWORD flags;
    HRESULT result;
    bool src, dest;
  } cases[] = {{DDCKEY_SRCBLT, DD_OK, true, false},
               {DDCKEY_DESTOVERLAY, DD_OK, false, true},
               {DDCKEY_DESTBLT, DDERR_UNSUPPORTED, false, false},
               {DDCKEY_SRCBLT | DDCKEY_DESTOVERLAY, DDERR_UNSUPPORTED, false, false}};
  for (const Case &c : cases) {
    l.ddckCKSrcBlt = {};
    l.ddckCKDestOverlay = {};
    DD_SETCOLORKEYDATA key = {&host_.global, &l, c.flags, {0xFFFF8421, 0x12345678}, (HRESULT)1, nullptr};
    EXPECT_EQ(host_.surfaceCallbacks.SetColorKey(&key), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(key.ddRVal, c.result);
    // Keys are cut down to the bits of a pixel. With the mask 0x7FFF, 0xFFFF8421 is stored as
    // 0x0421 and 0x12345678 as 0x5678.
    DDCOLORKEY masked = {0xFFFF8421 & Pdev()->allColorMask, 0x12345678 & Pdev()->allColorMask};
    EXPECT_EQ(l.ddckCKSrcBlt.dwColorSpaceLowValue, c.src ? masked.dwColorSpaceLowValue : 0u);
    EXPECT_EQ(l.ddckCKSrcBlt.dwColorSpaceHighValue, c.src ? masked.dwColorSpaceHighValue : 0u);
    EXPECT_EQ(l.ddckCKDestOverlay.dwColorSpaceLowValue, c.dest ? masked.dwColorSpaceLowValue : 0u);
  }
  EXPECT_EQ(Pdev()->allColorMask, 0x7FFFu);
}
