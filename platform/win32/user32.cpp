// user32 of the emulated system. Windows and hooks are plain records in tables of reused slots: a
// handle carries its slot's reuse count beside the slot, as an NT HWND carries a uniqueness part in
// its high bits, so a destroyed window's handle names nothing, also once its slot holds another
// window, and a program that makes windows and ends processes for ever keeps the tables at the size
// of what is alive at once.
//
// A message sent to a window is seen by the hooks of the window's own thread, whichever thread
// made the change (moved, sized or destroyed it, or sent the message): on Windows that thread
// runs them when it takes the message, and the sender waits. Here no thread takes messages (there
// is no queue and no GetMessage: a window's thread may never come back to user32, and the sender
// would wait for ever), so the sender runs the window's thread's chain itself, holding that
// thread's turn, which is what it waits on: the chain runs once at a time and returns before the
// sender's call does. What differs is the thread a hook runs on: its GetCurrentThreadId and its
// thread-local storage are the sender's. A hook procedure that needs to know whose chain it runs
// in asks the message's window (GetWindowThreadProcessId), which is as right on Windows; and one
// that touches only its running thread's own state (the client driver's hook follows at once only
// a context current in the running thread, and marks the others' drawables for their next
// primitive) never reaches into the window's thread, which may be running meanwhile.
#include "win32/win32.h"
#include "win32/gdi_slots.h"
#include "win32/process_internal.h"
#include "win32/window_internal.h"

#include <list>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>

