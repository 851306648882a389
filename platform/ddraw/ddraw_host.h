// The DirectDraw runtime's side of a display driver's HAL: the HAL information asked for twice
// (without and with a code buffer) and the enable, surfaces created through the driver with
// user-memory answers allocated here, locks whose NOTHANDLED answer is the frame buffer plus the
// surface's offset, the runtime's own checks of sizes and rectangles, and every surface lost when
// the display mode is left.
#pragma once

#include "ddraw/ddrawint.h"
#include "gdi/display_driver.h"

#define DD_HOST_MAX_SURFACES 64

typedef struct DdHostSurface {
  DD_SURFACE_LOCAL local;
  DD_SURFACE_GLOBAL global;
  void *userMemory;   // what a user-memory answer or a system-memory surface got from the host
  BOOL lost;
} DdHostSurface;

typedef struct DdHost {
  GdiDisplayDriver *driver;
  DD_DIRECTDRAW_GLOBAL global;
  DD_HALINFO halInfo;
  DWORD heapCount, fourCCCount;
  DWORD fourCC[8];
  DD_CALLBACKS callbacks;
  DD_SURFACECALLBACKS surfaceCallbacks;
  DD_PALETTECALLBACKS paletteCallbacks;
  BOOL enabled;
  DdHostSurface *surfaces[DD_HOST_MAX_SURFACES];
} DdHost;

// The runtime's start: DrvGetDirectDrawInfo without and with a code buffer, then
// DrvEnableDirectDraw. False when the driver offers no DirectDraw.
ENGAPI BOOL DdHostEnable(DdHost *host, GdiDisplayDriver *driver);
// Destroys what is left and calls DrvDisableDirectDraw.
ENGAPI void DdHostDisable(DdHost *host);
// Creates count surfaces of one request from one description: CanCreateSurface once, then
// CreateSurface for each in turn (the request's list with that surface first). On failure the
// surfaces made are destroyed and the error is answered.
ENGAPI HRESULT DdHostCreateSurfaces(DdHost *host, DDSURFACEDESC *desc, DWORD count, DdHostSurface **out);
ENGAPI HRESULT DdHostDestroySurface(DdHost *host, DdHostSurface *surface);
// The address of the surface's memory (rect null: the whole surface) in *address.
ENGAPI HRESULT DdHostLock(DdHost *host, DdHostSurface *surface, const RECTL *rect, DWORD flags, void **address);
ENGAPI HRESULT DdHostUnlock(DdHost *host, DdHostSurface *surface);
// The display mode was left: every surface is lost; the driver's heap went with it.
ENGAPI void DdHostModeLeft(DdHost *host);
// The display's pixel format as the HAL information gives it.
ENGAPI DDPIXELFORMAT DdHostDisplayFormat(const DdHost *host);
