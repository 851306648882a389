// DirectDraw surfaces: creation through the HAL (or in the runtime's own system memory), locks
// of rectangles, descriptions, loss at a mode change and restoring.
#include <stdlib.h>
#include <string.h>

#include "ddraw/ddraw_runtime.h"
#include "gdi/gdi_system.h"

// Creates, locks, describes, restores and releases surfaces, each a record on the runtime's list
// backed either by a HAL surface or by memory from the heap. DdCreateSurface checks the request,
// readies the link, and has make find the memory; restore runs unmake and make again from the
// saved request. A surface is marked lost when the HAL reports it or the link is dropped, and Lock
// then refuses it until a restore succeeds. Each surface holds a reference on its owner, given
// back as the last step of its release.
static DdSurface *surface_of(IDirectDrawSurface *face) { return (DdSurface *)face; }

static void link(DdSurface *s) {
  s->next = g_ddRuntime.surfaces;
  g_ddRuntime.surfaces = s;
}


// Rounds up to whole bytes, so 15 bits per pixel take 2 bytes, as 16 do.
static DWORD bytes_per_pixel(const DDPIXELFORMAT &pf) { return (pf.dwRGBBitCount + 7) / 8; }

// Adds up pitch times height of the surfaces that still have a HAL surface in video memory. The
// primary is left out, and so is a surface being restored, since unmake has already cleared its
// host.
static DWORD live_video_bytes(void) {
  DWORD bytes = 0;
  for (DdSurface *s = g_ddRuntime.surfaces; s; s = s->next) {
    if (s->host && (s->desc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) && !(s->desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
      bytes += (DWORD)s->desc.lPitch * s->desc.dwHeight;
    }
  }
  return bytes;
}

// The armed faults' answer to a creation asking for video memory of this many bytes, or DD_OK.
static HRESULT video_fault(DWORD bytes) {
  DdFaults &f = g_ddRuntime.faults;
  // Counting stops once the armed creation is refused: with videoFailAt at 3, the third request
  // fails and the fourth passes. Requests made by Restore count too.
  if (f.videoFailAt && ++f.videoCreations == f.videoFailAt) {
    f.videoFailAt = 0;
    return DDERR_OUTOFVIDEOMEMORY;
  }
  // The sum is made in 64 bits so that it cannot wrap below the budget.
  if (f.videoBudget && (uint64_t)live_video_bytes() + bytes > f.videoBudget) {
    return DDERR_OUTOFVIDEOMEMORY;
  }
  return DD_OK;
}

// The HAL's surface for s->desc, or the runtime's own memory for a system-memory request.
static HRESULT make(DdSurface *s) {
  DdRuntime &rt = g_ddRuntime;
  DDSURFACEDESC request = s->asked;
  // desc starts as the request and is then overwritten with what was really made; asked stays
  // untouched for the next restore.
  s->desc = s->asked;
  DWORD caps = request.ddsCaps.dwCaps;
  DDPIXELFORMAT display = DdHostDisplayFormat(&rt.host);
  if (caps & DDSCAPS_SYSTEMMEMORY) {
    DDPIXELFORMAT format = (request.dwFlags & DDSD_PIXELFORMAT) ? request.ddpfPixelFormat : display;
    // Rows are padded to 4 bytes: 5 pixels of 2 bytes are 10 bytes, and the pitch becomes 12.
    DWORD pitch = (request.dwWidth * bytes_per_pixel(format) + 3) & ~3u;
    s->memory = calloc(1, (size_t)pitch * request.dwHeight);
    if (!s->memory) {
      return DDERR_OUTOFMEMORY;
    }
    s->desc.lPitch = (LONG)pitch;
    s->desc.ddpfPixelFormat = format;
  } else {
    if (caps & DDSCAPS_VIDEOMEMORY) {
      // The size is estimated before the HAL is asked, with rows rounded up to 16 bytes: 101
      // pixels of 2 bytes are 202, counted as 208. Only requests that name video memory pass
      // through the armed faults.
      HRESULT fault = video_fault((request.dwWidth * bytes_per_pixel(display) + 15) / 16 * 16 * request.dwHeight);
      if (fault != DD_OK) {
        return fault;
      }
    }
    DdHostSurface *made = nullptr;
    HRESULT r = DdHostCreateSurfaces(&rt.host, &request, 1, &made);
    if (r != DD_OK) {
      return r;
    }
    DWORD placed = made->local.ddsCaps.dwCaps;
    // The driver may have placed the surface elsewhere. A caller that insisted on video memory
    // gets an error, and the surface is destroyed here because s->host does not own it yet.
    if ((caps & DDSCAPS_VIDEOMEMORY) && !(placed & DDSCAPS_VIDEOMEMORY)) {
      DdHostDestroySurface(&rt.host, made);
      return DDERR_OUTOFVIDEOMEMORY;
    }
    s->host = made;
    s->desc.dwWidth = made->global.wWidth;
    s->desc.dwHeight = made->global.wHeight;
    s->desc.lPitch = made->global.lPitch;
    s->desc.ddpfPixelFormat = made->global.ddpfSurface;
    // A request that named no kind of memory learns here where the driver put it, and
    // live_video_bytes relies on these caps.
    s->desc.ddsCaps.dwCaps = placed;
  }
  s->desc.dwFlags |= DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  s->desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  s->mode = rt.mode;
  // Cleared only on success, so a failed restore leaves the surface lost and the next Restore
  // tries again.
  s->lost = FALSE;
  return DD_OK;
}

// Gives back whatever memory the surface has and leaves host, memory and locks empty, so it also
// works on a surface whose host was already dropped. The record itself stays as it is.
static void unmake(DdSurface *s) {
  if (s->host) {
    // The host took one lock for each of ours, so each is undone before its surface is destroyed.
    while (s->locks > 0) {
      DdHostUnlock(&g_ddRuntime.host, s->host);
      s->locks--;
    }
    DdHostDestroySurface(&g_ddRuntime.host, s->host);
    s->host = nullptr;
  }
  free(s->memory);
  s->memory = nullptr;
  s->locks = 0;
}

void DdSurfacesEndProcess(DWORD process) {
  DdUnlinkOfProcess(&g_ddRuntime.surfaces, process, [](DdSurface *s) {
    // The owner's reference count and primary are left alone, because the process's objects are
    // retired right after, whatever their counts.
    unmake(s);
    DdRetire(&g_ddRuntime.retiredSurfaces, s);
  });
}

// What the runtime refuses before the HAL sees the request.
static HRESULT check_request(const DdObject *o, const DDSURFACEDESC *desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) {
    return DDERR_INVALIDPARAMS;
  }
  if (!o->cooperation) {
    return DDERR_NOCOOPERATIVELEVELSET;
  }
  DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
  if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) {
    return DDERR_INVALIDCAPS;
  }
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    // The primary takes its size and format from the display, so a request that names them is
    // refused.
    if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) {
      return DDERR_INVALIDPARAMS;
    }
    // One primary per object; release clears the field, after which another can be made.
    return o->primary ? DDERR_PRIMARYSURFACEALREADYEXISTS : DD_OK;
  }
  if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 || desc->dwHeight == 0) {
    return DDERR_INVALIDPARAMS;
  }
  return DD_OK;
}

