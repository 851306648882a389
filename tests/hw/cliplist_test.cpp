// The drawable's clip list from its SharedWindowInfo page, the mask painted from it, the fills of
// the memory kinds and the text of a failed DirectDraw call.
#include "wgl_fixture.h"

#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"

using ClipLists = WglProcess;

namespace {

// The id goes back to DrvReleaseContext at the end of a test. The drawable is null when the
// context could not be made current, so a test asserts it before reading through it.
struct ClipWindow {
  ULONG_PTR id;
  WglDrawable *d;
};

// A 64x64 double-buffered window at (10, 20), current, its buffers sized.
ClipWindow Open(WglProcess *process) {
  HDC hdc = process->WindowDC(10, 20, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  if (!DrvSetContext(hdc, id, nullptr))
    return {id, nullptr};
  return {id, __wglFindContextHandle((DWORD)id)->drawable};
}

// One bit per pixel, the leftmost in the high bit of its byte: x = 10 reads byte 1 shifted right
// by 5.
GLint MaskBit(const DrawableSurface *mask, GLint x, GLint y) {
  return (mask->base[y * mask->pitch + x / 8] >> (7 - x % 8)) & 1;
}

// Right and bottom are exclusive, so rectangles that share an edge share no pixel.
bool Inside(const RECT &r, GLint x, GLint y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The count is separate from the list so that a page can claim more rectangles than were written.
// Nothing here bounds the list: the caller keeps it within the page's array.
void Publish(SharedWindowInfo *page, const std::vector<SharedWindowRect> &rects, uint32_t count) {
  for (size_t i = 0; i < rects.size(); i++)
    page->rects[i] = rects[i];
  page->rectCount = count;
  page->changeCount++;
}

}  // namespace

TEST_F(ClipLists, PageRectanglesBecomeClientRelativeRectsAndTheMask) {
  struct Case {
    const char *name;
    std::vector<SharedWindowRect> page;  // screen coordinates
    std::vector<RECT> clip;              // client-relative, as the region reads back
    GLint windowClip;
  };
  // The window's origin (10, 20) is subtracted, then the result is cut to 64x64: {0, 30, 40, 200}
  // becomes {-10, 10, 30, 180} and then {0, 10, 30, 64}.
  const Case cases[] = {
      {"no rectangles: the whole drawable", {}, {{0, 0, 64, 64}}, 0},
      {"one rectangle, cut to the client area", {{0, 30, 40, 200}}, {{0, 10, 30, 64}}, 1},
      {"three, one partly outside",
       {{10, 20, 30, 40}, {40, 50, 60, 70}, {60, 70, 100, 90}},
       {{0, 0, 20, 20}, {30, 30, 50, 50}, {50, 50, 64, 64}},
       1},
  };
  ClipWindow w = Open(this);
  ASSERT_NE(w.d, nullptr);
  const DrawableSurface *mask = &w.d->priv.surfaces[SURFACE_MASK];
  ASSERT_NE(mask->base, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Publish(w.d->sharedInfo, c.page, (uint32_t)c.page.size());
    __wglUpdateClipListFromShared(w.d, nullptr);
    const DrawableBufferSet &set = w.d->priv;
    ASSERT_EQ(set.visibleRectCount, (GLint)c.clip.size());
    for (size_t i = 0; i < c.clip.size(); i++)
      EXPECT_EQ(memcmp(&set.visibleRects[i], &c.clip[i], sizeof(RECT)), 0) << "rectangle " << i;
    EXPECT_EQ(set.windowClip, c.windowClip);
    // An empty page leaves no clip data, though the visible list still holds one rectangle, the
    // whole drawable.
    EXPECT_EQ(w.d->clipData != nullptr, !c.page.empty());
    // Mismatches are counted, so a bad mask gives one failure and not up to 4096.
    GLint wrong = 0;
    for (GLint y = 0; y < 64; y++)
      for (GLint x = 0; x < 64; x++) {
        bool in = false;
        for (const RECT &r : c.clip)
          in = in || Inside(r, x, y);
        wrong += MaskBit(mask, x, y) != (in ? 1 : 0);
      }
    EXPECT_EQ(wrong, 0);
  }
  DrvReleaseContext(w.id);
}

TEST_F(ClipLists, AnOversizedPageCountIsHeldToThePage) {
  ClipWindow w = Open(this);
  ASSERT_NE(w.d, nullptr);
  std::vector<SharedWindowRect> rects;
  // Separate one-pixel rectangles, 64 to a row: i = 65 gives {11, 21, 12, 22}, the client pixel
  // (1, 1).
  for (int i = 0; i < (int)SHARED_WINDOW_INFO_MAX_RECTS; i++)
    rects.push_back({10 + i % 64, 20 + i / 64, 11 + i % 64, 21 + i / 64});
  // At 16 bytes a RECT, this count's size in bytes would wrap to 0 in 32 bits.
  Publish(w.d->sharedInfo, rects, 0x40000000u);
  __wglUpdateClipListFromShared(w.d, nullptr);
  ASSERT_NE(w.d->clipData, nullptr);
  EXPECT_EQ(w.d->clipData->rdh.nCount, (DWORD)SHARED_WINDOW_INFO_MAX_RECTS);
  EXPECT_EQ(w.d->clipData->rdh.dwSize, 32u);
  EXPECT_EQ(w.d->clipData->rdh.iType, (DWORD)RDH_RECTANGLES);
  // Areas are summed because a region may merge neighbours: the rectangle count can drop while the
  // pixels covered stay the same.
  GLint pixels = 0;
  for (GLint i = 0; i < w.d->priv.visibleRectCount; i++) {
    const RECT &r = w.d->priv.visibleRects[i];
    pixels += (r.right - r.left) * (r.bottom - r.top);
  }
  EXPECT_EQ(pixels, (GLint)SHARED_WINDOW_INFO_MAX_RECTS);
  DrvReleaseContext(w.id);
}

TEST_F(ClipLists, MemoryFillsWriteOneTwoAndFourBytePixelsOnly) {
  ClipWindow w = Open(this);
  ASSERT_NE(w.d, nullptr);
  DrawableBufferSet *set = &w.d->priv;
  for (GLint bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    DrawableSurface s;
    __wglInitMemBuffer(&s, set, bits);
    ASSERT_EQ(s.update(&s, set, 8, 4, 0), SURFACE_UPDATE_OK);
    memset(s.base, 0x11, (size_t)s.pitch * 4);
    // Every byte of the colour is the same, so the count below depends on neither byte order nor
    // depth.
    s.fill(&s, set, 0xA5A5A5A5u, 2, 1, 3, 2);
    GLint filled = 0;
    for (GLint y = 0; y < 4; y++)
      for (GLint x = 0; x < 8 * s.bytesPerPixel; x++)
        filled += s.base[y * s.pitch + x] == 0xA5;
    // Three by two pixels: 6 bytes at 8 bits, 12 at 16, 24 at 32, and none at 24.
    EXPECT_EQ(filled, bits == 24 ? 0 : 3 * 2 * s.bytesPerPixel);
    // The byte just left of the filled rectangle in its first row; at 32 bits that is byte 7.
    EXPECT_EQ(s.base[1 * s.pitch + 2 * s.bytesPerPixel - 1], 0x11);
    s.free(&s, set);
    EXPECT_EQ(s.handle, nullptr);
  }
  DrvReleaseContext(w.id);
}

TEST(DDErrors, ReportsNameTheCode) {
  struct Case {
    HRESULT code;
    const char *text;
  };
  // The out-of-memory code has a different upper half from the others, so a lookup by the 0x8876
  // prefix alone would miss it.
  const Case cases[] = {
      {(HRESULT)0x887601AEu, "WGL: Update: DDERROR = DDERR_SURFACEBUSY\n"},
      {(HRESULT)0x8007000Eu, "WGL: Update: DDERROR = DDERR_OUTOFMEMORY\n"},
      {(HRESULT)0x8876024Bu, "WGL: Update: DDERROR = DDERR_WRONGMODE\n"},
      {(HRESULT)0x88760005u, "WGL: Update: DDERROR = DDERR_ALREADYINITIALIZED\n"},
      {(HRESULT)0x8876024Eu, "WGL: Update: DDERROR = DDERR_UNSUPPORTEDMODE\n"},
      {(HRESULT)0x88760001u, "WGL: Update: DDERROR = Unknown\n"},
  };
  for (const Case &c : cases) {
    __wglReportDDError("Update", c.code);
    EXPECT_STREQ(__wglDDErrorText, c.text);
  }
}
