// Back, depth and stencil buffers of a window in DirectDraw offscreen surfaces: in video memory
// while the device lets that kind live there and it fits, else in plain memory until a later
// update finds room again.
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"

#include <string.h>

// The offscreen side record: whether the surface holds a use of the shared object.
struct OffscreenSide {
  // Set only after __wglDDrawAllocate succeeded; __wglFreeDDrawBuffer gives the use back only when
  // it is set, which keeps the shared user count balanced.
  GLint ddrawUser;
};

// Runs a constructor over the record, keeping the pair of kinds and the depth buffer's epoch
// state that belong to the record rather than to the kind.
static void Rekind(DrawableSurface *surface, DrawableBufferSet *set, SurfaceCtorProc ctor) {
  // InitOffscreen zeroes the record and writes its own pair, so these are saved here and put back.
  // After a move to plain memory ctor still names the DirectDraw constructor, which is how
  // __wglUpdateFallbackBuffer finds the way back.
  SurfaceCtorProc own = surface->ctor, fallback = surface->fallbackCtor;
  void *epoch = surface->depthEpoch;
  ctor(surface, set, surface->bitsPerPixel);
  surface->ctor = own;
  surface->fallbackCtor = fallback;
  surface->depthEpoch = epoch;
}

static void InitOffscreen(DrawableSurface *surface, DrawableBufferSet *set, GLint bits, SurfaceCtorProc ctor,
                          SurfaceUpdateProc update) {
  void *epoch = surface->depthEpoch;
  memset(surface, 0, sizeof *surface);
  surface->depthEpoch = epoch;
  surface->bitsPerPixel = bits;
  // Rounds up to whole bytes: 15 and 16 bits give 2, 24 gives 3, 32 gives 4.
  surface->bytesPerPixel = (bits - 1) / 8 + 1;
  surface->update = update;
  surface->lock = __wglLockDDrawBuffer;
  surface->unlock = __wglUnlockDDrawBuffer;
  surface->free = __wglFreeDDrawBuffer;
  surface->ctor = ctor;
  surface->fallbackCtor = __wglInitMemBuffer;
  OffscreenSide *side = (OffscreenSide *)set->procs.calloc(1, sizeof(OffscreenSide));
  surface->side = side;
  // Without a side record no use is taken, since nothing could remember to return it. The
  // constructor reports no failure; the first update finds the use missing and fails there.
  if (side && __wglDDrawAllocate())
    side->ddrawUser = 1;
}

void __wglInitDDrawBackBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits) {
  InitOffscreen(surface, set, bits, __wglInitDDrawBackBuffer, __wglUpdateDDrawBackBuffer);
}

void __wglInitDDrawDepthBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits) {
  InitOffscreen(surface, set, bits, __wglInitDDrawDepthBuffer, __wglUpdateDDrawDepthBuffer);
}

static GLubyte UpdateFailed(WglDrawable *d) {
  // The flag stays on the drawable, so __wglLockDDrawBuffer sees a nonzero state word and refuses
  // the lock.
  __wglSetDrawableFlags(d, SURF_REBUILD);
  return SURFACE_UPDATE_FAILED;
}

// Moves the buffer to plain memory after video memory refused it (the creation error `error`).
static GLubyte FallBack(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                        GLuint bufferBit, HRESULT error, const char *text) {
  WglDrawable *d = set->drawable;
  // Freed while the record still describes the DirectDraw kind: this releases the surface, the
  // side record and the use of the shared object before another constructor takes the record over.
  if (surface->free)
    surface->free(surface, set);
  Rekind(surface, set, surface->fallbackCtor);
  if (bufferBit & BUFFER_BACK)
    d->swap = d->swapCopy;
  // This runs the update that the fallback constructor installed. The creation error is reported
  // only when plain memory fails too.
  if (!surface->update(surface, set, width, height, bufferBit)) {
    __wglReportDDError(text, error);
    return UpdateFailed(d);
  }
  // The memory update recorded the size it made the buffer for; the window may already have
  // another, and copies through the buffer must not run past it.
  surface->update = __wglUpdateFallbackBuffer;
  return SURFACE_UPDATE_IN_MEMORY;
}

