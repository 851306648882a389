// The front buffer of a window on the DirectDraw primary surface: the window's pixels inside the
// screen, reached through a lock of the client rectangle, with the lock protocol that notices
// mode changes, moved windows and busy or lost surfaces.
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"

#include <string.h>

enum : GLint { PRIMARY_INIT_TRIES = 5, BUSY_TRIES = 10 };

// Results of a lock at the client rectangle.
enum LockOutcome { LOCK_DONE, LOCK_FAILED, LOCK_MODE_CHANGED };

static PrimarySide *SideOf(DrawableSurface *surface) { return (PrimarySide *)surface->side; }

void __wglInitDDrawPrimary(DrawableSurface *surface, DrawableBufferSet *set, GLint bits) {
  WglDrawable *d = set->drawable;
  memset(surface, 0, sizeof *surface);
  surface->bitsPerPixel = bits;
  surface->bytesPerPixel = (bits - 1) / 8 + 1;
  surface->update = __wglUpdatePrimary;
  surface->lock = __wglLockPrimary;
  surface->unlock = __wglUnlockPrimary;
  surface->free = __wglFreePrimary;
  surface->ctor = __wglInitDDrawPrimary;
  surface->side = set->procs.calloc(1, sizeof(PrimarySide));
  if (!surface->side || !__wglDDrawAllocate())
    return;
  SideOf(surface)->ddrawUser = 1;
  surface->handle = __wglDDraw.primary;
  d->lastModeStamp = __wglPageModeStamp(d);
  DDSURFACEDESC desc;
  HRESULT e = DDERR_SURFACELOST;
  for (GLint i = 0; i < PRIMARY_INIT_TRIES && e == DDERR_SURFACELOST; i++) {
    __wglCheckSurfaceLost(surface, set);
    __wglClearSurfaceDesc(&desc);
    e = IDirectDrawSurface_Lock((LPDIRECTDRAWSURFACE)surface->handle, nullptr, &desc, DDLOCK_WAIT, nullptr);
    if (e != DD_OK)
      __wglReportDDError("__wglInitDDrawPrimary: Lock", e);
  }
  if (e != DD_OK)
    return;
  __wglSetFrameBase((GLubyte *)desc.lpSurface);
  e = IDirectDrawSurface_Unlock((LPDIRECTDRAWSURFACE)surface->handle, desc.lpSurface);
  if (e != DD_OK)
    __wglReportDDError("__wglInitDDrawPrimary: Unlock", e);
  surface->bitsPerPixel = (GLint)desc.ddpfPixelFormat.dwRGBBitCount;
  surface->bytesPerPixel = (surface->bitsPerPixel - 1) / 8 + 1;
  surface->pitch = (GLint)desc.lPitch;
}

// Steps 4 and 5 of the lock: the client rectangle clipped to the screen, locked with busy
// retries and a restore after the tenth; the lock is taken again at a moved window's new place.
// Every lock compares the window's origin, whoever moved it: a window moved by another thread,
// or a child whose parent moved, tells this thread nothing. A window that is gone has no place:
// its lock fails at once. The stable form (updates) makes no mode-stamp test.
static LockOutcome LockAtClient(DrawableSurface *surface, DrawableBufferSet *set, GLboolean stable) {
  WglDrawable *d = set->drawable;
  LPDIRECTDRAWSURFACE primary = (LPDIRECTDRAWSURFACE)surface->handle;
  if (!primary)
    return LOCK_FAILED;
  for (;;) {
    if (!__wglDrawableHasItsWindow(d))
      return LOCK_FAILED;
    RECT r = d->visibleRect;
    DDSURFACEDESC desc;
    HRESULT e;
    GLint busy = 0;
    for (;;) {
      __wglClearSurfaceDesc(&desc);
      e = IDirectDrawSurface_Lock(primary, &r, &desc, DDLOCK_WAIT, nullptr);
      if (e != DDERR_SURFACEBUSY)
        break;
      if (++busy < BUSY_TRIES) {
        Sleep(0);
        continue;
      }
      if (__wglRestoreSurface(surface, set) != DD_OK || !surface->handle)
        return LOCK_FAILED;
      primary = (LPDIRECTDRAWSURFACE)surface->handle;
      busy = 0;
    }
    if (e != DD_OK)
      return stable ? LOCK_FAILED : LOCK_MODE_CHANGED;
    if (!stable && __wglPageModeStamp(d) != d->lastModeStamp) {
      IDirectDrawSurface_Unlock(primary, desc.lpSurface);
      return LOCK_MODE_CHANGED;
    }
    {
      POINT now = {0, 0};
      const HWND hwnd = __atomic_load_n(&d->hwnd, __ATOMIC_RELAXED);
      if (!hwnd || !ClientToScreen(hwnd, &now)) {
        IDirectDrawSurface_Unlock(primary, desc.lpSurface);
        return LOCK_FAILED;
      }
      if (now.x != d->originX || now.y != d->originY) {
        __wglUpdateWindowGeometry(d);
        d->clipRefreshPending = 1;
        IDirectDrawSurface_Unlock(primary, desc.lpSurface);
        continue;
      }
    }
    GLubyte *locked = (GLubyte *)desc.lpSurface;
    if (PrimarySide *side = SideOf(surface))
      side->locked = locked;
    surface->pitch = (GLint)desc.lPitch;
    // The client area's top-left pixel, also when it lies off the screen.
    surface->base = locked + (d->windowRect.left - r.left) * surface->bytesPerPixel +
                    (d->windowRect.top - r.top) * surface->pitch;
    if (__wglSharedInfoChanged(d) || d->clipRefreshPending) {
      __wglUpdateClipListFromShared(d, SideOf(surface) ? SideOf(surface)->clipper : nullptr);
      d->clipRefreshPending = 0;
    }
    return LOCK_DONE;
  }
}