namespace {

struct WindowProp {
  std::string name;
  HANDLE data;
};

struct Window {
  bool alive;
  HWND parent;
  DWORD thread;
  DWORD process;      // the creator's: only it destroys the window, and the window goes at its end
  DWORD style;
  int x, y;           // relative to the parent's client area (the screen for top-level windows)
  int width, height;  // the client area is the whole window
  int pixelFormat;
  long long z;        // among siblings, higher is nearer the viewer
  std::vector<WindowProp> props;
};

// A thread's hook runs in the process that set it: one thread here plays several processes, and
// a hook procedure lies in that process's own instance of its module, which goes at its end.
// Slots are reused, so a hook's place in its chain is when it was set, not its slot.
struct Hook {
  bool alive;
  DWORD thread;
  HOOKPROC proc;
  DWORD process;
  unsigned long long set;   // its place in the order of setting: a later hook runs first
};

// Every process names every window (the creator alone destroys it) and every hook, so the slots
// are public: the owner is the record's.
std::recursive_mutex gLock;
std::vector<Window> gWindows;
KvGdiSlots gWindowSlots = {{0x30000000, 0x04000000}, {}, {}, {}, {}};
std::vector<Hook> gHooks;
KvGdiSlots gHookSlots = {{0x34000000, 0x04000000}, {}, {}, {}, {}};
unsigned long long gHooksSet = 0;
int gScreenWidth = 1024;
int gScreenHeight = 768;
long long gNextZ = 0;
KvWindowObserver gObserver;

Window *FindWindowLocked(HWND hwnd) {
  Window *w = KvGdiSlotObject(&gWindowSlots, &gWindows, (HGDIOBJ)hwnd);
  return w && w->alive ? w : nullptr;
}

HWND HandleOf(size_t index) { return (HWND)KvGdiSlotHandle(&gWindowSlots, index); }

// Screen position of the window's client origin.
void OriginLocked(const Window *w, int *x, int *y) {
  int ox = 0, oy = 0;
  for (const Window *p = w; p; p = FindWindowLocked(p->parent)) {
    ox += p->x;
    oy += p->y;
  }
  *x = ox;
  *y = oy;
}

// Whether the hook is one of the chain of thread in process.
bool InChain(const Hook &hook, DWORD thread, DWORD process) {
  return hook.alive && hook.thread == thread && hook.process == process;
}

// The newest hook of the chain of thread in process set before `before`, or null.
const Hook *NextInChainLocked(DWORD thread, DWORD process, unsigned long long before) {
  const Hook *next = nullptr;
  for (const Hook &hook : gHooks) {
    if (InChain(hook, thread, process) && hook.set < before && (!next || hook.set > next->set))
      next = &hook;
  }
  return next;
}

// What a sender waits on: the window's thread, which takes one sent message at a time. A sender
// holds its turn while the chain runs, so the hooks of one thread never run twice at once, as
// they do not on Windows. Kept while a sender holds or waits for it.
struct Receiver {
  DWORD thread;
  int senders;
  std::recursive_mutex turn;
};
std::mutex gReceiversLock;     // after the receivers' turns; nothing is taken under it
std::list<Receiver> gReceivers;

Receiver *TakeTurnOf(DWORD thread) {
  Receiver *r = nullptr;
  {
    std::lock_guard<std::mutex> g(gReceiversLock);
    for (Receiver &each : gReceivers)
      if (each.thread == thread)
        r = &each;
    if (!r) {
      gReceivers.emplace_back();
      r = &gReceivers.back();
      r->thread = thread;
    }
    r->senders++;
  }
  r->turn.lock();
  return r;
}

void GiveTurnBack(Receiver *r) {
  r->turn.unlock();
  std::lock_guard<std::mutex> g(gReceiversLock);
  if (--r->senders == 0) {
    for (auto it = gReceivers.begin(); it != gReceivers.end(); ++it) {
      if (&*it == r) {
        gReceivers.erase(it);
        break;
      }
    }
  }
}

thread_local KvCallGate tSendGate __attribute__((tls_model("initial-exec")));
thread_local bool tSendGateKnown __attribute__((tls_model("initial-exec")));

// Runs the WH_CALLWNDPROC chain of the window's own thread, newest hook first, as a message sent
// to the window is seen, whichever thread sent it (see the file's head). A window of another
// process is heard in that process: the thread acts for it meanwhile, through a gate its end
// waits on; a process whose end began hears nothing more.
void CallWndProcHooks(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread, process;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    const Window *w = FindWindowLocked(hwnd);
    if (!w)
      return;
    thread = w->thread;
    process = w->process;
  }
  KvProcess *previous = nullptr;
  const bool moved = process != KvCurrentProcessIdUnlocked();
  if (moved && !KvEnterProcessOf(process, &previous))
    return;
  uint32_t outer = 0;
  if (moved && !tSendGateKnown)
    tSendGateKnown = KvRegisterCallGate(&tSendGate) != FALSE;
  if (!moved || (tSendGateKnown && KvEnterCall(&tSendGate, &outer))) {
    Receiver *receiver = TakeTurnOf(thread);
    HOOKPROC first = nullptr;
    {
      std::lock_guard<std::recursive_mutex> g(gLock);
      if (const Hook *newest = NextInChainLocked(thread, process, ~0ull))
        first = newest->proc;
    }
    if (first) {
      CWPSTRUCT cwp = {lParam, wParam, message, hwnd};
      first(HC_ACTION, 0, (LPARAM)&cwp);
    }
    GiveTurnBack(receiver);
  }
  if (moved) {
    if (tSendGateKnown)
      KvLeaveCall(&tSendGate, outer);
    KvReturnToProcess(previous);
  }
}

// The window's client rectangle on the screen.
RECT ScreenRectLocked(const Window *w) {
  int x, y;
  OriginLocked(w, &x, &y);
  return RECT{x, y, x + w->width, y + w->height};
}

RECT Intersect(const RECT &a, const RECT &b) {
  RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
            a.bottom < b.bottom ? a.bottom : b.bottom};
  return r;
}

bool Empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }

// The parts of each rectangle outside `cut`: the band above it, the pieces left and right of it,
// the band below it.
void Subtract(std::vector<RECT> *region, const RECT &cut) {
  std::vector<RECT> out;
  for (const RECT &r : *region) {
    RECT middle = Intersect(r, cut);
    if (Empty(middle)) {
      out.push_back(r);
      continue;
    }
    const RECT pieces[4] = {{r.left, r.top, r.right, middle.top},
                            {r.left, middle.top, middle.left, middle.bottom},
                            {middle.right, middle.top, r.right, middle.bottom},
                            {r.left, middle.bottom, r.right, r.bottom}};
    for (const RECT &piece : pieces) {
      if (!Empty(piece)) {
        out.push_back(piece);
      }
    }
  }
  region->swap(out);
}

