// DirectDraw clippers: a window attached by SetHWnd, and its clip list, which is the window's
// visible region as the window manager keeps it, in screen coordinates.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ddraw/ddraw_runtime.h"
#include "gdi/gdi_system.h"
#include "win32/user32.h"

// Keeps clippers as reference-counted records on the runtime's list of live clippers.
// DdCreateClipper fills a record, links it and takes a reference on the DirectDraw object that
// owns it. Client calls arrive through the method table, pass the DdCallers check and cast the
// face back to its record. SetHWnd only stores the window; GetClipList asks the window manager for
// the region at each call, so the list follows the window. The last release, or the end of the
// process, unlinks the record and retires it.
static DdClipper *clipper_of(IDirectDrawClipper *face) { return (DdClipper *)face; }

static HRESULT WINAPI query_interface(IDirectDrawClipper *face, REFIID iid, void **out) {
  DdCall call;
  if (!DdCallers(call, clipper_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  return DdQueryOne(face, &clipper_of(face)->refs, iid, IID_IDirectDrawClipper, out);
}

static ULONG WINAPI add_ref(IDirectDrawClipper *face) {
  DdCall call;
  if (!DdCallers(call, clipper_of(face))) {
    return 0;
  }
  return ++clipper_of(face)->refs;
}

static ULONG WINAPI release(IDirectDrawClipper *face) {
  DdCall call;
  if (!DdCallers(call, clipper_of(face))) {
    return 0;
  }
  DdClipper *c = clipper_of(face);
  if (--c->refs > 0) {
    return c->refs;
  }
  DdUnlink(&g_ddRuntime.clippers, c);
  // The owner is read before the record is retired, since the record's contents are not to be
  // relied on afterwards. Its reference is dropped last.
  DdObject *owner = c->owner;
  DdRetire(&g_ddRuntime.retiredClippers, c);
  DdObjectRelease(owner);
  return 0;
}

// Retires the clippers of an ending process whatever their reference counts. Unlike release, it
// does not give back the references on their owners.
void DdClippersEndProcess(DWORD process) {
  DdUnlinkOfProcess(&g_ddRuntime.clippers, process,
                    [](DdClipper *c) { DdRetire(&g_ddRuntime.retiredClippers, c); });
}

static HRESULT WINAPI set_hwnd(IDirectDrawClipper *face, DWORD flags, HWND window) {
  DdCall call;
  if (!DdCallers(call, clipper_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  // A null window is accepted and detaches the current one, after which GetClipList answers
  // DDERR_NOCLIPLIST.
  if (flags || (window && !IsWindow(window))) {
    return DDERR_INVALIDPARAMS;
  }
  clipper_of(face)->window = window;
  return DD_OK;
}

static HRESULT WINAPI get_hwnd(IDirectDrawClipper *face, HWND *window) {
  DdCall call;
  if (!DdCallers(call, clipper_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  if (!window) {
    return DDERR_INVALIDPARAMS;
  }
  *window = clipper_of(face)->window;
  return DD_OK;
}

static HRESULT WINAPI get_clip_list(IDirectDrawClipper *face, LPRECT limit, LPRGNDATA data, LPDWORD size) {
  DdCall call;
  if (!DdCallers(call, clipper_of(face))) {
    return DDERR_INVALIDOBJECT;
  }
  DdClipper *c = clipper_of(face);
  if (!size) {
    return DDERR_INVALIDPARAMS;
  }
  if (!c->window) {
    return DDERR_NOCLIPLIST;
  }
  RECT client;
  // The first call passes no buffer and only counts the rectangles; the second fills a buffer of
  // that size.
  int count = KvUserVisibleRegion(c->window, &client, nullptr, 0);
  if (count < 0) {
    return DDERR_INVALIDPARAMS;
  }
  std::vector<RECT> rects((size_t)count);
  KvUserVisibleRegion(c->window, &client, rects.data(), count);
  std::vector<RECT> kept;
  for (const RECT &r : rects) {
    RECT cut = r;
    // Without a limit the rectangle is kept whole. With one, (0,0,100,100) under the limit
    // (50,50,200,200) becomes (50,50,100,100), and a rectangle with no overlap is dropped.
    if (!limit || IntersectRect(&cut, &r, limit)) {
      kept.push_back(cut);
    }
  }
  // A 32-byte header plus 16 bytes for each rectangle: two rectangles need 64.
  DWORD bytes = (DWORD)(sizeof(RGNDATAHEADER) + kept.size() * sizeof(RECT));
  if (!data) {
    *size = bytes;
    return DD_OK;
  }
  if (*size < bytes) {
    *size = bytes;
    return DDERR_REGIONTOOSMALL;
  }
  RGNDATAHEADER header = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, (DWORD)kept.size(),
                          (DWORD)(kept.size() * sizeof(RECT)), {0, 0, 0, 0}};
  for (size_t i = 0; i < kept.size(); i++) {
    const RECT &r = kept[i];
    RECT &b = header.rcBound;
    // The first rectangle seeds the bounds, as starting from zeros would pull in the screen's
    // origin. (10,10,20,20) and (30,5,40,15) give (10,5,40,20).
    if (i == 0) {
      b = r;
    } else {
      b = RECT{r.left < b.left ? r.left : b.left, r.top < b.top ? r.top : b.top,
               r.right > b.right ? r.right : b.right, r.bottom > b.bottom ? r.bottom : b.bottom};
    }
  }
  data->rdh = header;
  if (!kept.empty()) {
    memcpy(data->Buffer, kept.data(), kept.size() * sizeof(RECT));
  }
  *size = bytes;
  return DD_OK;
}

static const IDirectDrawClipperVtbl g_clipperMethods = {
    .QueryInterface = query_interface,
    .AddRef = add_ref,
    .Release = release,
    .GetClipList = get_clip_list,
    .GetHWnd = get_hwnd,
    .Initialize = DdUnsupported,
    .IsClipListChanged = DdUnsupported,
    .SetClipList = DdUnsupported,
    .SetHWnd = set_hwnd,
};

HRESULT DdCreateClipper(DdObject *o, DWORD flags, LPDIRECTDRAWCLIPPER *out) {
  if (!out) {
    return DDERR_INVALIDPARAMS;
  }
  *out = nullptr;
  if (flags) {
    return DDERR_INVALIDPARAMS;
  }
  DdClipper *c = DdNewRecord(&g_ddRuntime.retiredClippers);
  if (!c) {
    return DDERR_OUTOFMEMORY;
  }
  c->face.lpVtbl = &g_clipperMethods;
  c->refs = 1;
  c->owner = o;
  c->process = o->process;
  c->live = TRUE;
  c->next = g_ddRuntime.clippers;
  g_ddRuntime.clippers = c;
  // The clipper's reference on its owner, given back by the last release.
  DdObjectAddRef(o);
  *out = &c->face;
  return DD_OK;
}
