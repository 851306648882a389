// Drawable surfaces in system memory: DIB sections with their own memory DC, the bits of the DIB
// an application selected into its memory DC, and plain memory blocks.
#include "frame/thread.h"
#include "hw/hw_context.h"
#include "hw/hw_surface.h"
#include "raster/buffer.h"
#include "raster/colorbuf.h"

#include <string.h>

static WglDrawable *DrawableOf(DrawableBufferSet *set) { return set->drawable; }

static void ClearSurface(DrawableSurface *surface, GLint bits) {
  memset(surface, 0, sizeof *surface);
  surface->bitsPerPixel = bits;
  surface->bytesPerPixel = (bits - 1) / 8 + 1;
}

// Fills a rectangle of 1-, 2- or 4-byte pixels; other sizes are not filled. Fills run in the
// thread of the context that clears: its generated fill routine is used, and its view of the
// surface, which its clip box was made for (another thread's context on the drawable may have
// replaced the surface's memory since, at a size of its own).
static void FillSurfaceRect(DrawableSurface *surface, GLuint value, GLint x, GLint y, GLint width, GLint height) {
  GlContext *gc = __glGetCurrentContext();
  const BufferObject *view = __glBufferOnSurface(gc, surface);
  GLubyte *base = view ? view->base : surface->base;
  GLint pitch = view ? view->strideBytes : surface->pitch;
  if (!base)
    return;
  GLubyte *address = base + y * pitch + x * surface->bytesPerPixel;
  GLint skip = pitch - width * surface->bytesPerPixel;
  switch (surface->bytesPerPixel) {
    case 1: __glFillRect8(gc, address, width, height, skip, value); break;
    case 2: __glFillRect16(gc, address, width, height, skip, value); break;
    case 4: __glFillRect32(gc, address, width, height, skip, value); break;
    default: break;
  }
}

// --- DIB sections ----------------------------------------------------------------------------

struct DibSide {
  HBITMAP bitmap;
  GLint width, height;  // what the bitmap holds (rows padded, without the spare row)
  HGDIOBJ previous;  // selected in the memory DC before
  BITMAPINFO *header;
  GLubyte *bits;
  GLint pitch;
  HDC memoryDC;
  DibSide *retired;  // bitmaps replaced while other contexts may still draw into them
};

static void FreeDibObjects(DibSide *side, DrawableBufferSet *set) {
  if (side->memoryDC) {
    if (side->previous)
      SelectObject(side->memoryDC, side->previous);
    DeleteDC(side->memoryDC);
  }
  if (side->bitmap)
    DeleteObject(side->bitmap);
  set->procs.free(side->header);
}

static void FreeRetiredDibs(DibSide *side, DrawableBufferSet *set) {
  while (DibSide *old = side->retired) {
    side->retired = old->retired;
    FreeDibObjects(old, set);
    set->procs.free(old);
  }
}

static void ReleaseDib(DrawableSurface *surface, DrawableBufferSet *set) {
  DibSide *side = (DibSide *)surface->side;
  if (!side)
    return;
  FreeDibObjects(side, set);
  DibSide *retired = side->retired;
  memset(side, 0, sizeof *side);
  side->retired = retired;
  surface->base = nullptr;
  surface->handle = nullptr;
}

// A bitmap too small for the size asked for. Another context attached to the drawable (current in
// another thread, or to be current again) keeps drawing into the bitmap its own last resize gave
// it until it resizes again: while there is one, the old bitmap is kept aside, not freed, and goes
// once the drawable's contexts are down to one.
static void ReplaceDib(DrawableSurface *surface, DrawableBufferSet *set) {
  DibSide *side = (DibSide *)surface->side;
  if (DrawableOf(set)->attachCount <= 1) {
    FreeRetiredDibs(side, set);
  } else if (DibSide *old = (DibSide *)set->procs.calloc(1, sizeof(DibSide))) {
    *old = *side;
    memset(side, 0, sizeof *side);
    side->retired = old;
    surface->base = nullptr;
    surface->handle = nullptr;
    return;
  }
  ReleaseDib(surface, set);
}

// Window colour buffers are published on the window so that tools on the emulated system can
// read the pixels back; the real board shows them on the screen instead.
static void PublishColorBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  WglDrawable *d = DrawableOf(set);
  if (!d->hwnd)
    return;
  if (surface == &set->surfaces[SURFACE_FRONT])
    SetPropA(d->hwnd, KVGL_FRONT_BITMAP_PROP, surface->handle);
  else if (surface == &set->surfaces[SURFACE_BACK])
    SetPropA(d->hwnd, KVGL_BACK_BITMAP_PROP, surface->handle);
}