static GLubyte UpdateOffscreen(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                               GLuint bufferBit, const char *fallbackText) {
  WglDrawable *d = set->drawable;
  LPDIRECTDRAW dd = __wglDDraw.ddraw;
  OffscreenSide *side = (OffscreenSide *)surface->side;
  if (!dd || !side || !side->ddrawUser)
    return UpdateFailed(d);
  LPDIRECTDRAWSURFACE s = (LPDIRECTDRAWSURFACE)surface->handle;
  if (s) {
    DDSURFACEDESC desc;
    __wglClearSurfaceDesc(&desc);
    HRESULT e = IDirectDrawSurface_GetSurfaceDesc(s, &desc);
    if (e != DD_OK) {
      __wglReportDDError("DDraw: Update: GetSurfaceDesc", e);
      return UpdateFailed(d);
    }
    // An empty window still gets a one-pixel surface, so a width of 0 is compared as 1 and such a
    // surface is kept. Another size drops the surface for a new one below; the same size only has
    // it restored, and it is dropped if that fails.
    if ((GLint)desc.dwWidth != (width ? width : 1) || (GLint)desc.dwHeight != (height ? height : 1)) {
      IDirectDrawSurface_Release(s);  // a reference count: nothing to report
      surface->handle = nullptr;
    } else if (__wglRestoreSurface(surface, set) != DD_OK && surface->handle) {
      IDirectDrawSurface_Release((LPDIRECTDRAWSURFACE)surface->handle);
      surface->handle = nullptr;
    }
  }
  if (!surface->handle) {
    DDSURFACEDESC desc;
    __wglClearSurfaceDesc(&desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = width ? width : 1;
    desc.dwHeight = height ? height : 1;
    // With caps of 0x24, BUFFER_BACK (0x4) and BUFFER_DEPTH (0x20) ask for video memory; a bit
    // outside the mask asks for system memory.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN |
                          ((bufferBit & __glHwDeviceProcs.caps) ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    LPDIRECTDRAWSURFACE made = nullptr;
    HRESULT e = IDirectDraw_CreateSurface(dd, &desc, &made, nullptr);
    if (e != DD_OK)
      return FallBack(surface, set, width, height, bufferBit, e, fallbackText);
    surface->handle = made;
  }
  surface->width = d->width;
  surface->height = d->height;
  DDSURFACEDESC locked;
  __wglClearSurfaceDesc(&locked);
  s = (LPDIRECTDRAWSURFACE)surface->handle;
  // Locked only to learn the address and pitch. Both are read again at each outermost lock,
  // because the surface may have moved by then.
  if (IDirectDrawSurface_Lock(s, nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK)
    return UpdateFailed(d);
  surface->base = (GLubyte *)locked.lpSurface;
  surface->pitch = (GLint)locked.lPitch;
  IDirectDrawSurface_Unlock(s, locked.lpSurface);
  return SURFACE_UPDATE_OK;
}

GLubyte __wglUpdateDDrawBackBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                                   GLuint bufferBit) {
  return UpdateOffscreen(surface, set, width, height, bufferBit, "DDraw: Update: UpdateFallback");
}

GLubyte __wglUpdateDDrawDepthBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                                    GLuint bufferBit) {
  // Without the back bit, a depth buffer that falls back to memory leaves the drawable's swap
  // procedure alone.
  return UpdateOffscreen(surface, set, width, height, bufferBit & ~BUFFER_BACK, "DDraw: UpdateDepth: UpdateFallback");
}

GLubyte __wglUpdateFallbackBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                                  GLuint bufferBit) {
  WglDrawable *d = set->drawable;
  if (surface->free)
    surface->free(surface, set);
  // Each update of a buffer in memory tries DirectDraw again. If creation is refused once more,
  // FallBack returns the buffer to memory and a back buffer's swap to swapCopy. Nothing here
  // carries the old pixels over.
  Rekind(surface, set, surface->ctor);
  if (bufferBit & BUFFER_BACK)
    d->swap = d->swapBlit;
  return surface->update(surface, set, width, height, bufferBit);
}

GLubyte __wglLockDDrawBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  WglDrawable *d = set->drawable;
  // A nested lock only counts; base and pitch stay as the outermost lock set them.
  if (surface->lockCount > 0) {
    surface->lockCount++;
    return 1;
  }
  GLuint stamp = __wglPageModeStamp(d);
  if (stamp == d->lastModeStamp) {
    if (const GLuint flags = __wglDrawableFlags(d))
      return __wglLockRefusedByState(d, flags);
    LPDIRECTDRAWSURFACE s = (LPDIRECTDRAWSURFACE)surface->handle;
    DDSURFACEDESC desc;
    __wglClearSurfaceDesc(&desc);
    if (s && IDirectDrawSurface_Lock(s, nullptr, &desc, DDLOCK_WAIT, nullptr) == DD_OK) {
      // The stamp is read again under the lock: a mode change between the first test and the lock
      // would leave an address that belongs to the old mode.
      stamp = __wglPageModeStamp(d);
      if (stamp == d->lastModeStamp) {
        surface->base = (GLubyte *)desc.lpSurface;
        surface->pitch = (GLint)desc.lPitch;
        surface->lockCount = 1;
        return 1;
      }
      // Unlocked first, because the mode-change step may rebuild the buffers. A missing surface or
      // a failed lock also ends in that step, with lockCount still 0.
      IDirectDrawSurface_Unlock(s, desc.lpSurface);
    }
  }
  return __wglLockAfterModeChange(surface, d, stamp);
}

void __wglUnlockDDrawBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  // Only the unlock that brings the count from 1 to 0 reaches DirectDraw; from 2 it just leaves 1.
  // An unlock without a lock is ignored, so the count never goes negative.
  if (surface->lockCount <= 0 || --surface->lockCount > 0 || !surface->handle)
    return;
  HRESULT e = IDirectDrawSurface_Unlock((LPDIRECTDRAWSURFACE)surface->handle, surface->base);
  if (e != DD_OK)
    __wglReportDDError("DDraw: Unlock", e);
}

void __wglFreeDDrawBuffer(DrawableSurface *surface, DrawableBufferSet *set) {
  // The surface goes before the use of the shared object, since the last use releases that object.
  // Clearing handle and side keeps a second call from releasing either twice.
  if (surface->handle)
    IDirectDrawSurface_Release((LPDIRECTDRAWSURFACE)surface->handle);
  surface->handle = nullptr;
  surface->base = nullptr;
  OffscreenSide *side = (OffscreenSide *)surface->side;
  if (side && side->ddrawUser)
    __wglDDrawFree();
  set->procs.free(side);
  surface->side = nullptr;
}
