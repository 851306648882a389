// user32 and gdi32 of the emulated system: window geometry, DCs, hooks and the pixel formats.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/process.h"
#include "win32/win32.h"

TEST(User32, ChildGeometryAndDeviceContexts) {
  HWND top = CreateWindowExA(0, "c", "t", 0, 100, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "c", "c", WS_CHILD, 10, 20, 30, 40, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && child);
  RECT client;
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client.right, 30);
  EXPECT_EQ(client.bottom, 40);
  POINT p = {1, 2};
  ASSERT_TRUE(ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 111);
  EXPECT_EQ(p.y, 72);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetParent(top), nullptr);

  HDC a = GetDC(child), b = GetDC(child);
  EXPECT_NE(a, b);
  EXPECT_EQ(WindowFromDC(a), child);
  EXPECT_EQ(GetObjectType(a), (DWORD)OBJ_DC);
  HDC mem = CreateCompatibleDC(a);
  EXPECT_EQ(GetObjectType(mem), (DWORD)OBJ_MEMDC);
  EXPECT_EQ(WindowFromDC(mem), nullptr);
  EXPECT_EQ(GetObjectType(GetCurrentObject(mem, OBJ_BITMAP)), (DWORD)OBJ_BITMAP);
  EXPECT_EQ(ReleaseDC(child, a), 1);
  EXPECT_EQ(WindowFromDC(a), nullptr);
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_EQ(ReleaseDC(top, b), 0);  // not that window's DC
  EXPECT_EQ(ReleaseDC(child, b), 1);

  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsWindow(child));
}

TEST(User32, IntersectRect) {
  struct Case {
    RECT a, b, out;
    BOOL overlap;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, TRUE},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, FALSE},
      {{-5, -5, 5, 5}, {0, 0, 640, 480}, {0, 0, 5, 5}, TRUE},
  };
  for (const Case &c : cases) {
    RECT r = {1, 1, 1, 1};
    EXPECT_EQ(IntersectRect(&r, &c.a, &c.b), c.overlap);
    EXPECT_EQ(memcmp(&r, &c.out, sizeof r), 0);
  }
}

static std::vector<int> hookOrder;
static HHOOK firstHook, secondHook;
static UINT lastMessage;
static WINDOWPOS lastPos;

static LRESULT CALLBACK FirstHook(int code, WPARAM w, LPARAM l) {
  hookOrder.push_back(1);
  return CallNextHookEx(firstHook, code, w, l);
}
static LRESULT CALLBACK SecondHook(int code, WPARAM w, LPARAM l) {
  hookOrder.push_back(2);
  const CWPSTRUCT *cwp = (const CWPSTRUCT *)l;
  lastMessage = cwp->message;
  if (cwp->message == WM_WINDOWPOSCHANGED)
    lastPos = *(const WINDOWPOS *)cwp->lParam;
  return CallNextHookEx(secondHook, code, w, l);
}

