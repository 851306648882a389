// The buffer swap of a double-buffered window: the blit swap while the back buffer lives in video
// memory (the chip copies each visible rectangle to the screen) and the copy swap while it has
// fallen back to memory, or when the window's buffers never had DirectDraw behind them (then the
// front buffer in memory is shown through GDI, and so is drawing into it at a flush).
#include "frame/thread.h"
#include "hw/hw_blit.h"
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"

#include <string.h>

// What the blit swap copied out of the window's page under its lock word.
struct SwapPage {
  GLuint state;
  GLint x, y;  // the client origin on the screen
  GLint count;
  SharedWindowRect rects[SHARED_WINDOW_INFO_MAX_RECTS];
};

// Both under the process-wide mutex, which every swap holds.
static SwapPage swapPage;
static RECT swapRects[SHARED_WINDOW_INFO_MAX_RECTS];

static void ReadPage(WglDrawable *d, SwapPage *p) {
  SharedWindowInfo *page = d->sharedInfo;
  __wglLockSharedInfo(d);
  GLuint counter = page->changeCount;
  if (counter != d->sharedInfoCounter) {
    d->sharedInfoCounter = counter;
    // Taken here, the change would no longer be seen by the front lock, which rebuilds the clip
    // list that drawing to the front needs.
    d->clipRefreshPending = 1;
  }
  p->state = page->state;
  GLuint origin = page->origin;
  // The display driver never writes more than the page holds; a larger count is not believed.
  GLuint count = page->rectCount < SHARED_WINDOW_INFO_MAX_RECTS ? page->rectCount : SHARED_WINDOW_INFO_MAX_RECTS;
  p->count = 0;
  if (p->state & SWI_WHOLE) {
  } else if (p->state & SWI_ONE_RECT) {
    p->rects[0] = page->rects[0];
    p->count = 1;
  } else if (p->state & SWI_LIST) {
    memcpy(p->rects, page->rects, count * sizeof p->rects[0]);
    p->count = (GLint)count;
  }
  __wglUnlockSharedInfo(d);
  p->x = SharedWindowOriginX(origin);
  p->y = SharedWindowOriginY(origin);
}

// The screen rectangles to blit, in order: each cut to the screen and to the back buffer placed at
// the client origin, so that neither side is read or written outside its pixels.
static GLint BlitRects(const SwapPage *p, const WglDrawable *d, const DrawableSurface *back, RECT *out) {
  GLint width = d->width < back->width ? d->width : back->width;
  GLint height = d->height < back->height ? d->height : back->height;
  RECT area = {p->x, p->y, p->x + width, p->y + height};
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT limit;
  if (!IntersectRect(&limit, &area, &screen))
    return 0;
  if (p->state & SWI_WHOLE) {
    RECT whole = {p->x, p->y, p->x + d->width, p->y + d->height};
    return IntersectRect(&out[0], &whole, &limit) ? 1 : 0;
  }
  GLint n = 0;
  for (GLint i = 0; i < p->count; i++) {
    const SharedWindowRect &r = p->rects[i];
    RECT listed = {r.left, r.top, r.right, r.bottom};
    if (IntersectRect(&out[n], &listed, &limit))
      n++;
  }
  return n;
}

// The context whose push buffer may carry the blits: the calling thread's, when it is a hardware
// context drawing to this drawable. Any other (none, the global one, one on another drawable)
// would have its push buffer written by a swap it knows nothing of; the swap then copies by
// processor.
static GlContext *BlitContext(WglDrawable *d) {
  GlContext *gc = __glGetCurrentContext();
  if (!gc || !(gc->contextFlags & CTX_HARDWARE) || gc->bufferSet != &d->priv)
    return nullptr;
  const HwChannelState *state = &((HwContext *)gc)->hw;
  return state->lost || state->halfCpu ? gc : nullptr;
}

