// Drawables: matching by DC or window, geometry, clip rectangles, the window hook, window
// destruction and the memory buffer sets with the processor swap.
#include "wgl_fixture.h"

using WglDrawables = WglProcess;

// Binds the context to the DC and returns the drawable its handle then refers to, or null when the
// driver refuses the DC. The tests inspect this drawable directly, so it is only meaningful until
// the next bind or release.
static WglDrawable *MakeCurrent(HDC hdc, ULONG_PTR id) {
  if (!DrvSetContext(hdc, id, nullptr))
    return nullptr;
  return __wglFindContextHandle((DWORD)id)->drawable;
}

// One context is moved across four DCs in turn. Two memory DCs must give two drawables, while two
// DCs of one window must share a single one.
TEST_F(WglDrawables, MemoryDCsByDCAndWindowsByWindow) {
  HDC mem1 = MemoryDC(32, 32, FORMAT_DOUBLE);
  HDC mem2 = MemoryDC(32, 32, FORMAT_DOUBLE);
  HWND hwnd;
  HDC win1 = WindowDC(10, 10, 64, 64, FORMAT_DOUBLE, &hwnd);
  HDC win2 = GetDC(hwnd);
  ULONG_PTR id = DrvCreateContext(win1);

  WglDrawable *d1 = MakeCurrent(mem1, id);
  WglDrawable *d2 = MakeCurrent(mem2, id);
  WglDrawable *w1 = MakeCurrent(win1, id);
  WglDrawable *w2 = MakeCurrent(win2, id);
  ASSERT_TRUE(d1 && d2 && w1 && w2);
  EXPECT_NE(d1, d2);
  EXPECT_EQ(d1->hwnd, nullptr);
  EXPECT_EQ(d1->priv.visual->isBitmap, 1);
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(w1->hwnd, hwnd);
  EXPECT_EQ(w1->priv.visual->isBitmap, 0);
  EXPECT_EQ(w1->attachCount, 1);  // moved along with the context, never counted twice
  // The context left this drawable when it moved on to mem2, so its count is back to zero.
  EXPECT_EQ(d1->attachCount, 0);
  ReleaseDC(hwnd, win2);
}

TEST_F(WglDrawables, GeometryIsClampedToTheScreen) {
  KvUserSetScreenSize(640, 480);
  struct Case {
    int x, y, width, height;
    RECT window, visible;
    int offsetX, offsetY;
  };
  // The window size is limited to the screen size before the visible part is cut out. In the
  // second case 2000 x 1000 becomes 640 x 480, so the right edge is -30 + 640 = 610 and the bottom
  // is -10 + 480 = 470. In the third case the window rectangle may still run past the screen, to
  // 700 x 500, and only the visible rectangle stops at 640 x 480. The offset is nonzero only where
  // the origin lies left of or above the screen.
  const Case cases[] = {
      {10, 20, 100, 50, {10, 20, 110, 70}, {10, 20, 110, 70}, 0, 0},
      {-30, -10, 2000, 1000, {-30, -10, 610, 470}, {0, 0, 610, 470}, -30, -10},
      {600, 400, 100, 100, {600, 400, 700, 500}, {600, 400, 640, 480}, 0, 0},
  };
  for (const Case &c : cases) {
    HWND hwnd;
    WindowDC(c.x, c.y, c.width, c.height, FORMAT_DOUBLE, &hwnd);
    // A zeroed drawable with nothing but its window handle set is enough here; no context or
    // buffers take part.
    WglDrawable d = {};
    d.hwnd = hwnd;
    __wglUpdateWindowGeometry(&d);
    SCOPED_TRACE(c.width);
    EXPECT_EQ(d.originX, c.x);
    EXPECT_EQ(d.originY, c.y);
    EXPECT_EQ(memcmp(&d.windowRect, &c.window, sizeof(RECT)), 0);
    EXPECT_EQ(memcmp(&d.visibleRect, &c.visible, sizeof(RECT)), 0);
    EXPECT_EQ(d.width, c.window.right - c.window.left);
    EXPECT_EQ(d.height, c.window.bottom - c.window.top);
    EXPECT_EQ(d.visibleOffsetX, c.offsetX);
    EXPECT_EQ(d.visibleOffsetY, c.offsetY);
  }
}