void Clip(std::vector<RECT> *region, const RECT &to) {
  std::vector<RECT> out;
  for (const RECT &r : *region) {
    RECT kept = Intersect(r, to);
    if (!Empty(kept)) {
      out.push_back(kept);
    }
  }
  region->swap(out);
}

std::vector<RECT> VisibleLocked(HWND hwnd) {
  const Window *w = FindWindowLocked(hwnd);
  std::vector<RECT> region;
  RECT client = ScreenRectLocked(w);
  if (!Empty(client)) {
    region.push_back(client);
  }
  Clip(&region, RECT{0, 0, gScreenWidth, gScreenHeight});
  for (HWND node = hwnd; node;) {
    const Window *n = FindWindowLocked(node);
    if (const Window *parent = FindWindowLocked(n->parent)) {
      Clip(&region, ScreenRectLocked(parent));
    }
    for (size_t i = 0; i < gWindows.size(); i++) {
      const Window &s = gWindows[i];
      if (s.alive && s.parent == n->parent && HandleOf(i) != node && s.z > n->z) {
        Subtract(&region, ScreenRectLocked(&s));
      }
    }
    node = n->parent;
  }
  for (const Window &c : gWindows) {
    if (c.alive && c.parent == hwnd) {
      Subtract(&region, ScreenRectLocked(&c));
    }
  }
  return region;
}

// Tells the observer about the destroyed windows, then every live window's region.
void ReportWindows(const std::vector<HWND> &destroyed) {
  struct Report {
    HWND hwnd;
    RECT client;
    std::vector<RECT> rects;
  };
  std::vector<Report> reports;
  KvWindowObserver observer;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    observer = gObserver;
    if (!observer) {
      return;
    }
    for (size_t i = 0; i < gWindows.size(); i++) {
      if (gWindows[i].alive) {
        reports.push_back({HandleOf(i), ScreenRectLocked(&gWindows[i]), VisibleLocked(HandleOf(i))});
      }
    }
  }
  for (HWND hwnd : destroyed) {
    RECT none = {0, 0, 0, 0};
    observer(hwnd, &none, nullptr, 0, TRUE);
  }
  for (const Report &r : reports) {
    observer(r.hwnd, &r.client, r.rects.data(), (int)r.rects.size(), FALSE);
  }
}

// Restacks a window among its siblings: on top, at the bottom, or just below another.
void RestackLocked(HWND hwnd, HWND insertAfter) {
  Window *w = FindWindowLocked(hwnd);
  if (insertAfter == HWND_TOP) {
    w->z = ++gNextZ;
    return;
  }
  std::vector<Window *> order;   // the siblings, top first, without the window
  for (Window &s : gWindows) {
    if (s.alive && s.parent == w->parent && &s != w) {
      order.push_back(&s);
    }
  }
  for (size_t i = 1; i < order.size(); i++) {
    for (size_t j = i; j > 0 && order[j]->z > order[j - 1]->z; j--) {
      std::swap(order[j], order[j - 1]);
    }
  }
  size_t at = order.size();
  Window *after = FindWindowLocked(insertAfter);
  for (size_t i = 0; after && i < order.size(); i++) {
    if (order[i] == after) {
      at = i + 1;
    }
  }
  order.insert(order.begin() + (ptrdiff_t)at, w);
  long long z = (long long)order.size();
  for (Window *s : order) {
    s->z = z--;
  }
}

}  // namespace

int KvUserVisibleRegion(HWND hwnd, RECT *client, RECT *rects, int capacity) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w) {
    return -1;
  }
  if (client) {
    *client = ScreenRectLocked(w);
  }
  std::vector<RECT> region = VisibleLocked(hwnd);
  for (int i = 0; rects && i < capacity && i < (int)region.size(); i++) {
    rects[i] = region[(size_t)i];
  }
  return (int)region.size();
}

void KvUserSetWindowObserver(KvWindowObserver observer) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gObserver = observer;
}

DWORD KvUserSlots(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return (DWORD)(gWindows.size() + gHooks.size());
}

BOOL KvUserIsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return FindWindowLocked(hwnd) != nullptr;
}

int KvUserGetPixelFormat(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  return w ? w->pixelFormat : 0;
}

BOOL KvUserSetPixelFormat(HWND hwnd, int format) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || (w->pixelFormat != 0 && w->pixelFormat != format))
    return FALSE;
  w->pixelFormat = format;
  return TRUE;
}