extern const IDirectDrawSurfaceVtbl g_surfaceMethods;

HRESULT DdCreateSurface(DdObject *o, LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE *out) {
  if (!out) {
    return DDERR_INVALIDPARAMS;
  }
  *out = nullptr;
  HRESULT r = check_request(o, desc);
  // The request is checked first, so a bad one is refused without touching the link. The link must
  // be up before make, which reads the display format and mode from it.
  if (r == DD_OK) {
    r = DdRuntimeReady();
  }
  if (r != DD_OK) {
    return r;
  }
  DdSurface *s = DdNewRecord(&g_ddRuntime.retiredSurfaces);
  if (!s) {
    return DDERR_OUTOFMEMORY;
  }
  s->face.lpVtbl = &g_surfaceMethods;
  s->refs = 1;
  s->owner = o;
  s->process = o->process;
  DDSURFACEDESC &asked = s->asked;
  asked.dwSize = sizeof(DDSURFACEDESC);
  // Only size, format and caps are carried over; other flags the caller set do not reach the HAL.
  asked.dwFlags = (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) | DDSD_CAPS;
  asked.dwWidth = desc->dwWidth;
  asked.dwHeight = desc->dwHeight;
  asked.ddpfPixelFormat = desc->ddpfPixelFormat;
  // Without caps the request becomes a plain offscreen surface, which leaves the choice of memory
  // to the driver.
  asked.ddsCaps.dwCaps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
  r = make(s);
  if (r != DD_OK) {
    // The record is not on the list yet and holds no reference on the owner, so retiring it is all
    // the undoing needed.
    DdRetire(&g_ddRuntime.retiredSurfaces, s);
    return r;
  }
  s->live = TRUE;
  link(s);
  if (s->desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    o->primary = s;
  }
  // Keeps the owner, and with it the host, until this surface is released, even if the program
  // lets go of its DirectDraw object first.
  DdObjectAddRef(o);
  *out = &s->face;
  return DD_OK;
}

