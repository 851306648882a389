// The drawable's clip list: the visible rectangles relative to the client area, from the window's
// SharedWindowInfo page or from a DirectDraw clipper, and the 1-bit mask painted from them.
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"

#include <string.h>

static size_t RegionBytes(DWORD count) { return sizeof(RGNDATAHEADER) + sizeof(RECT) * (size_t)count; }

static RECT *RegionRects(RGNDATA *data) { return (RECT *)data->Buffer; }

// Paints the mask: black over the bounds, white over the visible region (none: all of it).
static void PaintMask(WglDrawable *d, const RECT &bounds, HRGN visible) {
  HDC maskDC = __wglDIBSurfaceDC(&d->priv.surfaces[SURFACE_MASK]);
  if (!maskDC)
    return;
  if (visible) {
    FillRect(maskDC, &bounds, (HBRUSH)GetStockObject(BLACK_BRUSH));
    FillRgn(maskDC, visible, (HBRUSH)GetStockObject(WHITE_BRUSH));
  } else {
    FillRect(maskDC, &bounds, (HBRUSH)GetStockObject(WHITE_BRUSH));
  }
  GdiFlush();
}

// Installs count rectangles as the drawable's clip rectangles; false when no memory was left.
static GLboolean StoreClipRects(WglDrawable *d, const RECT *rects, GLint count, const RECT &bounds) {
  DrawableBufferSet *set = &d->priv;
  RECT *copy = count ? (RECT *)set->procs.alloc(sizeof(RECT) * (size_t)count) : nullptr;
  if (count && !copy)
    return GL_FALSE;
  if (count)
    memcpy(copy, rects, sizeof(RECT) * (size_t)count);
  set->visibleRects = copy;
  set->visibleRectCount = count;
  // Anything but the one whole rectangle makes drawing to the front test the clip list.
  set->windowClip = !(count == 1 && memcmp(&rects[0], &bounds, sizeof bounds) == 0);
  return GL_TRUE;
}

void __wglMakeRectsRelative(RECT *rects, DWORD count, GLint x, GLint y) {
  for (DWORD i = 0; i < count; i++) {
    rects[i].left -= x;
    rects[i].right -= x;
    rects[i].top -= y;
    rects[i].bottom -= y;
  }
}

void __wglSetClipRects(WglDrawable *d, RGNDATA *data) {
  DrawableBufferSet *set = &d->priv;
  set->procs.free(set->visibleRects);
  set->visibleRects = nullptr;
  set->visibleRectCount = 0;
  RECT bounds = {0, 0, d->width, d->height};
  if (!data) {
    StoreClipRects(d, &bounds, 1, bounds);
    PaintMask(d, bounds, nullptr);
    return;
  }
  DWORD count = data->rdh.nCount;
  RECT *rects = RegionRects(data);
  __wglMakeRectsRelative(rects, count, d->originX, d->originY);
  HRGN visible = nullptr;
  if (count == 1) {
    RECT r;
    GLint n = IntersectRect(&r, &rects[0], &bounds) ? 1 : 0;
    StoreClipRects(d, &r, n, bounds);
    visible = CreateRectRgn(r.left, r.top, r.right, r.bottom);
  } else {
    visible = CreateRectRgn(0, 0, d->width, d->height);
    HRGN listed = ExtCreateRegion(nullptr, (DWORD)RegionBytes(count), data);
    if (visible && listed)
      CombineRgn(visible, visible, listed, RGN_AND);
    if (listed)
      DeleteObject(listed);
    DWORD bytes = visible ? GetRegionData(visible, 0, nullptr) : 0;
    RGNDATA *result = bytes ? (RGNDATA *)set->procs.alloc(bytes) : nullptr;
    if (result && GetRegionData(visible, bytes, result))
      StoreClipRects(d, RegionRects(result), (GLint)result->rdh.nCount, bounds);
    set->procs.free(result);
  }
  if (visible) {
    PaintMask(d, bounds, visible);
    DeleteObject(visible);
  }
}

// Whether the page shows the window where the drawable's last follow found it: its origin, and
// its rectangles inside the window's part of the screen (the whole of it when the page says so).
// The display driver gives up a change it cannot write within about 10 ms of a client holding the
// page's lock word, and writes nothing until the window changes again: a client preempted while
// copying the page leaves it naming a place or size the window no longer has.
static bool PageShowsWindow(const WglDrawable *d, GLuint state, GLuint origin, const SharedWindowRect *rects,
                            DWORD count) {
  if (state == SWI_UNKNOWN)
    return true;  // nothing written yet: the whole drawable, as ever
  if (SharedWindowOriginX(origin) != d->originX || SharedWindowOriginY(origin) != d->originY)
    return false;
  if (state & SWI_EMPTY)
    return true;
  const RECT &shown = d->visibleRect;
  if (state & SWI_WHOLE)
    return count == 1 && rects[0].left == shown.left && rects[0].top == shown.top &&
           rects[0].right == shown.right && rects[0].bottom == shown.bottom;
  for (DWORD i = 0; i < count; i++) {
    const SharedWindowRect &r = rects[i];
    if (r.left < shown.left || r.top < shown.top || r.right > shown.right || r.bottom > shown.bottom)
      return false;
  }
  return true;
}

void __wglUpdateClipListFromShared(WglDrawable *d, LPDIRECTDRAWCLIPPER clipper) {
  DrawableBufferSet *set = &d->priv;
  SharedWindowInfo *page = d->sharedInfo;
  if (!page) {
    set->procs.free(d->clipData);
    d->clipData = nullptr;
    return;
  }
  // Copied out under the lock word and nothing else: the display driver waits for it only so long.
  SharedWindowRect rects[SHARED_WINDOW_INFO_MAX_RECTS];
  __wglLockSharedInfo(d);
  // The display driver never writes more than the page holds; a larger count is not believed.
  DWORD count = page->rectCount;
  if (count > SHARED_WINDOW_INFO_MAX_RECTS)
    count = SHARED_WINDOW_INFO_MAX_RECTS;
  const GLuint state = page->state, origin = page->origin;
  memcpy(rects, page->rects, count * sizeof(SharedWindowRect));
  __wglUnlockSharedInfo(d);
  // A page that lost a change: the window's visible region as the system has it now. The page's
  // next change is still followed, from the page.
  if (clipper && !PageShowsWindow(d, state, origin, rects, count)) {
    __wglUpdateClipList(d, clipper);
    return;
  }
  set->procs.free(d->clipData);
  d->clipData = nullptr;
  RGNDATA *data = nullptr;
  if (count) {
    data = (RGNDATA *)set->procs.calloc(1, (count + 2) * sizeof(RECT));
    if (data) {
      data->rdh.dwSize = sizeof(RGNDATAHEADER);
      data->rdh.iType = RDH_RECTANGLES;
      data->rdh.nCount = count;
      memcpy(data->Buffer, rects, count * sizeof(RECT));
    }
  }
  __wglSetClipRects(d, data);
  d->clipData = data;
}

void __wglFreeClipList(WglDrawable *d) {
  DrawableBufferSet *set = &d->priv;
  set->procs.free(d->clipData);
  d->clipData = nullptr;
  set->procs.free(set->visibleRects);
  set->visibleRects = nullptr;
  set->visibleRectCount = 0;
}