TEST(User32, ThreadHooksSeeMovesAndDestruction) {
  hookOrder.clear();   // a repeated run starts afresh
  HWND hwnd = CreateWindowExA(0, "c", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  firstHook = SetWindowsHookExA(WH_CALLWNDPROC, FirstHook, nullptr, GetCurrentThreadId());
  secondHook = SetWindowsHookExA(WH_CALLWNDPROC, SecondHook, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(firstHook && secondHook);
  EXPECT_EQ(SetWindowsHookExA(WH_CALLWNDPROC, FirstHook, nullptr, 0), nullptr);  // no global hooks

  ASSERT_TRUE(MoveWindow(hwnd, 7, 8, 20, 30, TRUE));
  EXPECT_EQ(hookOrder, (std::vector<int>{2, 1}));  // the newest hook first
  EXPECT_EQ(lastMessage, WM_WINDOWPOSCHANGED);
  EXPECT_EQ(lastPos.x, 7);
  EXPECT_EQ(lastPos.cy, 30);

  ASSERT_TRUE(UnhookWindowsHookEx(secondHook));
  hookOrder.clear();
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(hookOrder, (std::vector<int>{1}));
  EXPECT_TRUE(UnhookWindowsHookEx(firstHook));
  EXPECT_FALSE(UnhookWindowsHookEx(firstHook));
}

// What the hooks of a window's thread saw of one change: each call's hook (2 the newer, 1 the
// older), message and the process it ran for; and how often the changing thread's own hook ran.
static struct {
  std::vector<int> order;
  std::vector<UINT> messages;
  std::vector<DWORD> processes;
  int senderCalls;
} owned;
static HHOOK olderOwnHook, newerOwnHook, senderHook;

static LRESULT CALLBACK OlderOwnHook(int code, WPARAM w, LPARAM l) {
  owned.order.push_back(1);
  owned.messages.push_back(((const CWPSTRUCT *)l)->message);
  owned.processes.push_back(GetCurrentProcessId());
  return CallNextHookEx(olderOwnHook, code, w, l);
}
static LRESULT CALLBACK NewerOwnHook(int code, WPARAM w, LPARAM l) {
  owned.order.push_back(2);
  owned.messages.push_back(((const CWPSTRUCT *)l)->message);
  owned.processes.push_back(GetCurrentProcessId());
  return CallNextHookEx(newerOwnHook, code, w, l);
}
static LRESULT CALLBACK SenderHook(int code, WPARAM w, LPARAM l) {
  owned.senderCalls++;
  return CallNextHookEx(senderHook, code, w, l);
}

// As on Windows, a message sent to a window (a move, a resize, a restack, its end, or one sent
// outright) is seen by the hooks of the window's own thread, whichever thread sends it: newest
// first, the chain passed down whole, once, and in the window's process; the sending thread's
// own hooks see nothing of it, and it acts for its own process again after the call. A window's
// thread here never takes messages, and it waits meanwhile.
TEST(User32, AWindowsOwnThreadsHooksSeeWhatAnotherThreadDoesToIt_Threads) {
  const struct {
    const char *name;
    UINT message;
    BOOL (*change)(HWND);
  } changes[] = {
      {"MoveWindow", WM_WINDOWPOSCHANGED, [](HWND h) { return MoveWindow(h, 5, 6, 20, 30, FALSE); }},
      {"SetWindowPos", WM_WINDOWPOSCHANGED,
       [](HWND h) { return SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
      {"SendMessageA", WM_SIZE, [](HWND h) { return (BOOL)(SendMessageA(h, WM_SIZE, 0, 0) == 0); }},
      {"DestroyWindow", WM_DESTROY, [](HWND h) { return DestroyWindow(h); }},
  };
  KvProcess *a = KvCreateProcess(0xA31), *b = KvCreateProcess(0xB31);
  for (bool fromAnotherProcess : {false, true}) {
    for (const auto &c : changes) {
      SCOPED_TRACE(std::string(c.name) + (fromAnotherProcess ? ", from another process" : ", from its process"));
      HWND hwnd = nullptr;
      std::atomic<int> step{0};
      std::thread owner([&] {
        KvSetCurrentProcess(a);
        olderOwnHook = SetWindowsHookExA(WH_CALLWNDPROC, OlderOwnHook, nullptr, GetCurrentThreadId());
        newerOwnHook = SetWindowsHookExA(WH_CALLWNDPROC, NewerOwnHook, nullptr, GetCurrentThreadId());
        hwnd = CreateWindowExA(0, "c", "owned", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        step = 1;
        while (step != 2)
          std::this_thread::yield();
        UnhookWindowsHookEx(newerOwnHook);
        UnhookWindowsHookEx(olderOwnHook);
        DestroyWindow(hwnd);
        KvSetCurrentProcess(nullptr);
      });
      while (step != 1)
        std::this_thread::yield();
      KvProcess *sender = fromAnotherProcess ? b : a;
      KvProcess *previous = KvSetCurrentProcess(sender);
      senderHook = SetWindowsHookExA(WH_CALLWNDPROC, SenderHook, nullptr, GetCurrentThreadId());
      owned = {};
      const BOOL done = c.change(hwnd);
      const DWORD after = GetCurrentProcessId();
      UnhookWindowsHookEx(senderHook);
      KvSetCurrentProcess(previous);
      step = 2;
      owner.join();

      EXPECT_EQ(after, KvProcessId(sender)) << "the sender does not act for its own process after the call";
      EXPECT_EQ(owned.senderCalls, 0) << "the sending thread's own hook saw it";
      if (fromAnotherProcess && c.message == WM_DESTROY) {
        EXPECT_FALSE(done) << "another process destroyed the window";
        EXPECT_TRUE(owned.order.empty()) << "a refused destruction was heard";
        continue;
      }
      EXPECT_TRUE(done);
      EXPECT_EQ(owned.order, (std::vector<int>{2, 1}));
      EXPECT_EQ(owned.messages, (std::vector<UINT>{c.message, c.message}));
      EXPECT_EQ(owned.processes, (std::vector<DWORD>{KvProcessId(a), KvProcessId(a)}));
    }
  }
  KvDeleteProcess(b);
  KvDeleteProcess(a);
}

static LRESULT CALLBACK PassOn(int code, WPARAM w, LPARAM l) { return CallNextHookEx(nullptr, code, w, l); }

// One made and dropped, then the next made, which takes the freed slot (the table's count as it
// was): `stale` is the dropped handle, `next` the live one. The slot tables of user32 and gdi32 alike.
template <typename Handle, typename Case>
void RemakeInTheFreedSlot(const Case &c, DWORD (*slots)(void), Handle *stale, Handle *next, DWORD *before) {
  *stale = c.make();
  ASSERT_NE(*stale, nullptr);
  *before = slots();
  ASSERT_TRUE(c.drop(*stale));
  *next = c.make();
  ASSERT_NE(*next, nullptr);
  EXPECT_EQ(slots(), *before) << "the slot was taken again";
  EXPECT_NE(*next, *stale);
}

// A thousand more made and dropped one after another leave the table at its size.
template <typename Handle, typename Case>
void MakeAndDropAThousand(const Case &c, DWORD (*slots)(void), DWORD before) {
  for (int i = 0; i < 1000; i++) {
    Handle handle = c.make();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(c.drop(handle));
  }
  EXPECT_EQ(slots(), before) << "1000 more made and dropped";
}

// As NT's window manager does, a destroyed window's or removed hook's slot goes to the next one,
// whose handle differs in the slot's reuse count: the old handle names nothing, with the usual
// error, and the tables stay at their size however many are made and ended one after another.
TEST(User32, DestroyedWindowsAndHooksGiveTheirSlotsToTheNextAndTheirHandlesNameNothing) {
  const struct {
    const char *what;
    HANDLE (*make)();
    BOOL (*drop)(HANDLE handle);
    DWORD refusal;   // the error of a drop of a stale handle
    BOOL (*use)(HANDLE handle);
  } cases[] = {
      {"a window", [] { return (HANDLE)CreateWindowExA(0, "c", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); },
       [](HANDLE handle) { return DestroyWindow((HWND)handle); }, (DWORD)ERROR_INVALID_WINDOW_HANDLE,
       [](HANDLE handle) {
         RECT r;
         return GetClientRect((HWND)handle, &r);
       }},
      {"a hook", [] { return (HANDLE)SetWindowsHookExA(WH_CALLWNDPROC, PassOn, nullptr, GetCurrentThreadId()); },
       [](HANDLE handle) { return UnhookWindowsHookEx((HHOOK)handle); }, (DWORD)ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE stale = nullptr, next = nullptr;
    DWORD before = 0;
    ASSERT_NO_FATAL_FAILURE(RemakeInTheFreedSlot(c, KvUserSlots, &stale, &next, &before));
    SetLastError(0);
    EXPECT_FALSE(c.drop(stale));
    EXPECT_EQ(GetLastError(), c.refusal);
    if (c.use) {
      SetLastError(0);
      EXPECT_FALSE(c.use(stale));
      EXPECT_EQ(GetLastError(), c.refusal);
      EXPECT_TRUE(c.use(next));
    }
    EXPECT_TRUE(c.drop(next)) << "the refused drop took the slot's new holder";
    ASSERT_NO_FATAL_FAILURE(MakeAndDropAThousand<HANDLE>(c, KvUserSlots, before));
  }
}

TEST(Gdi32, TheDisplaysTwoPixelFormats) {
  HWND hwnd = CreateWindowExA(0, "c", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(hwnd);
  EXPECT_EQ(DescribePixelFormat(hdc, 0, 0, nullptr), 2);
  PIXELFORMATDESCRIPTOR pfd;
  for (int format : {1, 2}) {
    ASSERT_EQ(DescribePixelFormat(hdc, format, sizeof pfd, &pfd), 2);
    EXPECT_EQ(pfd.dwFlags, format == 1 ? 0x34u : 0x425u);
    EXPECT_EQ(pfd.cColorBits, 16);
    EXPECT_EQ(pfd.cRedShift, 10);
    EXPECT_EQ(pfd.cGreenShift, 5);
    EXPECT_EQ(pfd.cAccumBits, 64);
    EXPECT_EQ(pfd.cAccumAlphaBits, 16);
    EXPECT_EQ(pfd.cDepthBits, 16);
    EXPECT_EQ(pfd.cStencilBits, 8);
  }
  EXPECT_EQ(DescribePixelFormat(hdc, 3, sizeof pfd, &pfd), 0);

  PIXELFORMATDESCRIPTOR want = {};
  want.nSize = sizeof want;
  want.dwFlags = PFD_DOUBLEBUFFER | PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW;
  EXPECT_EQ(ChoosePixelFormat(hdc, &want), 2);
  want.dwFlags = PFD_SUPPORT_OPENGL;
  EXPECT_EQ(ChoosePixelFormat(hdc, &want), 1);

  EXPECT_EQ(GetPixelFormat(hdc), 0);
  EXPECT_FALSE(SetPixelFormat(hdc, 3, nullptr));
  EXPECT_TRUE(SetPixelFormat(hdc, 2, nullptr));
  HDC other = GetDC(hwnd);
  EXPECT_EQ(GetPixelFormat(other), 2);  // the format belongs to the window
  EXPECT_FALSE(SetPixelFormat(other, 1, nullptr));
  EXPECT_EQ(ExtEscape(hdc, 0x1102, 0, nullptr, 0, nullptr), 0);  // no display driver: not supported
  ReleaseDC(hwnd, other);
  ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
}

TEST(Gdi32, DibSections) {
  HDC mem = CreateCompatibleDC(nullptr);
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info = {};
  info.header = {sizeof(BITMAPINFOHEADER), 10, -3, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
  info.masks[0] = 0xF800;
  info.masks[1] = 0x07E0;
  info.masks[2] = 0x001F;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(mem, (const BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  HGDIOBJ stock = SelectObject(mem, bitmap);
  EXPECT_EQ(GetCurrentObject(mem, OBJ_BITMAP), (HGDIOBJ)bitmap);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), (int)sizeof ds);
  EXPECT_EQ(ds.dsBm.bmWidth, 10);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 20);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biHeight, -3);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  EXPECT_FALSE(DeleteObject(bitmap));  // still selected
  SelectObject(mem, stock);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(GetObjectType(bitmap), 0u);

  info.header.biBitCount = 12;
  EXPECT_EQ(CreateDIBSection(mem, (const BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  DeleteDC(mem);
}

// A deleted DC's, bitmap's, region's or brush's slot goes to the next object: a program that gets
// and releases the screen's DC at every frame, or makes and deletes a region at every clip change,
// keeps the tables at their size. The new object's handle differs from the old one, which names
// nothing any more: it is refused, and the new object lives on.
TEST(Gdi32, ReleasedObjectsGiveTheirSlotsToTheNextAndTheirHandlesNameNothing) {
  HDC warm = GetDC(nullptr);
  ASSERT_EQ(ReleaseDC(nullptr, warm), 1);
  const DWORD slots = KvGdiObjectSlots();
  for (int i = 0; i < 10000; i++) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(ReleaseDC(nullptr, screen), 1);
  }
  EXPECT_EQ(KvGdiObjectSlots(), slots) << "10000 screen DCs got and released";

  static BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  static HDC canvas;  // for the brushes to fill
  canvas = CreateCompatibleDC(nullptr);
  static const RECT pixel = {0, 0, 1, 1};
  ASSERT_NE(canvas, nullptr);
  // use, where given, puts the object to work: its answer for a live object, then for a stale one.
  const struct {
    const char *what;
    HGDIOBJ (*make)();
    BOOL (*drop)(HGDIOBJ object);
    DWORD type;
    int (*use)(HGDIOBJ object);
    int served, refused;
  } cases[] = {
      {"the screen's DC", [] { return (HGDIOBJ)GetDC(nullptr); },
       [](HGDIOBJ object) { return (BOOL)ReleaseDC(nullptr, (HDC)object); }, (DWORD)OBJ_DC},
      {"a memory DC", [] { return (HGDIOBJ)CreateCompatibleDC(nullptr); },
       [](HGDIOBJ object) { return DeleteDC((HDC)object); }, (DWORD)OBJ_MEMDC},
      {"a DIB section",
       [] {
         void *bits = nullptr;
         return (HGDIOBJ)CreateDIBSection(nullptr, (const BITMAPINFO *)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
       },
       [](HGDIOBJ object) { return DeleteObject(object); }, (DWORD)OBJ_BITMAP},
      {"a region", [] { return (HGDIOBJ)CreateRectRgn(0, 0, 4, 4); },
       [](HGDIOBJ object) { return DeleteObject(object); }, (DWORD)OBJ_REGION,
       [](HGDIOBJ object) { return CombineRgn((HRGN)object, (HRGN)object, nullptr, RGN_COPY); }, SIMPLEREGION,
       RGN_ERROR},
      {"a solid brush", [] { return (HGDIOBJ)CreateSolidBrush(0x0000FF); },
       [](HGDIOBJ object) { return DeleteObject(object); }, (DWORD)OBJ_BRUSH,
       [](HGDIOBJ object) { return FillRect(canvas, &pixel, (HBRUSH)object); }, TRUE, FALSE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HGDIOBJ stale = nullptr, next = nullptr;
    DWORD before = 0;
    ASSERT_NO_FATAL_FAILURE(RemakeInTheFreedSlot(c, KvGdiObjectSlots, &stale, &next, &before));
    EXPECT_EQ(GetObjectType(stale), 0u);
    EXPECT_FALSE(c.drop(stale));
    EXPECT_EQ(GetObjectType(next), c.type);
    if (c.use) {
      EXPECT_EQ(c.use(stale), c.refused);
      EXPECT_EQ(c.use(next), c.served);
    }
    EXPECT_TRUE(c.drop(next));
    ASSERT_NO_FATAL_FAILURE(MakeAndDropAThousand<HGDIOBJ>(c, KvGdiObjectSlots, before));
  }
  EXPECT_TRUE(DeleteDC(canvas));
}

// What a copy into a window hands the graphics engine: the part of the source bitmap the request
// covers, in the window's client coordinates; and the copies gdi32 refuses.
static struct {
  int calls;
  HWND hwnd;
  RECT target;
  KvBlitSource source;
  POINT from;
} seen;

static BOOL RecordWindowBlit(HWND hwnd, const RECT *target, const KvBlitSource *source, POINT from) {
  seen = {seen.calls + 1, hwnd, *target, *source, from};
  return TRUE;
}

TEST(Gdi32, CopiesIntoWindowsReachTheEngineCutToTheSource) {
  HWND window = CreateWindowExA(0, "c", "w", WS_VISIBLE, 10, 10, 64, 64, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(window);
  HDC mem = CreateCompatibleDC(hdc);
  HDC other = CreateCompatibleDC(hdc);
  BITMAPINFOHEADER info = {sizeof(BITMAPINFOHEADER), 20, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(mem, (const BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ stock = SelectObject(mem, bitmap);

  EXPECT_TRUE(BitBlt(hdc, 0, 0, 8, 8, mem, 0, 0, SRCCOPY)) << "no display driver: nothing to show";
  KvGdiSetWindowBlitHandler(RecordWindowBlit);
  struct Case {
    const char *name;
    int x, y, w, h, sx, sy;
    DWORD rop;
    HDC to;
    BOOL result;
    DWORD error;
    int calls;         // handler calls the copy makes
    RECT target;       // what the handler is given
    POINT from;
  } cases[] = {
      {"inside the source", 5, 6, 8, 4, 2, 3, SRCCOPY, hdc, TRUE, 0, 1, {5, 6, 13, 10}, {2, 3}},
      {"past the source's right and bottom", 0, 0, 30, 30, 15, 8, SRCCOPY, hdc, TRUE, 0, 1, {0, 0, 5, 2}, {15, 8}},
      {"before the source's left and top", 10, 10, 8, 8, -3, -5, SRCCOPY, hdc, TRUE, 0, 1, {13, 15, 18, 18}, {0, 0}},
      {"entirely outside the source", 0, 0, 8, 8, 20, 0, SRCCOPY, hdc, TRUE, 0, 0, {}, {}},
      {"another raster operation", 0, 0, 8, 8, 0, 0, 0x00EE0086, hdc, FALSE, ERROR_NOT_SUPPORTED, 0, {}, {}},
      {"into a memory DC", 0, 0, 8, 8, 0, 0, SRCCOPY, other, FALSE, ERROR_NOT_SUPPORTED, 0, {}, {}},
      {"into no DC", 0, 0, 8, 8, 0, 0, SRCCOPY, (HDC)0x1234, FALSE, ERROR_INVALID_HANDLE, 0, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seen = {};
    SetLastError(0);
    EXPECT_EQ(BitBlt(c.to, c.x, c.y, c.w, c.h, mem, c.sx, c.sy, c.rop), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    ASSERT_EQ(seen.calls, c.calls);
    if (c.calls) {
      EXPECT_EQ(seen.hwnd, window);
      EXPECT_EQ(memcmp(&seen.target, &c.target, sizeof(RECT)), 0)
          << seen.target.left << "," << seen.target.top << " - " << seen.target.right << "," << seen.target.bottom;
      EXPECT_EQ(seen.from.x, c.from.x);
      EXPECT_EQ(seen.from.y, c.from.y);
      EXPECT_EQ(seen.source.bits, (const BYTE *)bits);
      EXPECT_EQ(seen.source.width, 20);
      EXPECT_EQ(seen.source.height, 10);
      EXPECT_EQ(seen.source.pitch, 80);
      EXPECT_EQ(seen.source.bitsPerPixel, 32);
      EXPECT_FALSE(seen.source.bottomUp);
    }
  }
  KvGdiSetWindowBlitHandler(nullptr);
  SelectObject(mem, stock);
  DeleteObject(bitmap);
  DeleteDC(mem);
  DeleteDC(other);
  ReleaseDC(window, hdc);
  DestroyWindow(window);
}