void KvUserSetScreenSize(int width, int height) {
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    gScreenWidth = width;
    gScreenHeight = height;
  }
  ReportWindows({});
}

static HWND CreateLocked(HWND parent, DWORD process, DWORD style, int x, int y, int width, int height);

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND created;
  DWORD process = GetCurrentProcessId();   // before user32's lock: the process lock comes first
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (parent && !FindWindowLocked(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    created = CreateLocked(parent, process, style, x, y, width, height);
  }
  if (!created)
    return nullptr;   // every slot holds a window: ERROR_NOT_ENOUGH_MEMORY
  ReportWindows({});
  return created;
}

static HWND CreateLocked(HWND parent, DWORD process, DWORD style, int x, int y, int width, int height) {
  Window w = {};
  w.alive = true;
  w.parent = parent;
  w.thread = GetCurrentThreadId();
  w.process = process;
  w.style = style;
  w.x = x;
  w.y = y;
  w.width = width < 0 ? 0 : width;
  w.height = height < 0 ? 0 : height;
  w.z = ++gNextZ;
  size_t index;
  HWND hwnd = (HWND)KvGdiSlotAdd(&gWindowSlots, &gWindows, std::move(w), &index);
  if (hwnd)
    KvGdiSlotMakePublic(&gWindowSlots, index);
  return hwnd;
}

namespace {

// Destroys the window and its children, whoever made them: a parent's end takes its children.
void DestroyTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (!FindWindowLocked(hwnd))
      return;
    for (size_t i = 0; i < gWindows.size(); i++)
      if (gWindows[i].alive && gWindows[i].parent == hwnd)
        children.push_back(HandleOf(i));
  }
  // The parent hears WM_DESTROY first, then its children, as on the real system.
  CallWndProcHooks(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : children)
    DestroyTree(child);
  // Its DCs name no window from before it is gone: whoever finds it gone finds them so too.
  KvGdiForgetWindow(hwnd);
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    Window *w = FindWindowLocked(hwnd);
    if (w) {
      w->alive = false;
      std::vector<WindowProp>().swap(w->props);
      KvGdiSlotGive(&gWindowSlots, (size_t)(w - gWindows.data()));
    }
  }
  ReportWindows({hwnd});
}

}  // namespace

// Only the creating process destroys a window (NT refuses another thread's window; here every
// process is played on one thread, so the process is the wall).
BOOL WINAPI DestroyWindow(HWND hwnd) {
  DWORD self = GetCurrentProcessId();
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    Window *w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->process != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  DestroyTree(hwnd);
  return TRUE;
}

void KvUserEndProcess(DWORD process) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    for (size_t i = 0; i < gWindows.size(); i++)
      if (gWindows[i].alive && gWindows[i].process == process)
        owned.push_back(HandleOf(i));
  }
  for (HWND hwnd : owned)
    DestroyTree(hwnd);   // one already gone with its parent is passed over
}

BOOL WINAPI IsWindow(HWND hwnd) { return KvUserIsWindow(hwnd); }

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos = {};
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    Window *w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!(flags & SWP_NOMOVE)) {
      w->x = x;
      w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      w->width = cx < 0 ? 0 : cx;
      w->height = cy < 0 ? 0 : cy;
    }
    if (!(flags & SWP_NOZORDER)) {
      RestackLocked(hwnd, insertAfter);
    }
    pos = {hwnd, insertAfter, w->x, w->y, w->width, w->height, flags};
  }
  ReportWindows({});
  CallWndProcHooks(hwnd, WM_WINDOWPOSCHANGED, 0, (LPARAM)&pos);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = {0, 0, w->width, w->height};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int x, y;
  OriginLocked(w, &x, &y);
  *rect = {x, y, x + w->width, y + w->height};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || !point)
    return FALSE;
  int x, y;
  OriginLocked(w, &x, &y);
  point->x += x;
  point->y += y;
  return TRUE;
}

HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  return w ? w->parent : nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w)
    return 0;
  if (processId)
    *processId = w->process;
  return w->thread;
}

int WINAPI GetSystemMetrics(int index) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  switch (index) {
    case SM_CXSCREEN: return gScreenWidth;
    case SM_CYSCREEN: return gScreenHeight;
    default: return 0;
  }
}