GLubyte __wglUpdateDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                               GLuint bufferBit) {
  WglDrawable *d = DrawableOf(set);
  __wglFollowWindow(d);
  DibSide *side = (DibSide *)surface->side;
  if (!side) {
    side = (DibSide *)set->procs.calloc(1, sizeof(DibSide));
    if (!side)
      return SURFACE_UPDATE_FAILED;
    surface->side = side;
  }
  GLint bits = surface->bitsPerPixel;
  // Kept while it holds the size asked for; the sizes asked for before say nothing of that.
  if (side->bitmap && (side->width < width || side->height < height))
    ReplaceDib(surface, set);
  if (!side->bitmap) {
    // Rows padded to 16 bytes and one spare row, top-down.
    GLint pitch = ((bits * width + 127) / 128) * 16;
    size_t headerBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    BITMAPINFO *info = (BITMAPINFO *)set->procs.calloc(1, headerBytes);
    if (!info)
      return SURFACE_UPDATE_FAILED;
    BITMAPINFOHEADER &h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width ? pitch * 8 / bits : 1;
    h.biHeight = -(height + 1);
    h.biPlanes = 1;
    h.biBitCount = (WORD)bits;
    UINT usage = DIB_RGB_COLORS;
    if (bits == 1 || bits == 8) {
      h.biCompression = BI_RGB;
      WORD *indices = (WORD *)info->bmiColors;
      for (GLint i = 0; i < (1 << bits); i++)
        indices[i] = (WORD)i;
      usage = DIB_PAL_COLORS;
    } else if (bits == 16) {
      h.biCompression = BI_BITFIELDS;
      h.biSizeImage = (DWORD)(pitch * (height + 1));
      DWORD *masks = (DWORD *)info->bmiColors;
      masks[0] = set->visual->redMask;
      masks[1] = set->visual->greenMask;
      masks[2] = set->visual->blueMask;
    } else {
      h.biCompression = BI_RGB;
    }
    void *pixels = nullptr;
    HWND window;
    HDC dc = __wglBorrowDrawableDC(d, &window);
    HBITMAP bitmap = CreateDIBSection(dc, info, usage, &pixels, nullptr, 0);
    HDC memoryDC = bitmap ? CreateCompatibleDC(dc) : nullptr;
    __wglReturnDrawableDC(window, dc);
    if (!bitmap || !memoryDC) {
      if (bitmap)
        DeleteObject(bitmap);
      set->procs.free(info);
      return SURFACE_UPDATE_FAILED;
    }
    side->bitmap = bitmap;
    side->width = h.biWidth;
    side->height = height;
    side->header = info;
    side->bits = (GLubyte *)pixels;
    side->pitch = pitch;
    side->memoryDC = memoryDC;
    side->previous = SelectObject(memoryDC, bitmap);
    surface->handle = bitmap;
    surface->base = side->bits;
    surface->pitch = pitch;
    PublishColorBuffer(surface, set);
  }
  surface->width = width;
  surface->height = height;
  return SURFACE_UPDATE_OK;
}

void __wglDIBFillRect(DrawableSurface *surface, DrawableBufferSet *set, GLuint value, GLint x, GLint y,
                      GLint width, GLint height) {
  FillSurfaceRect(surface, 0, x, y, width, height);  // only ever cleared to black
}

void __wglFreeDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  ReleaseDib(surface, set);
  if (surface->side)
    FreeRetiredDibs((DibSide *)surface->side, set);
  set->procs.free(surface->side);
  surface->side = nullptr;
}

void __wglInitDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits) {
  ClearSurface(surface, bits);
  surface->update = __wglUpdateDIBBuffer;
  surface->fill = __wglDIBFillRect;
  surface->free = __wglFreeDIBBuffer;
  surface->ctor = __wglInitDIBBuffer;
}

// --- The application's memory-DC bitmap ------------------------------------------------------

// Reads the DIB selected in the drawable's memory DC; false when it is not a DIB section.
static GLboolean ReadDCBitmap(DrawableSurface *surface, DrawableBufferSet *set) {
  WglDrawable *d = DrawableOf(set);
  DIBSECTION ds;
  memset(&ds, 0, sizeof ds);
  HGDIOBJ bitmap = GetCurrentObject(d->hdc, OBJ_BITMAP);
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds || !ds.dsBm.bmBits)
    return GL_FALSE;
  surface->width = ds.dsBm.bmWidth;
  surface->height = ds.dsBm.bmHeight;
  surface->base = (GLubyte *)ds.dsBm.bmBits;
  surface->pitch = (ds.dsBm.bmWidthBytes + 3) & ~3;
  surface->handle = bitmap;
  d->width = ds.dsBm.bmWidth;
  d->height = ds.dsBm.bmHeight;
  set->yInverted = ds.dsBmih.biHeight < 0;
  return GL_TRUE;
}

