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

// Fills a rectangle of 1-, 2- or 4-byte pixels; other sizes are not filled.
static void FillSurfaceRect(DrawableSurface *surface, GLuint value, GLint x, GLint y, GLint width, GLint height) {
  if (!surface->base)
    return;
  GLubyte *address = surface->base + y * surface->pitch + x * surface->bytesPerPixel;
  GLint skip = surface->pitch - width * surface->bytesPerPixel;
  // Fills run in the thread of the context that clears; its generated fill routine is used.
  GlContext *gc = __glGetCurrentContext();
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
};

static void ReleaseDib(DrawableSurface *surface, DrawableBufferSet *set) {
  DibSide *side = (DibSide *)surface->side;
  if (!side)
    return;
  if (side->memoryDC) {
    if (side->previous)
      SelectObject(side->memoryDC, side->previous);
    DeleteDC(side->memoryDC);
  }
  if (side->bitmap)
    DeleteObject(side->bitmap);
  set->procs.free(side->header);
  memset(side, 0, sizeof *side);
  surface->base = nullptr;
  surface->handle = nullptr;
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
    ReleaseDib(surface, set);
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

GLubyte __wglUpdateMemBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                               GLuint bufferBit) {
  WglDrawable *d = DrawableOf(set);
  __wglFollowWindow(d);
  size_t need = (size_t)surface->bytesPerPixel * (size_t)width * (size_t)height;
  if (surface->allocSize < need || !surface->handle) {
    // At least MEM_BUFFER_PAD invisible bytes on both sides of the 32-byte aligned pixels: the
    // span loops read and write whole aligned groups of pixels at the ends of spans.
    void *block = set->procs.realloc(surface->handle, need + 2 * MEM_BUFFER_PAD + 31);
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