void DdDescribeSurface(const DdSurface *s, LPDDSURFACEDESC out) {
  *out = s->desc;
  out->dwSize = sizeof(DDSURFACEDESC);
  out->lpSurface = nullptr;
}

static HRESULT WINAPI query_interface(IDirectDrawSurface *face, REFIID iid, void **out) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  return DdQueryOne(face, &surface_of(face)->refs, iid, IID_IDirectDrawSurface, out);
}

static ULONG WINAPI add_ref(IDirectDrawSurface *face) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return 0;
  }
  return ++surface_of(face)->refs;
}

static ULONG WINAPI release(IDirectDrawSurface *face) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return 0;
  }
  DdSurface *s = surface_of(face);
  if (--s->refs > 0) {
    return s->refs;
  }
  unmake(s);
  // The surface leaves the list before the owner is released below, since that may drop the host,
  // which walks the list.
  DdUnlink(&g_ddRuntime.surfaces, s);
  if (s->owner->primary == s) {
    s->owner->primary = nullptr;
  }
  DdObject *owner = s->owner;
  DdRetire(&g_ddRuntime.retiredSurfaces, s);
  // Comes last: if this was the owner's last reference, the object goes and perhaps the HAL link
  // with it.
  DdObjectRelease(owner);
  return 0;
}

static HRESULT WINAPI get_surface_desc(IDirectDrawSurface *face, LPDDSURFACEDESC desc) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) {
    return DDERR_INVALIDPARAMS;
  }
  DdDescribeSurface(surface_of(face), desc);
  return DD_OK;
}

static HRESULT WINAPI get_caps(IDirectDrawSurface *face, LPDDSCAPS caps) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  if (!caps) {
    return DDERR_INVALIDPARAMS;
  }
  *caps = surface_of(face)->desc.ddsCaps;
  return DD_OK;
}

static HRESULT WINAPI get_pixel_format(IDirectDrawSurface *face, LPDDPIXELFORMAT format) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) {
    return DDERR_INVALIDPARAMS;
  }
  *format = surface_of(face)->desc.ddpfPixelFormat;
  return DD_OK;
}

// right and bottom are exclusive, so on a surface 640 wide a right of 640 passes and 641 does not.
// The casts to DWORD come after the signed tests, which have already shown both to be positive.
static bool inside(const RECT *r, const DdSurface *s) {
  return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom && (DWORD)r->right <= s->desc.dwWidth &&
         (DWORD)r->bottom <= s->desc.dwHeight;
}

static HRESULT WINAPI lock(IDirectDrawSurface *face, LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  DdSurface *s = surface_of(face);
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) {
    return DDERR_INVALIDPARAMS;
  }
  // Loss is tested before the rectangle and the busy answers, so a program with a lost surface is
  // told to restore it and uses up no armed busy answer.
  if (s->lost) {
    return DDERR_SURFACELOST;
  }
  if (rect && !inside(rect, s)) {
    return DDERR_INVALIDRECT;
  }
  if (g_ddRuntime.faults.busyLocks > 0) {
    g_ddRuntime.faults.busyLocks--;
    return DDERR_SURFACEBUSY;
  }
  // lockAddress has no room for another entry.
  if (s->locks == DD_MAX_LOCKS) {
    return DDERR_SURFACEBUSY;
  }
  void *address = nullptr;
  if (s->host) {
    RECTL area = rect ? RECTL{rect->left, rect->top, rect->right, rect->bottom} : RECTL{};
    HRESULT r;
    // Without DDLOCK_WAIT the first DDERR_WASSTILLDRAWING goes back to the caller; with it the
    // host is asked until it answers something else.
    do {
      r = DdHostLock(&g_ddRuntime.host, s->host, rect ? &area : nullptr, flags, &address);
    } while (r == DDERR_WASSTILLDRAWING && (flags & DDLOCK_WAIT));
    if (r == DDERR_SURFACELOST) {
      s->lost = TRUE;
    }
    if (r != DD_OK) {
      return r;
    }
  } else {
    // With a pitch of 1280 and 2 bytes per pixel, a rectangle at left 10, top 2 starts at 2 * 1280
    // + 10 * 2 = 2580 bytes into the memory.
    address = (uint8_t *)s->memory +
              (rect ? (intptr_t)rect->top * s->desc.lPitch +
                          (intptr_t)rect->left * bytes_per_pixel(s->desc.ddpfPixelFormat)
                    : 0);
  }
  s->lockAddress[s->locks++] = address;
  DdDescribeSurface(s, desc);
  // The flag goes into the caller's copy only; the surface's own desc never holds an address.
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = address;
  return DD_OK;
}