GLboolean __wglSwapByBlit(WglDrawable *d) {
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
  if (!front->handle || !back->handle || !d->sharedInfo)
    return GL_FALSE;
  SwapPage *page = &swapPage;
  ReadPage(d, page);
  if (page->state == SWI_UNKNOWN)
    return GL_FALSE;  // the display driver has not written the page yet: its origin means nothing
  d->priv.fullScreen = (page->state & SWI_FULL_SCREEN) != 0;
  d->originX = page->x;
  d->originY = page->y;
  if (page->state & SWI_EMPTY)
    return GL_FALSE;
  if (!(page->state & (SWI_WHOLE | SWI_ONE_RECT | SWI_LIST)))
    return GL_FALSE;
  GLboolean fullScreen = d->priv.fullScreen != 0;
  if (!fullScreen && !front->lock(front, &d->priv))
    return GL_FALSE;
  GLint count = BlitRects(page, d, back, swapRects);
  GlContext *gc = BlitContext(d);
  GLboolean onChip = gc && count && !((HwContext *)gc)->hw.lost;
  if (onChip) {
    __glHwSetBlitSurfaces(gc);
    ((HwContext *)gc)->hw.chipSwaps++;
  }
  HwCopyPlane source = {back->base, back->pitch, back->bytesPerPixel};
  HwCopyPlane screen = {__wglFrameBase(), front->pitch, front->bytesPerPixel};
  for (GLint i = 0; i < count; i++) {
    const RECT &r = swapRects[i];
    GLint w = r.right - r.left, h = r.bottom - r.top;
    GLint sx = r.left - page->x, sy = r.top - page->y;
    if (gc)
      __glHwBlit(gc, w, h, sx, sy, r.left, r.top, count - 1 - i);
    else
      __glHwCopyRect(&source, &screen, w, h, sx, sy, r.left, r.top);
  }
  // Drawing to the front goes on into the front; the words go out with the next primitives.
  if (onChip && !((HwContext *)gc)->hw.lost)
    __glHwSetDrawSurface(gc);
  if (!fullScreen)
    front->unlock(front, &d->priv);
  return GL_TRUE;
}

// The drawable-relative rectangles of a window without a clip list (its buffers are not
// DirectDraw's), from the window's page: the whole drawable while the display driver has written
// nothing, none when nothing is visible.
static GLint PageRects(WglDrawable *d, RECT *rects, GLint capacity) {
  RECT bounds = {0, 0, d->width, d->height};
  if (!d->sharedInfo) {
    rects[0] = bounds;
    return 1;
  }
  __wglLockSharedInfo(d);
  SharedWindowInfo *page = d->sharedInfo;
  d->sharedInfoCounter = page->changeCount;
  GLuint state = page->state;
  GLint count = 0;
  if (state == SWI_UNKNOWN) {
    rects[count++] = bounds;
  } else if (!(state & SWI_EMPTY)) {
    GLint x = SharedWindowOriginX(page->origin);
    GLint y = SharedWindowOriginY(page->origin);
    GLint n = (GLint)(page->rectCount < SHARED_WINDOW_INFO_MAX_RECTS ? page->rectCount : SHARED_WINDOW_INFO_MAX_RECTS);
    for (GLint i = 0; i < n && count < capacity; i++) {
      const SharedWindowRect &r = page->rects[i];
      RECT local = {r.left - x, r.top - y, r.right - x, r.bottom - y};
      if (IntersectRect(&rects[count], &local, &bounds))
        count++;
    }
  }
  __wglUnlockSharedInfo(d);
  return count;
}

// The clipper of a front buffer on the primary, if it has one.
static LPDIRECTDRAWCLIPPER FrontClipper(const DrawableSurface *front) {
  if (front->lock != __wglLockPrimary || !front->side)
    return nullptr;
  return ((const PrimarySide *)front->side)->clipper;
}

