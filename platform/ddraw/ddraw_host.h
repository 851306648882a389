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
// A system-memory surface in the display's format that the runtime makes itself, without the
// driver, as its emulation layer does; null when it cannot.
ENGAPI DdHostSurface *DdHostCreateSystemSurface(DdHost *host, DWORD width, DWORD height);
// The address of the surface's memory (rect null: the whole surface) in *address.
ENGAPI HRESULT DdHostLock(DdHost *host, DdHostSurface *surface, const RECTL *rect, DWORD flags, void **address);
ENGAPI HRESULT DdHostUnlock(DdHost *host, DdHostSurface *surface);
// The display mode was left: every surface is lost; the driver's heap went with it.
ENGAPI void DdHostModeLeft(DdHost *host);
// A creation request's description: the caps, the size when width is not 0, and a FOURCC pixel
// format when fourCC is not 0.
static inline DDSURFACEDESC DdHostDescribe(DWORD caps, DWORD width, DWORD height, DWORD fourCC) {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH | DDSD_HEIGHT : 0);
  d.dwWidth = width;
  d.dwHeight = height;
  d.ddsCaps.dwCaps = caps;
  if (fourCC) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = fourCC;
  }
  return d;
}
// The display's pixel format as the HAL information gives it.
ENGAPI DDPIXELFORMAT DdHostDisplayFormat(const DdHost *host);
// A surface's bits per pixel, where its memory starts for the processor, and whether a rectangle
// is a non-empty part of it.
ENGAPI uint32_t DdHostSurfaceBits(const DdHostSurface *surface);
ENGAPI uint8_t *DdHostSurfaceMemory(const DdHost *host, const DdHostSurface *surface);
ENGAPI BOOL DdHostRectInside(const RECTL *rect, const DdHostSurface *surface);

// Blits as an application asks for them: the runtime checks the rectangles, turns the surfaces'
// own colour keys into override keys, calls the driver's Blt and draws what it leaves unhandled
// with its software blitter. src and rSrc may be null for fills.
ENGAPI HRESULT DdHostBlt(DdHost *host, DdHostSurface *dest, const RECTL *rDest, DdHostSurface *src,
                         const RECTL *rSrc, DWORD flags, const DDBLTFX *fx);
// The software blitter alone (the runtime's own drawing, and the reference tests compare with):
// colour fills, ROP3 codes with the fill colour as a solid pattern, the source colour key, mirror
// up-down and nearest-pixel stretches, from RGB sources in system or video memory.
ENGAPI HRESULT DdHostSoftwareBlt(DdHost *host, DdHostSurface *dest, const RECTL *rDest, DdHostSurface *src,
                                 const RECTL *rSrc, DWORD flags, const DDBLTFX *fx);
// A flip from the visible surface to the target; once the driver took it, the two surfaces
// exchange their memory, as the runtime's flipping chains do.
ENGAPI HRESULT DdHostFlip(DdHost *host, DdHostSurface *current, DdHostSurface *target, DWORD flags);