static HRESULT WINAPI unlock(IDirectDrawSurface *face, LPVOID data) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  DdSurface *s = surface_of(face);
  if (s->locks == 0) {
    return DDERR_NOTLOCKED;
  }
  // Null names the latest lock; an address names the lock that answered it.
  DWORD i = s->locks - 1;
  if (data) {
    // Searches from the newest lock down, so when two locks answered the same address the later
    // one is undone.
    while (i > 0 && s->lockAddress[i] != data) {
      i--;
    }
    if (s->lockAddress[i] != data) {
      return DDERR_NOTLOCKED;
    }
  }
  // Closes the gap so the rest stay in order: with A, B and C held, unlocking A leaves B and C,
  // and null then names C.
  memmove(&s->lockAddress[i], &s->lockAddress[i + 1], (s->locks - 1 - i) * sizeof(void *));
  s->locks--;
  // A lost surface's lock is dropped from the records without asking the host, and the caller
  // still learns of the loss.
  if (s->host && !s->lost) {
    HRESULT r = DdHostUnlock(&g_ddRuntime.host, s->host);
    if (r == DDERR_SURFACELOST) {
      s->lost = TRUE;
    }
    return r;
  }
  return s->lost ? DDERR_SURFACELOST : DD_OK;
}

static HRESULT WINAPI is_lost(IDirectDrawSurface *face) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  return surface_of(face)->lost ? DDERR_SURFACELOST : DD_OK;
}

static bool same_mode(const DdMode &a, const DdMode &b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}

static HRESULT WINAPI restore(IDirectDrawSurface *face) {
  DdCall call;
  if (!DdCallers(call, surface_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  DdSurface *s = surface_of(face);
  if (g_ddRuntime.faults.wrongModeRestores > 0) {
    g_ddRuntime.faults.wrongModeRestores--;
    return DDERR_WRONGMODE;
  }
  if (!s->lost) {
    return DD_OK;
  }
  // Brings the link up again if the PDEV went, which also refreshes the mode compared below.
  HRESULT r = DdRuntimeReady();
  if (r != DD_OK) {
    return r;
  }
  // The surface stays lost, and restoring works once the display is back in the mode it was made
  // in.
  if (!same_mode(s->mode, g_ddRuntime.mode)) {
    return DDERR_WRONGMODE;
  }
  // The memory went with the mode; the surface is made again as it was asked for.
  unmake(s);
  // The new memory does not get the old contents back; the program has to draw them again. Locks
  // held before the loss are gone too, as unmake cleared them.
  return make(s);
}

const IDirectDrawSurfaceVtbl g_surfaceMethods = {
    .QueryInterface = query_interface,
    .AddRef = add_ref,
    .Release = release,
    .AddAttachedSurface = DdUnsupported,
    .AddOverlayDirtyRect = DdUnsupported,
    .Blt = DdUnsupported,
    .BltBatch = DdUnsupported,
    .BltFast = DdUnsupported,
    .DeleteAttachedSurface = DdUnsupported,
    .EnumAttachedSurfaces = DdUnsupported,
    .EnumOverlayZOrders = DdUnsupported,
    .Flip = DdUnsupported,
    .GetAttachedSurface = DdUnsupported,
    .GetBltStatus = DdUnsupported,
    .GetCaps = get_caps,
    .GetClipper = DdUnsupported,
    .GetColorKey = DdUnsupported,
    .GetDC = DdUnsupported,
    .GetFlipStatus = DdUnsupported,
    .GetOverlayPosition = DdUnsupported,
    .GetPalette = DdUnsupported,
    .GetPixelFormat = get_pixel_format,
    .GetSurfaceDesc = get_surface_desc,
    .Initialize = DdUnsupported,
    .IsLost = is_lost,
    .Lock = lock,
    .ReleaseDC = DdUnsupported,
    .Restore = restore,
    .SetClipper = DdUnsupported,
    .SetColorKey = DdUnsupported,
    .SetOverlayPosition = DdUnsupported,
    .SetPalette = DdUnsupported,
    .Unlock = unlock,
    .UpdateOverlay = DdUnsupported,
    .UpdateOverlayDisplay = DdUnsupported,
    .UpdateOverlayZOrder = DdUnsupported,
};
