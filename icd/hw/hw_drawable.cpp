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
  d->pageKept = ExtEscape(d->hdc, WNDOBJ_SETUP, sizeof address, (LPCSTR)&address, sizeof modeCounter,
                          (LPSTR)&modeCounter) > 0;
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
