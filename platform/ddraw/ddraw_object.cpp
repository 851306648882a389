// DirectDrawCreate and the DirectDraw object: IDirectDraw and IDirectDraw2 over one record, the
// process-wide link to the display driver's HAL it shares with every other object, and the
// display mode as that link last read it.
#include <stdlib.h>
#include <string.h>

#include "ddraw/ddraw_runtime.h"
#include "gdi/display_driver.h"
#include "gdi/gdi_system.h"
#include "win32/process.h"

// Hands out DirectDraw objects and keeps the one HAL link in g_ddRuntime that they share.
// DirectDrawCreate brings the link up through DdRuntimeReady, fills a record with both method
// tables and puts it on the runtime's list; the method templates check the caller, turn the
// interface pointer back into the record and pass on to plain functions. The link is dropped when
// the last object goes, when the PDEV goes, or when DdRuntimeReady finds another driver or PDEV
// connected. Surfaces that still had a HAL surface then are marked lost.
extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
extern "C" const IID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
extern "C" const IID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE,
                                               {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
extern "C" const IID IID_IDirectDrawClipper = {0x6C14DB85, 0xA733, 0x11CE,
                                               {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

DdRuntime g_ddRuntime;
static ULONG g_objects;   // live DirectDraw objects; the host goes with the last

static DdMode mode_of(const DdHost *host) {
  const VIDEOMEMORYINFO &v = host->halInfo.vmiData;
  return DdMode{v.dwDisplayWidth, v.dwDisplayHeight, v.ddpfDisplay.dwRGBBitCount};
}

// The HAL's surfaces go before its DirectDraw does; the runtime's records stay, lost.
static void drop_host(void) {
  DdRuntime &rt = g_ddRuntime;
  // The records stay on the list because programs still hold them. Clearing host keeps a later
  // unmake from destroying the same HAL surface again.
  for (DdSurface *s = rt.surfaces; s; s = s->next) {
    if (s->host) {
      DdHostDestroySurface(&rt.host, s->host);
      s->host = nullptr;
      s->lost = TRUE;
    }
  }
  // The link may already be down, for instance when the PDEV went before the last object did, and
  // must not be disabled twice.
  if (rt.enabled) {
    DdHostDisable(&rt.host);
  }
  rt.enabled = FALSE;
  rt.driver = nullptr;
  rt.pdev = nullptr;
}

// The engine leaves the mode: the HAL's video memory is gone, and with the PDEV its DirectDraw.
static void mode_left(GdiDisplayDriver *driver, BOOL pdevGoing) {
  DdRuntime &rt = g_ddRuntime;
  if (!rt.enabled || driver != rt.driver) {
    return;
  }
  DdHostModeLeft(&rt.host);
  for (DdSurface *s = rt.surfaces; s; s = s->next) {
    // Only the host's own lost mark is copied. A surface in the runtime's system memory has no
    // host surface, so a mode change leaves it usable.
    if (s->host && s->host->lost) {
      s->lost = TRUE;
    }
  }
  // When the PDEV stays, the link stays enabled, and DdRuntimeReady keeps it while the driver and
  // PDEV are still the same.
  if (pdevGoing) {
    drop_host();
  }
}

// A stale link is dropped first, then a new one is made if none is left, so calling this again
// with nothing changed costs only the comparison. Methods that depend on the current mode call it
// before they read halInfo or mode.
HRESULT DdRuntimeReady(void) {
  DdRuntime &rt = g_ddRuntime;
  GdiDisplayDriver *driver = GdiConnectedDriver();
  if (rt.enabled && (driver != rt.driver || !driver || driver->pdev != rt.pdev)) {
    drop_host();
  }
  if (rt.enabled) {
    return DD_OK;
  }
  if (!driver || !driver->pdev || !driver->surface) {
    return DDERR_NODIRECTDRAWHW;
  }
  if (!DdHostEnable(&rt.host, driver)) {
    // rt.enabled is still FALSE here, so drop_host would skip the disable; it has to be called
    // directly.
    DdHostDisable(&rt.host);
    return DDERR_NODIRECTDRAWHW;
  }
  rt.enabled = TRUE;
  GdiSetModeLeftHandler(mode_left);
  rt.driver = driver;
  rt.pdev = driver->pdev;
  // The mode is read only when the link is enabled. Restore compares this copy with the mode a
  // surface was made in.
  rt.mode = mode_of(&rt.host);
  return DD_OK;
}

void DdObjectAddRef(DdObject *object) { object->refs++; }

// The object goes from the runtime's list; with the last object goes the host.
static void destroy_object(DdObject *object) {
  // Unlinking comes before retiring because both lists run through the same next field; the other
  // way round, the live list would lead into the retired one.
  DdUnlink(&g_ddRuntime.objects, object);
  DdRetire(&g_ddRuntime.retiredObjects, object);
  // The count covers the objects of every process, so one process ending does not take the host
  // from another that still has an object.
  if (--g_objects == 0) {
    drop_host();
  }
}

void DdObjectRelease(DdObject *object) {
  // Surfaces and clippers hold references too, so an object whose program released it lives on
  // until the last of them is released.
  if (--object->refs > 0) {
    return;
  }
  destroy_object(object);
}

// A process's end takes what it held whatever the references: its surfaces, through the HAL's
// destroy, then its clippers, then its objects, as NT's process rundown does.
static void end_process(void) {
  DdCall call;
  DdSurfacesEndProcess(call.process);
  DdClippersEndProcess(call.process);
  for (DdObject *o = g_ddRuntime.objects, *next; o; o = next) {
    // next is read before destroy_object, which reuses that field for the retired list.
    next = o->next;
    if (o->process == call.process) {
      destroy_object(o);
    }
  }
}

static DdObject *object_of(IDirectDraw *face) { return (DdObject *)face; }
static DdObject *object_of(IDirectDraw2 *face) {
  // face2 is not at the start of the record, so its offset is taken off to reach it. The overloads
  // let one method template serve both interfaces.
  return (DdObject *)((char *)face - offsetof(DdObject, face2));
}

static bool same_iid(REFIID a, const IID &b) { return memcmp(&a, &b, sizeof(IID)) == 0; }

// The count is passed by address because the callers' record types differ. On a refusal *out is
// null and the count is unchanged.
HRESULT DdQueryOne(void *face, ULONG *refs, REFIID asked, const IID &own, void **out) {
  if (!out) {
    return E_POINTER;
  }
  *out = nullptr;
  if (!same_iid(asked, IID_IUnknown) && !same_iid(asked, own)) {
    return E_NOINTERFACE;
  }
  ++*refs;
  *out = face;
  return S_OK;
}

static HRESULT query(DdObject *o, REFIID iid, void **out) {
  if (!out) {
    return E_POINTER;
  }
  *out = nullptr;
  // IUnknown gives the same pointer whichever interface was asked, as COM requires for telling
  // whether two interfaces belong to one object.
  if (same_iid(iid, IID_IUnknown) || same_iid(iid, IID_IDirectDraw)) {
    *out = &o->face;
  } else if (same_iid(iid, IID_IDirectDraw2)) {
    *out = &o->face2;
  } else {
    return E_NOINTERFACE;
  }
  DdObjectAddRef(o);
  return S_OK;
}

static HRESULT set_cooperative_level(DdObject *o, HWND window, DWORD flags) {
  bool normal = flags & DDSCL_NORMAL;
  bool exclusive = flags & DDSCL_EXCLUSIVE;
  DWORD known = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_NOWINDOWCHANGES | DDSCL_NORMAL | DDSCL_EXCLUSIVE |
                DDSCL_ALLOWMODEX;
  // Exactly one of normal and exclusive must be set: flags of 0 make both false, hence equal, and
  // are refused. DDSCL_EXCLUSIVE alone fails as well, since it also needs DDSCL_FULLSCREEN and a
  // window.
  if ((flags & ~known) || normal == exclusive || (exclusive && (!(flags & DDSCL_FULLSCREEN) || !window))) {
    return DDERR_INVALIDPARAMS;
  }
  // Accepted flags are never 0, so 0 can stand for "not set yet" when a surface is requested.
  o->cooperation = flags;
  o->window = window;
  return DD_OK;
}

static HRESULT get_display_mode(LPDDSURFACEDESC desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) {
    return DDERR_INVALIDPARAMS;
  }
  // After a change of PDEV this enables the link again, so the answer describes the present
  // display and not the one the object was created on.
  HRESULT r = DdRuntimeReady();
  if (r != DD_OK) {
    return r;
  }
  const VIDEOMEMORYINFO &v = g_ddRuntime.host.halInfo.vmiData;
  memset(desc, 0, sizeof(*desc));
  // The memset cleared the caller's size along with the rest, so it is written back.
  desc->dwSize = sizeof(DDSURFACEDESC);
  desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = v.dwDisplayWidth;
  desc->dwHeight = v.dwDisplayHeight;
  desc->lPitch = v.lDisplayPitch;
  desc->ddpfPixelFormat = v.ddpfDisplay;
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  return DD_OK;
}

// The two interfaces' methods: one procedure each over the shared record.
template <typename Face> static HRESULT WINAPI query_interface(Face *f, REFIID iid, void **out) {
  DdCall call;
  if (!DdCallers(call, object_of(f))) {
    return DDERR_INVALIDOBJECT;
  }
  return query(object_of(f), iid, out);
}
template <typename Face> static ULONG WINAPI add_ref(Face *f) {
  DdCall call;
  if (!DdCallers(call, object_of(f))) {
    return 0;
  }
  DdObjectAddRef(object_of(f));
  return object_of(f)->refs;
}
template <typename Face> static ULONG WINAPI release(Face *f) {
  DdCall call;
  DdObject *o = object_of(f);
  if (!DdCallers(call, o)) {
    return 0;
  }
  // The answer is worked out before the release, which may retire the record.
  ULONG left = o->refs - 1;
  DdObjectRelease(o);
  return left;
}
template <typename Face> static HRESULT WINAPI create_clipper(Face *f, DWORD flags, LPDIRECTDRAWCLIPPER *out,
                                                              LPUNKNOWN outer) {
  DdCall call;
  if (!DdCallers(call, object_of(f))) {
    return DDERR_INVALIDOBJECT;
  }
  // Aggregation is refused before anything is created, so there is nothing to undo.
  if (outer) {
    return CLASS_E_NOAGGREGATION;
  }
  return DdCreateClipper(object_of(f), flags, out);
}
template <typename Face> static HRESULT WINAPI create_surface(Face *f, LPDDSURFACEDESC desc,
                                                              LPDIRECTDRAWSURFACE *out, LPUNKNOWN outer) {
  DdCall call;
  if (!DdCallers(call, object_of(f))) {
    return DDERR_INVALIDOBJECT;
  }
  if (outer) {
    return CLASS_E_NOAGGREGATION;
  }
  return DdCreateSurface(object_of(f), desc, out);
}
template <typename Face> static HRESULT WINAPI display_mode(Face *f, LPDDSURFACEDESC desc) {
  DdCall call;
  if (!DdCallers(call, object_of(f))) {
    return DDERR_INVALIDOBJECT;
  }
  return get_display_mode(desc);
}
template <typename Face> static HRESULT WINAPI cooperative_level(Face *f, HWND window, DWORD flags) {
  DdCall call;
  if (!DdCallers(call, object_of(f))) {
    return DDERR_INVALIDOBJECT;
  }
  return set_cooperative_level(object_of(f), window, flags);
}

// One list fills both method tables, so the two interfaces cannot drift apart. The designators
// follow the order in which the interfaces declare their methods, as C++ demands.
#define DD_OBJECT_METHODS(Face)                                                                                  \
  .QueryInterface = query_interface<Face>, .AddRef = add_ref<Face>, .Release = release<Face>,                    \
  .Compact = DdUnsupported, .CreateClipper = create_clipper<Face>, .CreatePalette = DdUnsupported,               \
  .CreateSurface = create_surface<Face>, .DuplicateSurface = DdUnsupported, .EnumDisplayModes = DdUnsupported,   \
  .EnumSurfaces = DdUnsupported, .FlipToGDISurface = DdUnsupported, .GetCaps = DdUnsupported,                    \
  .GetDisplayMode = display_mode<Face>, .GetFourCCCodes = DdUnsupported, .GetGDISurface = DdUnsupported,         \
  .GetMonitorFrequency = DdUnsupported, .GetScanLine = DdUnsupported, .GetVerticalBlankStatus = DdUnsupported,   \
  .Initialize = DdUnsupported, .RestoreDisplayMode = DdUnsupported, .SetCooperativeLevel = cooperative_level<Face>, \
  .SetDisplayMode = DdUnsupported, .WaitForVerticalBlank = DdUnsupported

static const IDirectDrawVtbl g_objectMethods = {DD_OBJECT_METHODS(IDirectDraw)};
static const IDirectDraw2Vtbl g_object2Methods = {DD_OBJECT_METHODS(IDirectDraw2), .GetAvailableVidMem = DdUnsupported};

WIN32_EXPORT HRESULT WINAPI DirectDrawCreate(GUID *guid, LPDIRECTDRAW *out, LPUNKNOWN outer) {
  // The rundown hook is kept for the program (a second call finds it there); taken before the
  // device lock, as the process lock comes first.
  if (!KvAtProcessRundown(end_process)) {
    return DDERR_OUTOFMEMORY;
  }
  DdCall call;
  if (!out) {
    return DDERR_INVALIDPARAMS;
  }
  *out = nullptr;
  if (outer) {
    return CLASS_E_NOAGGREGATION;
  }
  // Only the null GUID, which means the active display driver, is accepted.
  if (guid) {
    return DDERR_INVALIDDIRECTDRAWGUID;
  }
  // The link comes before the record, so a display without DirectDraw leaves no record to give
  // back.
  HRESULT r = DdRuntimeReady();
  if (r != DD_OK) {
    return r;
  }
  DdObject *o = DdNewRecord(&g_ddRuntime.retiredObjects);
  if (!o) {
    return DDERR_OUTOFMEMORY;
  }
  // A fresh record from the heap has no method tables yet; a retired one already has these same
  // two.
  o->face.lpVtbl = &g_objectMethods;
  o->face2.lpVtbl = &g_object2Methods;
  o->refs = 1;
  o->process = call.process;
  // DdCallers refuses a record until live is set. cooperation is still 0, so surfaces are refused
  // until SetCooperativeLevel.
  o->live = TRUE;
  o->next = g_ddRuntime.objects;
  g_ddRuntime.objects = o;
  g_objects++;
  *out = &o->face;
  return DD_OK;
}
