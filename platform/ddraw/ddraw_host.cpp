// The DirectDraw runtime stand-in over a display driver's HAL.
#include "ddraw/ddraw_host.h"

#include <stdlib.h>
#include <string.h>

#include "gdi/gdi_system.h"
#include "win32/failure.h"

// Plays the DirectDraw runtime's part towards a display driver. DdHostEnable must come first: it
// reads the driver's HAL information and collects the callbacks that the other calls go through.
// Surfaces are then created, locked, unlocked and destroyed by asking the driver first, with a
// fallback here when it does not handle the request. The host's surface table records the live
// surfaces, so that a mode change can mark them lost and DdHostDisable can destroy them. Exported
// calls that reach the driver take a GdiDeviceHold, and some call each other while holding it, so
// the hold must allow nesting.
typedef BOOL(APIENTRY *GetInfoProc)(DHPDEV, DD_HALINFO *, DWORD *, VIDEOMEMORY *, DWORD *, DWORD *);
typedef BOOL(APIENTRY *EnableProc)(DHPDEV, DD_CALLBACKS *, DD_SURFACECALLBACKS *, DD_PALETTECALLBACKS *);
typedef VOID(APIENTRY *DisableProc)(DHPDEV);

// Nothing checks that Proc fits the entry at this index, so the caller must pair them correctly.
// The result is null where the driver left the entry empty.
template <typename Proc> static Proc entry(GdiDisplayDriver *driver, ULONG index) {
  return (Proc)(void (*)(void))driver->entries[index];
}

// Clears the whole host first, so it must not be called while the host still has surfaces: their
// pointers would be lost. The driver is asked for its information twice, first for the counts and
// then for the FOURCC codes.
ENGAPI BOOL DdHostEnable(DdHost *host, GdiDisplayDriver *driver) {
  GdiDeviceHold hold;
  memset(host, 0, sizeof(*host));
  host->driver = driver;
  host->global.dhpdev = driver->pdev;
  GetInfoProc info = entry<GetInfoProc>(driver, INDEX_DrvGetDirectDrawInfo);
  EnableProc enable = entry<EnableProc>(driver, INDEX_DrvEnableDirectDraw);
  if (!info || !enable) {
    return FALSE;
  }
  if (!info(driver->pdev, &host->halInfo, &host->heapCount, nullptr, &host->fourCCCount, nullptr)) {
    return FALSE;
  }
  // The count is checked before the second query because the driver then writes that many codes
  // into host->fourCC.
  if (host->fourCCCount > 8) {
    PlatformFailure("DdHostEnable: the driver offers %lu FOURCC codes", (unsigned long)host->fourCCCount);
    return FALSE;
  }
  if (!info(driver->pdev, &host->halInfo, &host->heapCount, nullptr, &host->fourCCCount, host->fourCC)) {
    return FALSE;
  }
  // Each size is set before the call so that the driver can tell which layout of the table it is
  // filling.
  host->callbacks.dwSize = sizeof(DD_CALLBACKS);
  host->surfaceCallbacks.dwSize = sizeof(DD_SURFACECALLBACKS);
  host->paletteCallbacks.dwSize = sizeof(DD_PALETTECALLBACKS);
  host->enabled = enable(driver->pdev, &host->callbacks, &host->surfaceCallbacks, &host->paletteCallbacks);
  return host->enabled;
}

// Empties the surface's slot and frees the record without telling the driver, so callers notify it
// beforehand. For a surface the driver placed, userMemory is null and free does nothing.
static void forget(DdHost *host, DdHostSurface *surface) {
  for (DdHostSurface *&s : host->surfaces) {
    if (s == surface) {
      s = nullptr;
    }
  }
  free(surface->userMemory);
  delete surface;
}

// The surfaces go before the driver's DirectDraw is disabled, since destroying them still calls
// its callbacks.
ENGAPI void DdHostDisable(DdHost *host) {
  GdiDeviceHold hold;
  for (DdHostSurface *s : host->surfaces) {
    if (s) {
      DdHostDestroySurface(host, s);
    }
  }
  if (host->enabled) {
    if (DisableProc disable = entry<DisableProc>(host->driver, INDEX_DrvDisableDirectDraw)) {
      disable(host->driver->pdev);
    }
  }
  host->enabled = FALSE;
}