TEST_F(WglDrawables, TheFifthClipRectangleGrowsTheBlock) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  WglDrawable *d = MakeCurrent(hdc, id);
  ASSERT_NE(d, nullptr);
  // Flipping y depends on this height. With 64, the input {10, 10, 4, 4} gets top 64 - 10 - 4 = 50
  // and bottom 54.
  d->height = 64;
  EXPECT_EQ(d->clipCapacity, 4);
  // Bottom-up (x, y, w, h) in, top-down rectangles out.
  const GLint in[5][4] = {{0, 0, 8, 8}, {10, 10, 4, 4}, {20, 0, 2, 30}, {0, 50, 64, 14}, {40, 40, 1, 1}};
  const RECT out[5] = {{0, 56, 8, 64}, {10, 50, 14, 54}, {20, 34, 22, 64}, {0, 0, 64, 14}, {40, 23, 41, 24}};
  for (const auto &r : in)
    d->priv.procs.addClipRect(&d->priv, r[0], r[1], r[2], r[3]);
  EXPECT_EQ(d->clipCapacity, 8);
  const RGNDATAHEADER &h = d->clipRegion->rdh;
  EXPECT_EQ(h.nCount, 5u);
  // The size counts only the rectangles, 16 bytes each, without the region header.
  EXPECT_EQ(h.nRgnSize, 5u * 16);
  EXPECT_EQ(h.iType, (DWORD)RDH_RECTANGLES);
  EXPECT_EQ(memcmp(d->clipRegion->Buffer, out, sizeof out), 0);
  // The bound is the union of the rectangles; the first and the fourth together already reach all
  // four edges.
  RECT bound = {0, 0, 64, 64};
  EXPECT_EQ(memcmp(&h.rcBound, &bound, sizeof bound), 0);

  // Unlike the clip rectangles, this box is not flipped: x 1 with width 3 ends at 4, and y 2 with
  // height 4 ends at 6.
  d->priv.procs.setBoundingRect(&d->priv, 1, 2, 3, 4);
  RECT expected = {1, 2, 4, 6};
  EXPECT_EQ(memcmp(&d->boundsRect, &expected, sizeof expected), 0);
  EXPECT_EQ(d->geometryChanged, 1);
}

TEST_F(WglDrawables, DestroyingAnAttachedWindowKeepsTheDrawable) {
  HWND kept, freed;
  HDC keptDC = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE, &kept);
  HDC freedDC = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE, &freed);
  ULONG_PTR id = DrvCreateContext(keptDC);
  ASSERT_NE(MakeCurrent(freedDC, id), nullptr);
  WglDrawable *d = MakeCurrent(keptDC, id);  // the first drawable now has no context
  ASSERT_NE(d, nullptr);

  // No context is attached to this window's drawable, so destroying the window must also remove
  // the drawable from the lookup.
  DestroyWindow(freed);
  EXPECT_EQ(__wglFindDrawable(freedDC, freed, nullptr), nullptr);
  DestroyWindow(kept);
  // The attached drawable outlives its window: the handle is cleared, but the context still counts
  // until it is released below.
  EXPECT_EQ(d->hwnd, nullptr);
  EXPECT_EQ(d->attachCount, 1);
  EXPECT_EQ(GetPropA(kept, KVGL_FRONT_BITMAP_PROP), nullptr);

  EXPECT_TRUE(DrvReleaseContext(id));
  EXPECT_EQ(d->attachCount, 0);
  EXPECT_EQ(d->hwnd, nullptr);
}

TEST_F(WglDrawables, AMovedWindowIsResizedAtOnceInItsThread) {
  HWND hwnd;
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE, &hwnd);
  ULONG_PTR id = DrvCreateContext(hdc);
  WglDrawable *d = MakeCurrent(hdc, id);
  ASSERT_NE(d, nullptr);
  d->geometryChanged = 0;
  // The calling thread owns both the window and the current context, so the new size must be in
  // place when this call returns and nothing may be left pending.
  SetWindowPos(hwnd, nullptr, 5, 6, 80, 40, SWP_NOZORDER);
  EXPECT_EQ(d->originX, 5);
  EXPECT_EQ(d->width, 80);
  EXPECT_EQ(d->height, 40);
  EXPECT_FALSE(__wglFindContextHandle((DWORD)id)->resizePending);
}

