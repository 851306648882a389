// Windows a driver tracks (EngCreateWnd): the engine keeps each one's client rectangle and visible
// region as the window manager reports them, and calls the driver's change procedure when they
// change and when the window goes away. The engine's local time runs on the kernel's clock.
#include <string.h>

#include <atomic>
#include <vector>

#include "gdi/gdi_system.h"
#include "nt/nt_system.h"
#include "rect_list.h"

struct GdiWnd {
  WNDOBJ wo;   // first, so the record and the object share an address
  HWND hwnd;
  WNDOBJCHANGEPROC proc;
  FLONG flags;
  std::vector<RECTL> rects;
  size_t next;
  bool fresh;  // created since the last GdiNotifyNewWindows
};

static std::vector<GdiWnd *> g_windows;
// Set when a window object was created: every escape's end asks, so the answer must be cheap.
static std::atomic<bool> g_fresh{false};

static GdiWnd *window_of(HWND hwnd) {
  for (GdiWnd *w : g_windows) {
    if (w->hwnd == hwnd) {
      return w;
    }
  }
  return nullptr;
}

static RECTL rectl(const RECT &r) { return RECTL{r.left, r.top, r.right, r.bottom}; }

static bool same(const RECTL &a, const RECTL &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The visible region as the driver reads it: the whole client area is DC_TRIVIAL, one rectangle
// (or none: empty bounds) DC_RECT, more DC_COMPLEX.
static void set_region(GdiWnd *w, const RECT &client, const RECT *rects, int count) {
  w->wo.rclClient = rectl(client);
  w->rects.clear();
  for (int i = 0; i < count; i++) {
    w->rects.push_back(rectl(rects[i]));
  }
  w->next = 0;
  GdiClipFromRects(&w->wo.coClient, w->rects);
  if (w->rects.empty()) {
    w->wo.coClient.iDComplexity = DC_RECT;
  } else if (w->rects.size() == 1 && same(w->rects[0], w->wo.rclClient)) {
    w->wo.coClient.iDComplexity = DC_TRIVIAL;
  }
}

static bool changed(const GdiWnd *w, const RECT &client, const RECT *rects, int count) {
  if (!same(w->wo.rclClient, rectl(client)) || w->rects.size() != (size_t)count) {
    return true;
  }
  for (int i = 0; i < count; i++) {
    if (!same(w->rects[(size_t)i], rectl(rects[i]))) {
      return true;
    }
  }
  return false;
}

static void observe(HWND hwnd, const RECT *client, const RECT *rects, int count, BOOL destroyed) {
  GdiDeviceHold hold;
  GdiWnd *w = window_of(hwnd);
  if (!w) {
    return;
  }
  if (destroyed) {
    for (size_t i = 0; i < g_windows.size(); i++) {
      if (g_windows[i] == w) {
        g_windows.erase(g_windows.begin() + (ptrdiff_t)i);
        break;
      }
    }
    // As the system's engine does, a window going away shows nothing first: a driver that keeps
    // its rectangles for a client that still draws there hears the region empty before the
    // window object goes.
    RECT client = {w->wo.rclClient.left, w->wo.rclClient.top, w->wo.rclClient.right, w->wo.rclClient.bottom};
    set_region(w, client, nullptr, 0);
    if (w->flags & WO_RGN_CLIENT) {
      w->proc(&w->wo, WOC_RGN_CLIENT);
    }
    w->proc(&w->wo, WOC_DELETE);
    delete w;
    return;
  }
  if (!changed(w, *client, rects, count)) {
    return;
  }
  set_region(w, *client, rects, count);
  if (w->flags & WO_RGN_CLIENT) {
    w->proc(&w->wo, WOC_RGN_CLIENT);
  }
  w->proc(nullptr, WOC_CHANGED);
}

ENGAPI WNDOBJ *APIENTRY EngCreateWnd(SURFOBJ *pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int) {
  RECT client;
  int count = KvUserVisibleRegion(hwnd, &client, nullptr, 0);
  if (!pso || !pfn || count < 0) {
    return nullptr;
  }
  if (window_of(hwnd)) {
    return (WNDOBJ *)-1;
  }
  KvUserSetWindowObserver(observe);
  std::vector<RECT> rects((size_t)count);
  KvUserVisibleRegion(hwnd, &client, rects.data(), count);
  GdiWnd *w = new GdiWnd();
  w->hwnd = hwnd;
  w->proc = pfn;
  w->flags = fl;
  w->wo.psoOwner = pso;
  w->fresh = true;
  g_fresh = true;
  set_region(w, client, rects.data(), count);
  g_windows.push_back(w);
  return &w->wo;
}

ENGAPI void GdiNotifyNewWindows(void) {
  if (!g_fresh.exchange(false)) {
    return;
  }
  // A change procedure may create or delete window objects: the list is walked again after each call.
  for (bool found = true; found;) {
    found = false;
    for (GdiWnd *w : g_windows) {
      if (!w->fresh) {
        continue;
      }
      w->fresh = false;
      found = true;
      if (w->flags & WO_RGN_CLIENT) {
        w->proc(&w->wo, WOC_RGN_CLIENT);
      }
      w->proc(nullptr, WOC_CHANGED);
      break;
    }
  }
}

ENGAPI VOID APIENTRY WNDOBJ_vSetConsumer(WNDOBJ *pwo, PVOID pvConsumer) { pwo->pvConsumer = pvConsumer; }

ENGAPI ULONG APIENTRY WNDOBJ_cEnumStart(WNDOBJ *pwo, ULONG, ULONG, ULONG) {
  GdiWnd *w = (GdiWnd *)pwo;
  w->next = 0;
  return (ULONG)w->rects.size();
}

ENGAPI BOOL APIENTRY WNDOBJ_bEnum(WNDOBJ *pwo, ULONG cj, ULONG *pul) {
  GdiWnd *w = (GdiWnd *)pwo;
  return GdiEnumRects(w->rects, &w->next, cj, pul);
}

ENGAPI ULONG GdiLiveWindows(void) { return (ULONG)g_windows.size(); }

ENGAPI void GdiDeleteWindowsOf(DHPDEV dhpdev) {
  for (size_t i = 0; i < g_windows.size();) {
    GdiWnd *w = g_windows[i];
    if (w->wo.psoOwner && w->wo.psoOwner->dhpdev == dhpdev) {
      g_windows.erase(g_windows.begin() + (ptrdiff_t)i);
      w->proc(&w->wo, WOC_DELETE);
      delete w;
    } else {
      i++;
    }
  }
}

ENGAPI void GdiMoveWindows(SURFOBJ *from, SURFOBJ *to) {
  for (size_t i = 0; i < g_windows.size();) {
    GdiWnd *w = g_windows[i];
    if (w->wo.psoOwner != from || to) {
      w->wo.psoOwner = w->wo.psoOwner == from ? to : w->wo.psoOwner;
      i++;
      continue;
    }
    g_windows.erase(g_windows.begin() + (ptrdiff_t)i);
    w->proc(&w->wo, WOC_DELETE);
    delete w;
  }
}

ENGAPI VOID APIENTRY EngQueryLocalTime(PENG_TIME_FIELDS ptf) {
  LARGE_INTEGER now;
  now.QuadPart = NtClockNow();
  TIME_FIELDS fields;
  RtlTimeToTimeFields(&now, &fields);
  *ptf = {(USHORT)fields.Year,   (USHORT)fields.Month,  (USHORT)fields.Day,          (USHORT)fields.Hour,
          (USHORT)fields.Minute, (USHORT)fields.Second, (USHORT)fields.Milliseconds, (USHORT)fields.Weekday};
}