ENGAPI DDPIXELFORMAT DdHostDisplayFormat(const DdHost *host) { return host->halInfo.vmiData.ddpfDisplay; }

// Compares field by field, not as raw memory, so a difference in a field not listed, such as
// dwSize, does not make two formats different.
static bool same_format(const DDPIXELFORMAT &a, const DDPIXELFORMAT &b) {
  return a.dwFlags == b.dwFlags && a.dwFourCC == b.dwFourCC && a.dwRGBBitCount == b.dwRGBBitCount &&
         a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask;
}

// What the runtime refuses before the driver sees it.
static HRESULT check_description(const DdHost *host, const DDSURFACEDESC *desc, DWORD count) {
  DWORD caps = desc->ddsCaps.dwCaps;
  if (count == 0 || count > DD_HOST_MAX_SURFACES) {
    return DDERR_INVALIDPARAMS;
  }
  // A primary needs no size from the client, as it takes the display's. Other surfaces must give
  // both sides, each from 1 to 32767.
  if (!(caps & DDSCAPS_PRIMARYSURFACE)) {
    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 ||
        desc->dwHeight == 0 || desc->dwWidth > 0x7FFF || desc->dwHeight > 0x7FFF) {
      return DDERR_INVALIDPARAMS;
    }
  }
  if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) {
    return DDERR_INVALIDPARAMS;
  }
  (void)host;
  return DD_OK;
}

// A missing callback counts as one that did not handle the call, so callers need only one
// fallback.
static DWORD call(PDD_CALLBACK proc, void *data) { return proc ? proc(data) : DDHAL_DRIVER_NOTHANDLED; }