// GetDC(NULL) is the screen's device context: a window DC without a window.
HDC WINAPI GetDC(HWND hwnd) {
  if (hwnd && !KvUserIsWindow(hwnd))
    return nullptr;
  return KvGdiCreateWindowDC(hwnd);
}

// A DC that is not the caller's (another process's, or none) fails with GetObjectType's
// ERROR_INVALID_HANDLE.
int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
  if (GetObjectType((HGDIOBJ)hdc) == 0)
    return 0;
  return KvGdiDeleteWindowDC(hwnd, hdc) ? 1 : 0;
}

HWND WINAPI WindowFromDC(HDC hdc) { return GetObjectType((HGDIOBJ)hdc) == 0 ? nullptr : KvGdiWindowOfDC(hdc); }

BOOL WINAPI SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || !name)
    return FALSE;
  for (WindowProp &p : w->props) {
    if (p.name == name) {
      p.data = data;
      return TRUE;
    }
  }
  w->props.push_back({name, data});
  return TRUE;
}

HANDLE WINAPI GetPropA(HWND hwnd, LPCSTR name) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || !name)
    return nullptr;
  for (WindowProp &p : w->props)
    if (p.name == name)
      return p.data;
  return nullptr;
}

HANDLE WINAPI RemovePropA(HWND hwnd, LPCSTR name) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Window *w = FindWindowLocked(hwnd);
  if (!w || !name)
    return nullptr;
  for (size_t i = 0; i < w->props.size(); i++) {
    if (w->props[i].name == name) {
      HANDLE data = w->props[i].data;
      w->props.erase(w->props.begin() + i);
      return data;
    }
  }
  return nullptr;
}

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
  // Only thread-local WH_CALLWNDPROC hooks exist here: global hooks need another process.
  if (idHook != WH_CALLWNDPROC || !proc || threadId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD process = KvCurrentProcessIdUnlocked();
  std::lock_guard<std::recursive_mutex> g(gLock);
  size_t index;
  HHOOK hook = (HHOOK)KvGdiSlotAdd(&gHookSlots, &gHooks, Hook{true, threadId, proc, process, ++gHooksSet}, &index);
  if (hook)
    KvGdiSlotMakePublic(&gHookSlots, index);
  return hook;
}

namespace {

void UnhookLocked(size_t index) {
  gHooks[index].alive = false;
  KvGdiSlotGive(&gHookSlots, index);
}

}  // namespace

// A hook is its setter's process's, as NT's user32 keeps an owner on it: another process names it
// (the slots are public) but neither removes it nor passes calls down its chain.
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  DWORD self = KvCurrentProcessIdUnlocked();
  std::lock_guard<std::recursive_mutex> g(gLock);
  size_t index;
  if (!KvGdiSlotFind(&gHookSlots, (HGDIOBJ)hook, &index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (gHooks[index].process != self) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  UnhookLocked(index);
  return TRUE;
}

// A hook that unhooked itself while it runs still passes the call down its chain: its record stays
// in its slot until the slot is taken again, which its handle then no longer names.
LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  HOOKPROC next = nullptr;
  DWORD process = KvCurrentProcessIdUnlocked();
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    size_t index;
    if (!KvGdiSlotFindEvenFree(&gHookSlots, (HGDIOBJ)hook, &index))
      return 0;
    const Hook &self = gHooks[index];
    if (self.process != process) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    if (const Hook *n = NextInChainLocked(self.thread, self.process, self.set))
      next = n->proc;
  }
  return next ? next(code, wParam, lParam) : 0;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!KvUserIsWindow(hwnd))
    return 0;
  CallWndProcHooks(hwnd, message, wParam, lParam);
  return 0;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect)
    return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT *rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL WINAPI IntersectRect(LPRECT dst, const RECT *a, const RECT *b) {
  if (!dst || !a || !b)
    return FALSE;
  RECT r = {a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
            a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
  if (IsRectEmpty(&r)) {
    *dst = {0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

void KvUserEndProcessHooks(DWORD process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (size_t i = 0; i < gHooks.size(); i++) {
    if (gHooks[i].alive && gHooks[i].process == process)
      UnhookLocked(i);
  }
}
