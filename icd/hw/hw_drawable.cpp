// Drawable set-up for the hardware layer: the SharedWindowInfo page of a window and the buffer
// sets: a window's colour, depth and stencil buffers in DirectDraw surfaces, the rest in memory.
#include "hw/hw_context.h"
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"
#include "escapes.h"

#include <string.h>

static GLint ColorBits(const WglVisual *visual) {
  return visual->colorIndexMode ? visual->indexBits
                                : visual->redBits + visual->greenBits + visual->blueBits + visual->alphaBits;
}

static GLint AccumBits(const WglVisual *visual) {
  return visual->accumRedBits + visual->accumGreenBits + visual->accumBlueBits + visual->accumAlphaBits;
}

// Without DirectDraw (no display driver behind the screen) a window's buffers live in system
// memory and the swap copies the back buffer to the front with the processor.
static GLboolean InitMemoryWindowBuffers(WglDrawable *d, WglVisual *visual) {
  DrawableBufferSet *set = &d->priv;
  DrawableSurface *s = set->surfaces;
  d->swap = d->swapBlit = d->swapCopy = __wglSwapByCopy;
  __wglInitDIBBuffer(&s[SURFACE_FRONT], set, visual->colorIndexMode ? visual->indexBits : visual->colorBits);
  if (visual->doubleBuffered)
    __wglInitDIBBuffer(&s[SURFACE_BACK], set, visual->colorIndexMode ? visual->indexBits : visual->colorBits);
  // The window's colour buffers stand in for the DirectDraw primary and offscreen surfaces, which
  // have no fill: the DIB fill only clears to black, and a colour clear through it would lose the
  // clear colour.
  s[SURFACE_FRONT].fill = nullptr;
  s[SURFACE_BACK].fill = nullptr;
  set->yInverted = 1;
  if (visual->haveAccum)
    __wglInitMemBuffer(&s[SURFACE_ACCUM], set, AccumBits(visual));
  if (visual->haveDepth)
    __wglInitMemBuffer(&s[SURFACE_DEPTH], set, visual->depthBits);
  if (visual->haveStencil)
    __wglInitMemBuffer(&s[SURFACE_STENCIL], set, visual->stencilBits);
  __wglInitDIBBuffer(&s[SURFACE_MASK], set, 1);
  return GL_TRUE;
}

GLboolean __wglInitDrawableBuffers(WglDrawable *d, WglVisual *visual) {
  if (!__wglDDrawAllocate())
    return InitMemoryWindowBuffers(d, visual);
  DrawableBufferSet *set = &d->priv;
  DrawableSurface *s = set->surfaces;
  d->swap = d->swapBlit = __wglSwapByBlit;
  d->swapCopy = __wglSwapByCopy;
  GLint colorBits = visual->colorIndexMode ? visual->indexBits : visual->colorBits;
  __wglInitDDrawPrimary(&s[SURFACE_FRONT], set, colorBits);
  if (visual->doubleBuffered)
    __wglInitDDrawBackBuffer(&s[SURFACE_BACK], set, colorBits);
  set->yInverted = 1;
  if (visual->haveAccum)
    __wglInitMemBuffer(&s[SURFACE_ACCUM], set, AccumBits(visual));
  if (visual->haveDepth)
    __wglInitDDrawDepthBuffer(&s[SURFACE_DEPTH], set, visual->depthBits);
  if (visual->haveStencil)
    __wglInitDDrawBackBuffer(&s[SURFACE_STENCIL], set, visual->stencilBits);
  __wglInitDIBBuffer(&s[SURFACE_MASK], set, 1);
  __wglDDrawFree();  // each DirectDraw surface holds its own use
  return GL_TRUE;
}

GLboolean __wglInitBitmapDrawableBuffers(WglDrawable *d, WglVisual *visual) {
  DrawableBufferSet *set = &d->priv;
  DrawableSurface *s = set->surfaces;
  __wglInitDCBuffer(&s[SURFACE_FRONT], set, ColorBits(visual));
  // A memory DC without a DIB section has no bits to draw into: no drawable can be built on it.
  if (!__wglDCBufferUsable(&s[SURFACE_FRONT])) {
    memset(&s[SURFACE_FRONT], 0, sizeof s[SURFACE_FRONT]);
    return GL_FALSE;
  }
  if (visual->haveAccum)
    __wglInitMemBuffer(&s[SURFACE_ACCUM], set, AccumBits(visual));
  if (visual->haveDepth)
    __wglInitDIBBuffer(&s[SURFACE_DEPTH], set, visual->depthBits);
  if (visual->haveStencil)
    __wglInitDIBBuffer(&s[SURFACE_STENCIL], set, visual->stencilBits);
  __wglInitDIBBuffer(&s[SURFACE_MASK], set, 1);
  return GL_TRUE;
}