TEST_F(WglDrawables, WindowBufferSetFollowsThePixelFormat) {
  struct Case {
    int format;
    bool back;
  };
  for (Case c : {Case{FORMAT_SINGLE, false}, Case{FORMAT_DOUBLE, true}}) {
    HWND hwnd;
    HDC hdc = WindowDC(0, 0, 64, 64, c.format, &hwnd);
    ULONG_PTR id = DrvCreateContext(hdc);
    WglDrawable *d = MakeCurrent(hdc, id);
    ASSERT_NE(d, nullptr);
    const DrawableSurface *s = d->priv.surfaces;
    EXPECT_EQ(s[SURFACE_FRONT].bitsPerPixel, 16);
    // A surface without an update function stands for a buffer the pixel format does not have.
    EXPECT_EQ(s[SURFACE_BACK].update != nullptr, c.back);
    EXPECT_EQ(s[SURFACE_ACCUM].bitsPerPixel, 64);
    EXPECT_EQ(s[SURFACE_ACCUM].bytesPerPixel, 8);
    EXPECT_EQ(s[SURFACE_DEPTH].bytesPerPixel, 2);
    EXPECT_EQ(s[SURFACE_STENCIL].bytesPerPixel, 1);
    EXPECT_EQ(s[SURFACE_MASK].bitsPerPixel, 1);
    EXPECT_EQ(d->priv.yInverted, 1);
    ASSERT_NE(d->sharedInfo, nullptr);
    EXPECT_EQ(d->sharedInfo->windowHandle, (uint32_t)(uintptr_t)hwnd);
    EXPECT_EQ(d->pixelFormat, c.format);
    // The context's buffers sit on these surfaces, sized to the window by the first resize.
    GlContext *gc = __wglFindContextHandle((DWORD)id)->context;
    EXPECT_EQ(gc->buffers.frontBuffer.surface, &s[SURFACE_FRONT]);
    EXPECT_EQ(s[SURFACE_FRONT].width, 64);
    EXPECT_NE(GetPropA(hwnd, KVGL_FRONT_BITMAP_PROP), nullptr);
    EXPECT_EQ(GetPropA(hwnd, KVGL_BACK_BITMAP_PROP) != nullptr, c.back);
    DrvReleaseContext(id);
  }
}

TEST_F(WglDrawables, SurfaceUpdatesSizeTheirMemory) {
  HDC hdc = WindowDC(0, 0, 100, 100, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  WglDrawable *d = MakeCurrent(hdc, id);
  ASSERT_NE(d, nullptr);
  DrawableBufferSet *set = &d->priv;

  // Wider than the window: the context's depth buffer already holds rows padded to 104 pixels.
  DrawableSurface *depth = &set->surfaces[SURFACE_DEPTH];
  // 120 pixels of 2 bytes make a pitch of 240, and 100 rows of that make 24000 bytes. The reported
  // size leaves out whatever is added for alignment.
  ASSERT_EQ(depth->update(depth, set, 120, 100, 0x20), SURFACE_UPDATE_OK);
  EXPECT_EQ(depth->pitch, 240);
  EXPECT_EQ((uintptr_t)depth->base % 32, 0u);
  EXPECT_EQ(depth->allocSize, 24000u);
  // At least 16 bytes of the block stay unseen on both sides of the pixels, for the span loops
  // that read and write whole aligned groups at the ends of spans.
  static size_t requested;
  // Static, because a lambda without captures is needed to fit the plain function pointer, and it
  // can still reach these.
  static void *(*realloc0)(void *, size_t);
  realloc0 = set->procs.realloc;
  set->procs.realloc = [](void *block, size_t bytes) {
    requested = bytes;
    return realloc0(block, bytes);
  };
  // Growing again to 130 pixels makes the surface ask for a new block, whose full size the hook
  // records. The rows are then 260 bytes long.
  ASSERT_EQ(depth->update(depth, set, 130, 100, 0x20), SURFACE_UPDATE_OK);
  set->procs.realloc = realloc0;
  const GLubyte *block = (const GLubyte *)depth->handle;
  EXPECT_GE(depth->base - block, 16);
  EXPECT_GE(block + requested - (depth->base + 260 * 100), 16);
  EXPECT_EQ((uintptr_t)depth->base % 32, 0u);

  // A 16-bit DIB of width 10 has rows of 32 bytes and a header width of 16 pixels.
  DrawableSurface *back = &set->surfaces[SURFACE_BACK];
  back->free(back, set);
  __wglInitDIBBuffer(back, set, 16);
  ASSERT_EQ(back->update(back, set, 10, 5, 0x4), SURFACE_UPDATE_OK);
  EXPECT_EQ(back->pitch, 32);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectA((HGDIOBJ)back->handle, sizeof ds, &ds), (int)sizeof ds);
  EXPECT_EQ(ds.dsBmih.biWidth, 16);
  // Negative means the rows run top-down; the bitmap holds one row more than the 5 asked for.
  EXPECT_EQ(ds.dsBmih.biHeight, -6);
  // The first bit field is the red mask, here the top five bits of a 5-5-5 pixel.
  EXPECT_EQ(ds.dsBitfields[0], 0x7C00u);
}