static void UnlockPrimaryOnly(DrawableSurface *surface, const char *text) {
  PrimarySide *side = SideOf(surface);
  if (!surface->handle)
    return;
  HRESULT e = IDirectDrawSurface_Unlock((LPDIRECTDRAWSURFACE)surface->handle, side ? side->locked : nullptr);
  if (e != DD_OK)
    __wglReportDDError(text, e);
}

GLubyte __wglUpdatePrimary(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                           GLuint bufferBit) {
  WglDrawable *d = set->drawable;
  __wglFollowWindow(d);
  PrimarySide *side = SideOf(surface);
  HRESULT e = DD_OK;
  if (!__wglDDraw.ddraw || !surface->handle || !side) {
    __wglSetDrawableFlags(d, SURF_REBUILD);
    return SURFACE_UPDATE_FAILED;
  }
  if (!side->clipper) {
    if ((e = IDirectDraw_CreateClipper(__wglDDraw.ddraw, 0, &side->clipper, nullptr)) != DD_OK) {
      __wglReportDDError("Update: CreateClipper", e);
      side->clipper = nullptr;
    } else if ((e = IDirectDrawClipper_SetHWnd(side->clipper, 0, d->hwnd)) != DD_OK) {
      __wglReportDDError("Update: SetHWND", e);
    }
  }
  if (e == DD_OK)
    e = __wglCheckSurfaceLost(surface, set);
  if (e != DD_OK || LockAtClient(surface, set, GL_TRUE) != LOCK_DONE) {
    __wglSetDrawableFlags(d, SURF_REBUILD);
    return SURFACE_UPDATE_FAILED;
  }
  __wglSetFrameBase(surface->base - d->windowRect.top * surface->pitch -
                    d->windowRect.left * surface->bytesPerPixel);
  UnlockPrimaryOnly(surface, "DDraw: UnlockPrimaryOnly");
  surface->width = d->width;
  surface->height = d->height;
  return SURFACE_UPDATE_OK;
}

GLubyte __wglLockPrimary(DrawableSurface *surface, DrawableBufferSet *set) {
  WglDrawable *d = set->drawable;
  if (surface->lockCount > 0) {
    surface->lockCount++;
    return 1;
  }
  surface->lockCount++;
  GLuint stamp = __wglPageModeStamp(d);
  LockOutcome outcome = LOCK_MODE_CHANGED;
  if (stamp == d->lastModeStamp) {
    if (const GLuint flags = __wglDrawableFlags(d)) {
      surface->lockCount--;
      return __wglLockRefusedByState(d, flags);
    }
    outcome = LockAtClient(surface, set, GL_FALSE);
    if (outcome == LOCK_DONE)
      return 1;
    stamp = __wglPageModeStamp(d);
  }
  surface->lockCount--;
  if (outcome == LOCK_FAILED)
    return 0;
  return __wglLockAfterModeChange(surface, d, stamp);
}

void __wglUnlockPrimary(DrawableSurface *surface, DrawableBufferSet *set) {
  if (surface->lockCount <= 0 || --surface->lockCount > 0)
    return;
  UnlockPrimaryOnly(surface, "DDraw: Unlock");
}

void __wglFreePrimary(DrawableSurface *surface, DrawableBufferSet *set) {
  PrimarySide *side = SideOf(surface);
  if (side && side->clipper)
    IDirectDrawClipper_Release(side->clipper);
  if (side && side->ddrawUser)
    __wglDDrawFree();
  set->procs.free(side);
  surface->side = nullptr;
  surface->handle = nullptr;
  surface->base = nullptr;
}