// The drawable draws into the bitmap its DC held when it was made, and only while the DC still
// holds it: one selected out may be deleted at any time (nothing tells the driver), and the DC's
// new bitmap has a drawable of its own, which the next make-current on the DC finds. Until then
// every lock fails and the drawable draws nowhere.
static GLboolean DCStillHoldsTheBitmap(DrawableSurface *surface, DrawableBufferSet *set) {
  WglDrawable *d = DrawableOf(set);
  if (!__wglWindowGoneAcquire(d) && GetCurrentObject(d->hdc, OBJ_BITMAP) == d->bitmap)
    return GL_TRUE;
  __wglMarkWindowGone(d);
  return GL_FALSE;
}

// The bitmap lies in system memory, where the chip cannot draw.
static GLubyte UpdateDCBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                              GLuint bufferBit) {
  return DCStillHoldsTheBitmap(surface, set) ? SURFACE_UPDATE_IN_MEMORY : SURFACE_UPDATE_FAILED;
}

static GLubyte LockDCBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  return DCStillHoldsTheBitmap(surface, set);
}

static void UnlockDCBuffer(DrawableSurface *surface, DrawableBufferSet *set) {}

void __wglInitDCBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits) {
  ClearSurface(surface, bits);
  surface->update = UpdateDCBuffer;
  surface->lock = LockDCBuffer;
  surface->unlock = UnlockDCBuffer;
  surface->ctor = __wglInitDCBuffer;
  ReadDCBitmap(surface, set);
}

// --- Plain memory ----------------------------------------------------------------------------

enum : size_t { MEM_BUFFER_PAD = 16 };

// A memory block replaced while other contexts attached to the drawable may still draw into it
// (each draws through its own view until its next resize): kept, like a replaced DIB, until the
// drawable's contexts are down to one. The list hangs on the surface's side word.
struct RetiredBlock {
  void *block;
  RetiredBlock *next;
};

static void FreeRetiredBlocks(DrawableSurface *surface, DrawableBufferSet *set) {
  while (RetiredBlock *old = (RetiredBlock *)surface->side) {
    surface->side = old->next;
    set->procs.free(old->block);
    set->procs.free(old);
  }
}

GLubyte __wglUpdateMemBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                               GLuint bufferBit) {
  WglDrawable *d = DrawableOf(set);
  __wglFollowWindow(d);
  if (d->attachCount <= 1)
    FreeRetiredBlocks(surface, set);
  size_t need = (size_t)surface->bytesPerPixel * (size_t)width * (size_t)height;
  if (surface->allocSize < need || !surface->handle) {
    // At least MEM_BUFFER_PAD invisible bytes on both sides of the 32-byte aligned pixels: the
    // span loops read and write whole aligned groups of pixels at the ends of spans.
    size_t bytes = need + 2 * MEM_BUFFER_PAD + 31;
    void *block = nullptr;
    if (surface->handle && d->attachCount > 1) {
      RetiredBlock *old = (RetiredBlock *)set->procs.alloc(sizeof(RetiredBlock));
      block = old ? set->procs.alloc(bytes) : nullptr;
      if (block) {
        *old = {surface->handle, (RetiredBlock *)surface->side};
        surface->side = old;
      } else {
        set->procs.free(old);
      }
    } else {
      block = set->procs.realloc(surface->handle, bytes);
    }
    if (!block) {
      __wglSetDrawableFlags(d, DRAWABLE_BUFFERS_INVALID);
      return SURFACE_UPDATE_FAILED;
    }
    surface->handle = block;
    surface->allocSize = (GLuint)need;
    surface->base = (GLubyte *)(((uintptr_t)block + MEM_BUFFER_PAD + 31) & ~(uintptr_t)31);
  }
  surface->pitch = width * surface->bytesPerPixel;
  surface->width = width;
  surface->height = height;
  return SURFACE_UPDATE_OK;
}

void __wglMemFillSpan(DrawableSurface *surface, DrawableBufferSet *set, GLuint value, GLint x, GLint y,
                      GLint width, GLint height) {
  FillSurfaceRect(surface, value, x, y, width, height);
}

void __wglFreeMemBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  FreeRetiredBlocks(surface, set);
  set->procs.free(surface->handle);
  surface->handle = nullptr;
  surface->base = nullptr;
  surface->allocSize = 0;
}

void __wglInitMemBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits) {
  ClearSurface(surface, bits);
  surface->update = __wglUpdateMemBuffer;
  surface->fill = __wglMemFillSpan;
  surface->free = __wglFreeMemBuffer;
  surface->ctor = __wglInitMemBuffer;
}

HDC __wglDIBSurfaceDC(DrawableSurface *surface) {
  DibSide *side = (DibSide *)surface->side;
  return side && surface->update == __wglUpdateDIBBuffer ? side->memoryDC : nullptr;
}

GLboolean __wglDCBufferUsable(DrawableSurface *surface) { return surface->base != nullptr; }