TEST_F(WglDrawables, SwapCopiesTheBackBufferOverTheVisibleRectangles) {
  HWND hwnd;
  HDC hdc = WindowDC(100, 50, 16, 8, FORMAT_DOUBLE, &hwnd);
  ULONG_PTR id = DrvCreateContext(hdc);
  WglDrawable *d = MakeCurrent(hdc, id);
  ASSERT_NE(d, nullptr);
  DrawableBufferSet *set = &d->priv;
  DrawableSurface *front = &set->surfaces[SURFACE_FRONT], *back = &set->surfaces[SURFACE_BACK];
  ASSERT_NE(front->update(front, set, 16, 8, 1), 0);
  ASSERT_NE(back->update(back, set, 16, 8, 4), 0);
  auto pixel = [](DrawableSurface *s, int x, int y) { return ((uint16_t *)(s->base + y * s->pitch))[x]; };
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++)
      ((uint16_t *)(back->base + y * back->pitch))[x] = (uint16_t)(y * 16 + x + 1);

  // The display driver reports one visible rectangle (screen coordinates) of the window.
  SharedWindowInfo *page = d->sharedInfo;
  page->state = SWI_ONE_RECT;
  // The origin packs x into the high 16 bits and y into the low ones.
  page->origin = (100u << 16) | 50u;
  page->rectCount = 1;
  // Less the origin (100, 50) this is columns 4 to 7 and rows 2 to 4 of the window. The checks
  // below probe its first and last pixel, then neighbours just outside on the left, right and
  // bottom.
  page->rects[0] = {104, 52, 108, 55};
  page->changeCount = 7;
  EXPECT_TRUE(DrvSwapLayerBuffers(hdc, 1));
  EXPECT_EQ(pixel(front, 4, 2), pixel(back, 4, 2));
  EXPECT_EQ(pixel(front, 7, 4), pixel(back, 7, 4));
  EXPECT_EQ(pixel(front, 3, 2), 0);
  EXPECT_EQ(pixel(front, 8, 4), 0);
  EXPECT_EQ(pixel(front, 4, 5), 0);
  // After the swap the drawable holds the page's change count.
  EXPECT_EQ(d->sharedInfoCounter, 7u);

  // With an empty visible region the swap still succeeds but copies nothing, so the new 0xFF bytes
  // must not show up in the front buffer.
  page->state = SWI_EMPTY;
  memset(back->base, 0xFF, back->pitch * 8);
  EXPECT_TRUE(__wglSwapByCopy(d));
  EXPECT_EQ(pixel(front, 0, 0), 0);

  page->state = SWI_UNKNOWN;  // nothing reported yet: the whole window
  EXPECT_TRUE(__wglSwapByCopy(d));
  EXPECT_EQ(pixel(front, 15, 7), 0xFFFF);
}

TEST_F(WglDrawables, ARefusedResizeStaysPendingUntilTheNextSet) {
  HWND hwnd;
  HDC first = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE, &hwnd);
  HDC second = GetDC(hwnd);
  ULONG_PTR id = DrvCreateContext(first);
  ContextHandle *h = __wglFindContextHandle((DWORD)id);
  auto notifyResize = h->context->exports.notifyResize;
  // Stands in for a context that cannot size its buffers. Binding still succeeds; the failure is
  // recorded both on the handle and in the drawable's flags.
  h->context->exports.notifyResize = [](GlContext *, GLint, GLint) -> GLboolean { return GL_FALSE; };
  ASSERT_NE(DrvSetContext(first, id, nullptr), nullptr);  // current, but its buffers could not be sized
  EXPECT_TRUE(h->resizePending);
  EXPECT_EQ(h->drawable->drawableFlags & DRAWABLE_BUFFERS_INVALID, DRAWABLE_BUFFERS_INVALID);

  h->context->exports.notifyResize = notifyResize;
  // Cleared so that the check at the end proves the second bind set it again.
  h->drawable->geometryChanged = 0;
  ASSERT_NE(DrvSetContext(second, id, nullptr), nullptr);
  EXPECT_FALSE(h->resizePending);
  EXPECT_EQ(h->drawable->drawableFlags & DRAWABLE_BUFFERS_INVALID, 0u);
  EXPECT_EQ(h->drawable->geometryChanged, 1);
  ReleaseDC(hwnd, second);
}
