// The process-wide DirectDraw object with its primary surface, lost-surface recovery and the two
// lock steps both DirectDraw kinds share: the surface-state test and the mode-change step.
#include "hw/hw_ddraw.h"

#include <string.h>

#include "frame/wgl.h"

// Keeps one counted DirectDraw object for the process: the first __wglDDrawAllocate builds it
// through CreateShared, later ones share it, and the __wglDDrawFree that brings the count to zero
// releases it. A lost surface enters at __wglCheckSurfaceLost, which restores it in place or,
// after a mode change, has __wglRestoreSurface make it anew. The two lock steps at the end answer
// 0 on each path; their work is to rebuild a drawable's buffers or set its flags.
WglDDrawShared __wglDDraw;

// The primary surface, with one more try after reading the display mode.
static HRESULT CreatePrimary(LPDIRECTDRAW dd, LPDIRECTDRAWSURFACE *primary) {
  DDSURFACEDESC desc;
  __wglClearSurfaceDesc(&desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  HRESULT e = IDirectDraw_CreateSurface(dd, &desc, primary, nullptr);
  if (e == DD_OK)
    return e;
  DDSURFACEDESC mode;
  __wglClearSurfaceDesc(&mode);
  // The mode read is not used: the second try sends the same desc, and its result goes to the
  // caller.
  IDirectDraw_GetDisplayMode(dd, &mode);
  return IDirectDraw_CreateSurface(dd, &desc, primary, nullptr);
}

// CreateShared already holds the global lock when it gets here through LearnFrameBase, so the lock
// must be one its own thread can enter again.
void __wglSetFrameBase(GLubyte *base) {
  __wglLockGlobal();
  __wglDDraw.frameBase = base;
  __wglUnlockGlobal();
}

GLubyte *__wglFrameBase(void) {
  __wglLockGlobal();
  GLubyte *base = __wglDDraw.frameBase;
  __wglUnlockGlobal();
  return base;
}

// Locks and unlocks the whole primary to learn where the frame buffer lies in this process.
static HRESULT LearnFrameBase(LPDIRECTDRAWSURFACE primary) {
  DDSURFACEDESC desc;
  __wglClearSurfaceDesc(&desc);
  HRESULT e = IDirectDrawSurface_Lock(primary, nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (e != DD_OK)
    return e;
  __wglSetFrameBase((GLubyte *)desc.lpSurface);
  IDirectDrawSurface_Unlock(primary, desc.lpSurface);
  return DD_OK;
}

// The first user's bring-up, with the global lock held.
static LPDIRECTDRAW CreateShared(void) {
  LPDIRECTDRAW dd = nullptr;
  LPDIRECTDRAWSURFACE primary = nullptr;
  HRESULT e = DirectDrawCreate(nullptr, &dd, nullptr);
  if (e != DD_OK) {
    __wglReportDDError("DDraw: Allocate: DirectDrawCreate", e);
  } else if ((e = IDirectDraw_SetCooperativeLevel(dd, nullptr, DDSCL_NORMAL)) != DD_OK) {
    __wglReportDDError("DDraw: Allocate: SetCooperativeLevel", e);
  } else if ((e = CreatePrimary(dd, &primary)) != DD_OK) {
    __wglReportDDError("DDraw: Allocate: CreateSurface", e);
  } else if ((e = LearnFrameBase(primary)) != DD_OK) {
    __wglReportDDError("DDraw: Allocate: Lock", e);
  } else {
    // Published only after all four steps succeed; until then the locals own both objects, and the
    // releases below undo a partial bring-up.
    __wglDDraw.ddraw = dd;
    __wglDDraw.primary = primary;
    return dd;
  }
  if (primary)
    IDirectDrawSurface_Release(primary);
  if (dd)
    IDirectDraw_Release(dd);
  return nullptr;
}

// Threads of one process bring up contexts and window buffers at the same time: the count and the
// object change together under the global lock, and the count itself is interlocked because
// other threads read it.
LPDIRECTDRAW __wglDDrawAllocate(void) {
  __wglLockGlobal();
  LPDIRECTDRAW dd = nullptr;
  // A new count of 1 marks the first user, who creates the object; at 2 or more the existing one
  // is returned. A failed creation takes the count back, so the next call tries again.
  if (InterlockedIncrement(&__wglDDraw.users) > 1)
    dd = __wglDDraw.ddraw;
  else if (!(dd = CreateShared()))
    InterlockedDecrement(&__wglDDraw.users);
  __wglUnlockGlobal();
  return dd;
}

void __wglDDrawFree(void) {
  __wglLockGlobal();
  // A call with the count already at 0 does nothing, so the count cannot go negative.
  if (__wglDDraw.users > 0 && InterlockedDecrement(&__wglDDraw.users) == 0) {
    if (__wglDDraw.primary)
      IDirectDrawSurface_Release(__wglDDraw.primary);
    if (__wglDDraw.ddraw)
      IDirectDraw_Release(__wglDDraw.ddraw);
    __wglDDraw.ddraw = nullptr;
    __wglDDraw.primary = nullptr;
    __wglDDraw.frameBase = nullptr;
  }
  __wglUnlockGlobal();
}

HRESULT __wglCheckSurfaceLost(DrawableSurface *surface, DrawableBufferSet *set) {
  LPDIRECTDRAWSURFACE s = (LPDIRECTDRAWSURFACE)surface->handle;
  if (!s)
    return DDERR_SURFACELOST;
  HRESULT e = IDirectDrawSurface_IsLost(s);
  if (e == DD_OK)
    return e;
  if (e != DDERR_SURFACELOST) {
    __wglReportDDError("DDraw: RestoreSurface: IsLost", e);
    return e;
  }
  e = IDirectDrawSurface_Restore(s);
  // A surface made in another display mode cannot be restored in place, so it is replaced.
  if (e == DDERR_WRONGMODE)
    return __wglRestoreSurface(surface, set);
  if (e != DD_OK)
    __wglReportDDError("DDraw: RestoreSurface: Restore: failed", e);
  return e;
}

// Both pointers to the old primary are cleared before anything can fail, so after an error
// __wglCheckSurfaceLost finds a null handle and reports the surface lost.
static HRESULT RestorePrimary(DrawableSurface *surface) {
  LPDIRECTDRAW dd = __wglDDraw.ddraw;
  if (__wglDDraw.primary)
    IDirectDrawSurface_Release(__wglDDraw.primary);
  __wglDDraw.primary = nullptr;
  surface->handle = nullptr;
  HRESULT e = IDirectDraw_SetCooperativeLevel(dd, nullptr, DDSCL_NORMAL);
  if (e != DD_OK) {
    __wglReportDDError("DDraw: RestoreSurface: SetCooperativeLevel", e);
    return e;
  }
  LPDIRECTDRAWSURFACE primary = nullptr;
  if ((e = CreatePrimary(dd, &primary)) != DD_OK) {
    __wglReportDDError("DDraw: RestoreSurface: CreateSurface (primary)", e);
    return e;
  }
  __wglDDraw.primary = primary;
  surface->handle = primary;
  return LearnFrameBase(primary);
}

HRESULT __wglRestoreSurface(DrawableSurface *surface, DrawableBufferSet *set) {
  if (!__wglDDraw.ddraw)
    return DDERR_GENERIC;
  if (surface == &set->surfaces[SURFACE_FRONT])
    return RestorePrimary(surface);
  LPDIRECTDRAWSURFACE s = (LPDIRECTDRAWSURFACE)surface->handle;
  DDSURFACEDESC desc;
  __wglClearSurfaceDesc(&desc);
  // A null handle becomes an error here, so the Release below is reached only with a real surface.
  HRESULT e = s ? IDirectDrawSurface_GetSurfaceDesc(s, &desc) : DDERR_SURFACELOST;
  if (e != DD_OK) {
    __wglReportDDError("DDraw: RestoreSurface: GetSurfaceDesc", e);
    return e;
  }
  IDirectDrawSurface_Release(s);
  surface->handle = nullptr;
  // Any surface but the depth one, stencil included, is placed in video or system memory by the
  // BUFFER_BACK bit.
  GLuint kind = surface == &set->surfaces[SURFACE_DEPTH] ? BUFFER_DEPTH : BUFFER_BACK;
  DDSURFACEDESC fresh;
  __wglClearSurfaceDesc(&fresh);
  fresh.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  fresh.dwWidth = desc.dwWidth;
  fresh.dwHeight = desc.dwHeight;
  fresh.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN |
                         ((__glHwDeviceProcs.caps & kind) ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  LPDIRECTDRAWSURFACE made = nullptr;
  e = IDirectDraw_CreateSurface(__wglDDraw.ddraw, &fresh, &made, nullptr);
  if (e != DD_OK) {
    __wglReportDDError("DDraw: RestoreSurface: CreateSurface", e);
    return e;
  }
  surface->handle = made;
  return DD_OK;
}

// Without a shared page the drawable's own last stamp comes back, so comparing the two shows no
// mode change.
GLuint __wglPageModeStamp(WglDrawable *d) { return d->sharedInfo ? d->sharedInfo->modeStamp : d->lastModeStamp; }

// Rebuilds every buffer at the drawable's size, even when the size did not change.
static void RebuildBuffers(WglDrawable *d) {
  DrawableBufferSet *set = &d->priv;
  __wglUpdateWindowGeometry(d);
  set->pendingWidth = d->width;
  set->pendingHeight = d->height;
  // No window has size -1, so the set's size differs from the pending one even where the window
  // kept its size.
  set->width = set->height = -1;
  // Without a current context on this thread, or when revalidation fails, the rebuild stays owed
  // through SURF_REBUILD.
  if (__glGetCurrentContext() && __wglHwRevalidate(set)) {
    __wglClearDrawableFlags(d, SURF_REBUILD);
    if (d->hwnd)
      InvalidateRect(d->hwnd, nullptr, FALSE);
  } else {
    __wglSetDrawableFlags(d, SURF_REBUILD);
  }
}

// Rebuilds only when SURF_REBUILD is the sole flag passed; with another bit beside it, nothing is
// rebuilt.
GLubyte __wglLockRefusedByState(WglDrawable *d, GLuint flags) {
  if (flags == SURF_REBUILD)
    RebuildBuffers(d);
  return 0;
}

GLubyte __wglLockAfterModeChange(DrawableSurface *surface, WglDrawable *d, GLuint stamp) {
  HDC screen = GetDC(nullptr);
  GLint bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  d->lastModeStamp = stamp;
  // Buffers are rebuilt only if the screen still has their depth: 2 bytes a pixel match a 16-bit
  // screen, while a 32-bit one sets SURF_DEPTH_DIFFERS and leaves them alone.
  if (bits == surface->bytesPerPixel * 8) {
    __wglClearDrawableFlags(d, SURF_DEPTH_DIFFERS);
    RebuildBuffers(d);
  } else {
    __wglSetDrawableFlags(d, SURF_DEPTH_DIFFERS);
  }
  return 0;
}