void __wglFreeDrawableBuffers(WglDrawable *d) {
  DrawableBufferSet *set = &d->priv;
  for (GLint i = 0; i < DRAWABLE_SURFACES; i++)
    if (set->surfaces[i].free)
      set->surfaces[i].free(&set->surfaces[i], set);
  // The depth buffer's epoch state, kept with its surface between attachments.
  __wglFree(set->surfaces[SURFACE_DEPTH].depthEpoch);
  set->surfaces[SURFACE_DEPTH].depthEpoch = nullptr;
}

GLboolean __glHwAttachDrawable(WglDrawable *d, WglVisual *visual) {
  SharedWindowInfo *page =
      (SharedWindowInfo *)VirtualAlloc(nullptr, SHARED_WINDOW_INFO_BYTES, MEM_COMMIT, PAGE_READWRITE);
  if (!page)
    return GL_FALSE;
  d->sharedInfo = page;
  page->windowHandle = (uint32_t)(uintptr_t)d->hwnd;
  void *address = page;
  DWORD modeCounter = 0;
  ExtEscape(d->hdc, WNDOBJ_SETUP, sizeof address, (LPCSTR)&address, sizeof modeCounter, (LPSTR)&modeCounter);
  d->pixelFormat = GetPixelFormat(d->hdc);
  return __wglInitDrawableBuffers(d, visual);
}

void __glHwDetachDrawable(WglDrawable *d) {
  __wglFreeDrawableBuffers(d);
  __wglFreeClipList(d);
  if (d->hwnd) {
    RemovePropA(d->hwnd, KVGL_FRONT_BITMAP_PROP);
    RemovePropA(d->hwnd, KVGL_BACK_BITMAP_PROP);
  }
  if (d->sharedInfo)
    VirtualFree(d->sharedInfo, 0, MEM_RELEASE);
  d->sharedInfo = nullptr;
}

// The drawable-relative rectangles to copy at a swap, from the window's page: the whole drawable
// while the display driver has written nothing, none when nothing is visible.
static GLint SwapRects(WglDrawable *d, RECT *rects, GLint capacity) {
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

GLboolean __wglSwapByCopy(WglDrawable *d) {
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
  if (!front->base || !back->base)
    return GL_FALSE;
  if (back->lock && !back->lock(back, &d->priv))
    return GL_FALSE;
  if (front->lock && !front->lock(front, &d->priv)) {
    if (back->unlock)
      back->unlock(back, &d->priv);
    return GL_FALSE;
  }
  static RECT rects[SHARED_WINDOW_INFO_MAX_RECTS];  // under the global mutex
  GLint count = SwapRects(d, rects, SHARED_WINDOW_INFO_MAX_RECTS);
  GLint bytes = front->bytesPerPixel;
  for (GLint i = 0; i < count; i++) {
    const RECT &r = rects[i];
    GLint right = r.right < front->width ? r.right : front->width;
    GLint bottom = r.bottom < front->height ? r.bottom : front->height;
    if (right > back->width) right = back->width;
    if (bottom > back->height) bottom = back->height;
    if (r.left >= right || r.top >= bottom)
      continue;
    size_t rowBytes = (size_t)(right - r.left) * bytes;
    for (GLint row = r.top; row < bottom; row++)
      memcpy(front->base + row * front->pitch + r.left * bytes, back->base + row * back->pitch + r.left * bytes,
             rowBytes);
  }
  if (front->unlock)
    front->unlock(front, &d->priv);
  if (back->unlock)
    back->unlock(back, &d->priv);
  return GL_TRUE;
}

// The blit swap while the back buffer is in video memory. The DirectDraw runtime offers no blit
// yet, so the pixels are copied by the processor as by the copy swap.
GLboolean __wglSwapByBlit(WglDrawable *d) { return __wglSwapByCopy(d); }