// The part of the client area that a front buffer on the screen may be written in; the whole
// drawable for one in memory.
static RECT CopyLimit(const WglDrawable *d, const DrawableSurface *front, const DrawableSurface *back) {
  RECT limit = {0, 0, front->width < back->width ? front->width : back->width,
                front->height < back->height ? front->height : back->height};
  if (front->lock == __wglLockPrimary) {
    RECT visible = {d->visibleRect.left - d->windowRect.left, d->visibleRect.top - d->windowRect.top,
                    d->visibleRect.right - d->windowRect.left, d->visibleRect.bottom - d->windowRect.top};
    RECT inside;
    if (!IntersectRect(&inside, &limit, &visible))
      inside = {0, 0, 0, 0};
    return inside;
  }
  return limit;
}

// A window whose buffers have no DirectDraw behind them keeps its front buffer in a DIB section,
// which nothing shows by itself: the screen gets it from GDI, as a copy into the window that the
// engine cuts to what is visible. Null for any other front.
static HDC MemoryFrontDC(WglDrawable *d) {
  // The window's end clears the handle under the global mutex, which the drawing thread does not hold.
  return __atomic_load_n(&d->hwnd, __ATOMIC_RELAXED) ? __wglDIBSurfaceDC(&d->priv.surfaces[SURFACE_FRONT])
                                                     : nullptr;
}

static void ShowFront(WglDrawable *d, HDC front, const RECT &r) {
  HWND window;
  HDC dc = __wglBorrowDrawableDC(d, &window);
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, front, r.left, r.top, SRCCOPY);
  __wglReturnDrawableDC(window, dc);
}

void __wglShowFrontDrawing(GlContext *gc) {
  GLenum draw = gc->colorBufferState.drawBuffer;
  if (!gc->bufferSet || (draw != GL_FRONT && draw != GL_FRONT_AND_BACK))
    return;
  WglDrawable *d = gc->bufferSet->drawable;
  // Another context on the window may be following its new size and replacing the front meanwhile.
  __wglLockDrawableState(gc->bufferSet);
  HDC front = d ? MemoryFrontDC(d) : nullptr;
  if (front)
    ShowFront(d, front, RECT{0, 0, d->width, d->height});
  __wglUnlockDrawableState(gc->bufferSet);
}

GLboolean __wglSwapByCopy(WglDrawable *d) {
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
  if (!back->base)
    return GL_FALSE;
  if (back->lock && !back->lock(back, &d->priv))
    return GL_FALSE;
  if (front->lock && !front->lock(front, &d->priv)) {
    if (back->unlock)
      back->unlock(back, &d->priv);
    return GL_FALSE;
  }
  LPDIRECTDRAWCLIPPER clipper = FrontClipper(front);
  if (clipper && __wglSharedInfoChanged(d))
    __wglUpdateClipList(d, clipper);
  const RECT *rects = swapRects;
  GLint count;
  if (d->clipData) {
    rects = (const RECT *)d->clipData->Buffer;
    count = (GLint)d->clipData->rdh.nCount;
  } else {
    count = PageRects(d, swapRects, SHARED_WINDOW_INFO_MAX_RECTS);
  }
  RECT limit = CopyLimit(d, front, back);
  HwCopyPlane to = {front->base, front->pitch, front->bytesPerPixel};
  HwCopyPlane from = {back->base, back->pitch, back->bytesPerPixel};
  HDC shown = MemoryFrontDC(d);
  for (GLint i = 0; i < count; i++) {
    RECT r;
    if (!IntersectRect(&r, &rects[i], &limit))
      continue;
    __glHwCopyRect(&from, &to, r.right - r.left, r.bottom - r.top, r.left, r.top, r.left, r.top);
    if (shown)
      ShowFront(d, shown, r);
  }
  if (front->unlock)
    front->unlock(front, &d->priv);
  if (back->unlock)
    back->unlock(back, &d->priv);
  return GL_TRUE;
}