static uint32_t bits_of(const DDPIXELFORMAT &pf) {
  // A FOURCC format that states no depth is taken as 16 bits per pixel.
  if ((pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC != 0) {
    return pf.dwYUVBitCount ? pf.dwYUVBitCount : 16;
  }
  return pf.dwRGBBitCount;
}

ENGAPI uint32_t DdHostSurfaceBits(const DdHostSurface *surface) { return bits_of(surface->global.ddpfSurface); }

ENGAPI uint8_t *DdHostSurfaceMemory(const DdHost *host, const DdHostSurface *surface) {
  const DD_SURFACE_GLOBAL *g = &surface->global;
  // fpVidMem has two meanings: a full address when the host allocated the memory, otherwise an
  // offset from the start of the driver's video memory.
  return surface->userMemory ? (uint8_t *)g->fpVidMem : (uint8_t *)host->halInfo.vmiData.pvPrimary + g->fpVidMem;
}

// A surface the driver did not place: system memory from the host.
static bool host_memory(DdHostSurface *s, uint32_t bytes) {
  // At least one byte is requested, so a null result always means failure. The memory starts
  // zeroed.
  s->userMemory = calloc(1, bytes ? bytes : 1);
  if (!s->userMemory) {
    return false;
  }
  s->global.fpVidMem = (FLATPTR)s->userMemory;
  // The caps are changed to say where the surface really lies, even if the client asked for video
  // memory.
  s->local.ddsCaps.dwCaps = (s->local.ddsCaps.dwCaps & ~(DWORD)DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
  return true;
}

static void register_surface(DdHost *host, DdHostSurface *s) {
  for (DdHostSurface *&slot : host->surfaces) {
    if (!slot) {
      slot = s;
      return;
    }
  }
}

// Creates all the surfaces of a request or none. The driver may veto it, then each surface is
// placed by the driver or in host memory, and a failure undoes those already made.
ENGAPI HRESULT DdHostCreateSurfaces(DdHost *host, DDSURFACEDESC *desc, DWORD count, DdHostSurface **out) {
  GdiDeviceHold hold;
  HRESULT r = check_description(host, desc, count);
  if (r != DD_OK) {
    return r;
  }
  DDPIXELFORMAT display = DdHostDisplayFormat(host);
  bool different = (desc->dwFlags & DDSD_PIXELFORMAT) && !same_format(desc->ddpfPixelFormat, display);
  DD_CANCREATESURFACEDATA can = {&host->global, desc, different ? 1u : 0u, DD_OK, nullptr};
  // Only a driver that handles the question and reports an error stops the creation; an unhandled
  // question counts as consent.
  if (call(host->callbacks.CanCreateSurface, &can) == DDHAL_DRIVER_HANDLED && can.ddRVal != DD_OK) {
    return can.ddRVal;
  }
  if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    // Written into the caller's description, so the caller sees the primary's real size as well.
    desc->dwWidth = host->halInfo.vmiData.dwDisplayWidth;
    desc->dwHeight = host->halInfo.vmiData.dwDisplayHeight;
  }
  DdHostSurface *made[DD_HOST_MAX_SURFACES] = {};
  DD_SURFACE_LOCAL *list[DD_HOST_MAX_SURFACES] = {};
  for (DWORD i = 0; i < count; i++) {
    DdHostSurface *s = new DdHostSurface();
    made[i] = s;
    s->local.lpGbl = &s->global;
    s->local.ddsCaps = desc->ddsCaps;
    // In a flip chain only the first surface keeps the primary, front and visible caps. The second
    // becomes the back buffer; later ones get neither role.
    if (i > 0 && (desc->ddsCaps.dwCaps & DDSCAPS_FLIP)) {
      s->local.ddsCaps.dwCaps = (s->local.ddsCaps.dwCaps & ~(DWORD)(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER |
                                                                    DDSCAPS_VISIBLE)) |
                                (i == 1 ? DDSCAPS_BACKBUFFER : 0);
    }
    s->global.wWidth = desc->dwWidth;
    s->global.wHeight = desc->dwHeight;
    s->global.ddpfSurface = different ? desc->ddpfPixelFormat : display;
    list[i] = &s->local;
  }
  for (DWORD i = 0; i < count && r == DD_OK; i++) {
    DdHostSurface *s = made[i];
    if (s->local.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
      // The primary is the visible screen, which the runtime knows from the HAL information.
      s->global.fpVidMem = 0;
      s->global.lPitch = host->halInfo.vmiData.lDisplayPitch;
      s->local.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
      register_surface(host, s);
      continue;
    }
    // The request's list with this surface first, at the same address for every call.
    DD_SURFACE_LOCAL *first = list[0];
    list[0] = list[i];
    list[i] = first;
    DD_CREATESURFACEDATA data = {&host->global, desc, list, count, DD_OK, nullptr};
    DWORD handled = call(host->callbacks.CreateSurface, &data);
    // Undoes the swap so the next turn starts from the original order: for the third of {A, B, C}
    // the driver saw {C, B, A}.
    list[i] = list[0];
    list[0] = first;
    if (handled == DDHAL_DRIVER_HANDLED) {
      r = data.ddRVal;
    } else if (s->global.fpVidMem == DDHAL_PLEASEALLOC_USERMEM) {
      // A pitch set by the driver wins; the client's is used only when the driver left it at zero.
      if (s->global.lPitch == 0 && (desc->dwFlags & DDSD_PITCH)) {
        s->global.lPitch = desc->lPitch;
      }
      r = host_memory(s, s->global.dwUserMemSize) ? DD_OK : DDERR_OUTOFMEMORY;
    } else {
      // Rows are rounded up to 4 bytes: 101 pixels of 16 bits take 202 bytes, so the pitch is 204.
      uint32_t pitch = ((s->global.wWidth * bits_of(s->global.ddpfSurface) / 8) + 3) & ~3u;
      s->global.lPitch = (LONG)pitch;
      r = host_memory(s, pitch * s->global.wHeight) ? DD_OK : DDERR_OUTOFMEMORY;
    }
    if (r == DD_OK) {
      register_surface(host, s);
    }
  }
  for (DWORD i = 0; i < count; i++) {
    if (r != DD_OK) {
      bool registered = false;
      for (DdHostSurface *h : host->surfaces) {
        registered = registered || h == made[i];
      }
      // Registered surfaces are destroyed through the driver; one that failed before registration
      // is only deleted.
      if (registered) {
        DdHostDestroySurface(host, made[i]);
      } else {
        delete made[i];
      }
    } else if (out) {
      out[i] = made[i];
    }
  }
  return r;
}

// Makes a surface in host memory in the display's format without asking the driver to create it.
// Returns null for an empty size or when memory runs out.
ENGAPI DdHostSurface *DdHostCreateSystemSurface(DdHost *host, DWORD width, DWORD height) {
  GdiDeviceHold hold;
  DdHostSurface *s = new DdHostSurface();
  s->local.lpGbl = &s->global;
  s->local.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  s->global.wWidth = width;
  s->global.wHeight = height;
  s->global.ddpfSurface = DdHostDisplayFormat(host);
  uint32_t pitch = ((width * bits_of(s->global.ddpfSurface) / 8) + 3) & ~3u;
  s->global.lPitch = (LONG)pitch;
  if (width == 0 || height == 0 || !host_memory(s, pitch * height)) {
    delete s;
    return nullptr;
  }
  register_surface(host, s);
  return s;
}

ENGAPI HRESULT DdHostDestroySurface(DdHost *host, DdHostSurface *surface) {
  GdiDeviceHold hold;
  HRESULT r = DD_OK;
  // A lost surface in video memory went with the driver's heap.
  if (!surface->lost && !surface->userMemory) {
    DD_DESTROYSURFACEDATA data = {&host->global, &surface->local, DD_OK, nullptr};
    if (call(host->surfaceCallbacks.DestroySurface, &data) == DDHAL_DRIVER_HANDLED) {
      r = data.ddRVal;
    }
  } else if (surface->userMemory) {
    DD_DESTROYSURFACEDATA data = {&host->global, &surface->local, DD_OK, nullptr};
    // The driver is told, but its answer is ignored, because the memory belongs to the host.
    call(host->surfaceCallbacks.DestroySurface, &data);
  }
  // Done whatever the driver answered, so the pointer is invalid after this call even when an
  // error is returned.
  forget(host, surface);
  return r;
}

ENGAPI BOOL DdHostRectInside(const RECTL *r, const DdHostSurface *surface) {
  const DD_SURFACE_GLOBAL *g = &surface->global;
  // The right and bottom edges are exclusive: on a surface 640 wide, right may be 640 but not 641.
  // The sign and order tests come first, so the casts to DWORD see only positive values.
  return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom && (DWORD)r->right <= g->wWidth &&
         (DWORD)r->bottom <= g->wHeight;
}

ENGAPI HRESULT DdHostLock(DdHost *host, DdHostSurface *surface, const RECTL *rect, DWORD flags, void **address) {
  GdiDeviceHold hold;
  if (surface->lost) {
    return DDERR_SURFACELOST;
  }
  if (rect && !DdHostRectInside(rect, surface)) {
    return DDERR_INVALIDRECT;
  }
  DD_LOCKDATA data = {};
  data.lpDD = &host->global;
  data.lpDDSurface = &surface->local;
  data.bHasRect = rect != nullptr;
  if (rect) {
    data.rArea = *rect;
  }
  data.dwFlags = flags;
  const DD_SURFACE_GLOBAL *g = &surface->global;
  uint8_t *base = DdHostSurfaceMemory(host, surface);
  if (rect) {
    // With a pitch of 2048 and 16-bit pixels, left 10 and top 2 give 2 * 2048 + 10 * 2 = 4116
    // bytes.
    base += (intptr_t)rect->top * g->lPitch + (intptr_t)rect->left * (bits_of(g->ddpfSurface) / 8);
  }
  // The runtime's own answer goes in first: a driver that handles the lock without naming an
  // address (a read-only lock) leaves it standing.
  data.lpSurfData = base;
  if (call(host->surfaceCallbacks.Lock, &data) == DDHAL_DRIVER_HANDLED) {
    // On an error the caller's address is left untouched.
    if (data.ddRVal == DD_OK) {
      *address = data.lpSurfData;
    }
    return data.ddRVal;
  }
  *address = base;
  return DD_OK;
}

ENGAPI HRESULT DdHostUnlock(DdHost *host, DdHostSurface *surface) {
  GdiDeviceHold hold;
  if (surface->lost) {
    return DDERR_SURFACELOST;
  }
  DD_UNLOCKDATA data = {&host->global, &surface->local, DD_OK, nullptr};
  // A driver that does not handle the unlock has nothing to finish, so this counts as success.
  return call(host->surfaceCallbacks.Unlock, &data) == DDHAL_DRIVER_HANDLED ? data.ddRVal : DD_OK;
}

// Marks every surface without host memory as lost, the primary included. From then on lock and
// unlock refuse it, and destroying it skips the driver; surfaces in host memory stay usable.
ENGAPI void DdHostModeLeft(DdHost *host) {
  GdiDeviceHold hold;
  for (DdHostSurface *s : host->surfaces) {
    if (s && !s->userMemory) {
      s->lost = TRUE;
    }
  }
}
