// The OpenGL side as an application sees it: opengl32's wgl* functions and gl* forwards, with the
// client driver loaded by file name behind them.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "../exit_teardown.h"
#include "opengl32/front.h"
#include "win32/process.h"
#include "dib16.h"
#include "heap_bytes.h"
#include "window_buffers.h"

namespace {

struct WglWindow {
  HWND hwnd = nullptr;
  HDC hdc = nullptr;
  WglWindow(int width, int height, int format) {
    hwnd = CreateWindowExA(0, "test", "test", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    hdc = GetDC(hwnd);
    if (format)
      SetPixelFormat(hdc, format, nullptr);
  }
  ~WglWindow() {
    ReleaseDC(hwnd, hdc);
    DestroyWindow(hwnd);
  }
};

// Writable bits of a published colour buffer, through GDI as any tool could.
uint16_t *BufferBits(HWND hwnd, const char *prop, LONG *pitch) {
  DIBSECTION ds;
  HGDIOBJ bitmap = GetPropA(hwnd, prop);
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds)
    return nullptr;
  *pitch = ds.dsBm.bmWidthBytes;
  return (uint16_t *)ds.dsBm.bmBits;
}

}  // namespace

TEST(Wgl, CreateMakeCurrentReleaseDelete) {
  WglWindow w(64, 64, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);
  ASSERT_NE(rc, nullptr);
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
  EXPECT_EQ(wglGetCurrentContext(), rc);
  EXPECT_EQ(wglGetCurrentDC(), w.hdc);
  const void *live = KvglCurrentTable();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  ASSERT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  const void *idle = KvglCurrentTable();
  ASSERT_NE(idle, nullptr);
  EXPECT_NE(idle, live);
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);  // the no-context stubs answer 0

  // Current again, then deleted while current: the thread is left without a context.
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
  EXPECT_EQ(KvglCurrentTable(), live);
  EXPECT_TRUE(wglDeleteContext(rc));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(wglDeleteContext(rc));
}

TEST(Wgl, AThreadFromBeforeTheLoadIsAttachedOnItsFirstCall_Threads) {
  std::atomic<int> phase{0};
  const void *threadTable = nullptr;
  FARPROC threadProc = (FARPROC)1;
  DWORD threadError = 0;
  std::thread early([&] {
    while (phase != 1)
      std::this_thread::yield();
    SetLastError(0);
    threadProc = wglGetProcAddress("glLockArraysEXT");
    threadError = GetLastError();
    wglMakeCurrent(nullptr, nullptr);
    threadTable = KvglCurrentTable();
  });

  WglWindow w(32, 32, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);  // loads the driver while the thread exists
  phase = 1;
  early.join();
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(threadProc, nullptr);
  EXPECT_EQ(threadError, 0xE03D3D02u);

  // The thread got the table of the global context: the same no-context table as any idle thread.
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
  ASSERT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_NE(threadTable, nullptr);
  EXPECT_EQ(threadTable, KvglCurrentTable());
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST(Wgl, FailuresCarryTheirCodes_Threads) {
  WglWindow none(32, 32, 0), single(32, 32, KVGL_SINGLE_BUFFERED), twice(32, 32, KVGL_DOUBLE_BUFFERED);

  SetLastError(0);
  EXPECT_EQ(wglCreateContext(none.hdc), nullptr);
  EXPECT_EQ(GetLastError(), 0xE03D3D09u);

  HGLRC rc = wglCreateContext(twice.hdc);
  ASSERT_NE(rc, nullptr);
  SetLastError(0);
  EXPECT_FALSE(wglMakeCurrent(single.hdc, rc));
  EXPECT_EQ(GetLastError(), 0xE03D3D1Au);

  ASSERT_TRUE(wglMakeCurrent(twice.hdc, rc));
  DWORD otherError = 0;
  BOOL otherResult = TRUE;
  std::thread other([&] {
    SetLastError(0);
    otherResult = wglMakeCurrent(twice.hdc, rc);
    otherError = GetLastError();
  });
  other.join();
  EXPECT_FALSE(otherResult);
  EXPECT_EQ(otherError, 0xE03D3D19u);

  HGLRC second = wglCreateContext(twice.hdc);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(wglShareLists(rc, second));
  ASSERT_TRUE(wglDeleteContext(second));
  SetLastError(0);
  EXPECT_FALSE(wglShareLists(second, rc));
  EXPECT_EQ(GetLastError(), 0xE03D3D20u);
  SetLastError(0);
  EXPECT_FALSE(wglShareLists(rc, second));
  EXPECT_EQ(GetLastError(), 0xE03D3D21u);

  EXPECT_TRUE(wglMakeCurrent(twice.hdc, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST(Wgl, ExtensionNamesResolveToTheirThunks) {
  WglWindow w(16, 16, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));

  const char *names[] = {
      "glArrayElementEXT", "glDrawArraysEXT", "glVertexPointerEXT", "glNormalPointerEXT", "glColorPointerEXT",
      "glIndexPointerEXT", "glTexCoordPointerEXT", "glEdgeFlagPointerEXT", "glGetPointervEXT",
      "glLockArraysSGI", "glUnlockArraysSGI", "glCullParameterdvSGI", "glCullParameterfvSGI",
      "glAddSwapHintRectWIN", "glLockArraysEXT", "glUnlockArraysEXT", "glCullParameterdvEXT",
      "glCullParameterfvEXT", "glPointParameterfEXT", "glPointParameterfvEXT", "glMTexCoord2fSGIS",
      "glMultiTexCoordPointerSGIS", "glSelectTextureCoordSetSGIS", "glSelectTextureSGIS",
      "wglSetDeviceGammaRampKelvra", "wglGetDeviceGammaRampKelvra"};
  int resolved = 0;
  for (const char *name : names) {
    EXPECT_NE(wglGetProcAddress(name), nullptr) << name;
    resolved++;
  }
  for (char n : {'1', '2', '3', '4'}) {
    for (const char *t : {"d", "dv", "f", "fv", "i", "iv", "s", "sv"}) {
      std::string name = std::string("glMultiTexCoord") + n + t + "SGIS";
      EXPECT_NE(wglGetProcAddress(name.c_str()), nullptr) << name;
      resolved++;
    }
  }
  EXPECT_EQ(resolved, 58);

  const char *twins[][2] = {{"glLockArraysSGI", "glLockArraysEXT"},
                            {"glUnlockArraysSGI", "glUnlockArraysEXT"},
                            {"glCullParameterdvSGI", "glCullParameterdvEXT"},
                            {"glCullParameterfvSGI", "glCullParameterfvEXT"},
                            {"glMTexCoord2fSGIS", "glMultiTexCoord2fSGIS"}};
  for (auto &twin : twins)
    EXPECT_EQ(wglGetProcAddress(twin[0]), wglGetProcAddress(twin[1])) << twin[0];
  EXPECT_NE(wglGetProcAddress("glLockArraysEXT"), wglGetProcAddress("glUnlockArraysEXT"));
  for (const char *missing : {"glColorTableEXT", "glGetColorTableEXT", "gllockarraysext", "glBegin"})
    EXPECT_EQ(wglGetProcAddress(missing), nullptr) << missing;

  ASSERT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  SetLastError(0);
  EXPECT_EQ(wglGetProcAddress("glLockArraysEXT"), nullptr);
  EXPECT_EQ(GetLastError(), 0xE03D3D02u);
  wglDeleteContext(rc);
}

// An ending process's instance of the client driver detaches and goes with it, as at its
// opengl32's detach: its contexts, even one still current on the thread that played it, and their
// drawables go through the driver's own destroy path (the drawable's buffers leave the window).
// The program's own instance and context stay.
TEST(Wgl, AnEndedProcessDriverGoesWithItsContexts) {
  WglWindow w(32, 32, KVGL_DOUBLE_BUFFERED);
  HGLRC mine = wglCreateContext(w.hdc);   // loads the program's instance of the driver
  ASSERT_NE(mine, nullptr);
  HMODULE icd = GetModuleHandleA("Vnxoglnt.dll");
  ASSERT_NE(icd, nullptr);

  KvProcess *a = KvCreateProcess(0x61A);
  KvProcess *previous = KvSetCurrentProcess(a);
  HWND aWindow = CreateWindowExA(0, "test", "a", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
  HDC aDC = GetDC(aWindow);
  SetPixelFormat(aDC, KVGL_DOUBLE_BUFFERED, nullptr);
  HGLRC rc = wglCreateContext(aDC);
  EXPECT_NE(rc, nullptr);
  EXPECT_TRUE(wglMakeCurrent(aDC, rc));
  HMODULE aIcd = GetModuleHandleA("Vnxoglnt.dll");
  EXPECT_NE(aIcd, nullptr);
  EXPECT_NE(aIcd, icd) << "A reaches the program's instance";
  EXPECT_NE(GetPropA(aWindow, KVGL_BACK_BITMAP_PROP), nullptr);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);

  EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the thread still names the ended process's context";
  EXPECT_EQ(GetPropA(aWindow, KVGL_BACK_BITMAP_PROP), nullptr) << "A's drawable outlived A";
  a = KvCreateProcess(0x61A);
  KvSetCurrentProcess(a);
  EXPECT_EQ(GetModuleHandleA("Vnxoglnt.dll"), nullptr) << "A's instance outlived A";
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);
  EXPECT_FALSE(IsWindow(aWindow)) << "the ended process's window stays";
  EXPECT_EQ(GetModuleHandleA("Vnxoglnt.dll"), icd);
  ASSERT_TRUE(wglMakeCurrent(w.hdc, mine));
  EXPECT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_TRUE(wglDeleteContext(mine));
}

// Every make-current refused for the context or by the driver leaves the thread with no context
// current, whatever the refusal, which keeps its own code; GL calls then do nothing. A DC that
// names nothing is refused before anything changes: the context stays current.
TEST(Wgl, ARefusedMakeCurrentLeavesNoContextCurrent_Threads) {
  WglWindow w(32, 32, KVGL_DOUBLE_BUFFERED), single(32, 32, KVGL_SINGLE_BUFFERED), busy(32, 32, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc), taken = wglCreateContext(busy.hdc), gone = wglCreateContext(w.hdc);
  HGLRC replaced = wglCreateContext(w.hdc);
  ASSERT_NE(rc, nullptr);
  ASSERT_NE(taken, nullptr);
  ASSERT_TRUE(wglDeleteContext(gone));
  ASSERT_TRUE(wglDeleteContext(replaced));
  // The next context takes the slot the last delete gave back (a handle keeps its slot in its low
  // bits), and differs from the deleted one's handle in the slot's reuse count.
  HGLRC successor = wglCreateContext(w.hdc);
  ASSERT_NE(successor, nullptr);
  ASSERT_NE(successor, replaced);
  ASSERT_EQ((uintptr_t)successor & 0x3FFF, (uintptr_t)replaced & 0x3FFF);
  std::atomic<int> phase{0};
  std::thread holder([&] {
    wglMakeCurrent(busy.hdc, taken);
    phase = 1;
    while (phase != 2)
      std::this_thread::yield();
    wglMakeCurrent(nullptr, nullptr);
  });
  while (phase != 1)
    std::this_thread::yield();

  const struct {
    const char *name;
    HDC hdc;
    HGLRC hglrc;
    DWORD code;
    bool staysCurrent;
  } cases[] = {
      {"its own context moved to a window of another format", single.hdc, rc, 0xE03D3D1Au, false},
      {"a deleted context", w.hdc, gone, ERROR_INVALID_HANDLE, false},
      {"a deleted context whose slot holds another context", w.hdc, replaced, ERROR_INVALID_HANDLE, false},
      {"a context current in another thread", busy.hdc, taken, 0xE03D3D19u, false},
      {"a DC that is no DC", (HDC)(uintptr_t)0x1234, rc, ERROR_INVALID_HANDLE, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
    SetLastError(0);
    EXPECT_FALSE(wglMakeCurrent(c.hdc, c.hglrc));
    EXPECT_EQ(GetLastError(), c.code);
    EXPECT_EQ(wglGetCurrentContext(), c.staysCurrent ? rc : nullptr);
    EXPECT_EQ(wglGetCurrentDC(), c.staysCurrent ? w.hdc : nullptr);
    EXPECT_EQ(glGetString(GL_VENDOR) != nullptr, c.staysCurrent);
    // The context was let go: it can be deleted, and made current again.
    ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
    EXPECT_NE(glGetString(GL_VENDOR), nullptr);
  }
  phase = 2;
  holder.join();
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(taken));
  EXPECT_TRUE(wglDeleteContext(rc));
  EXPECT_TRUE(wglDeleteContext(successor)) << "the refusals took the slot's new context";
}

// Makes objects, giving each back before the next, until one takes the handle `old` had (a slot's
// handle comes back once its reuse count has gone round): that one, else the last one made.
template <typename Handle>
Handle UntilTheHandleComesBack(Handle old, const std::function<Handle()> &make, const std::function<void(Handle)> &give) {
  Handle h = nullptr;
  for (int i = 0; i < 40000 && h != old; i++) {
    if (h)
      give(h);
    h = make();
  }
  return h;
}

// A make-current on a destroyed window's DC: refused as naming no window before anything changes,
// with the context that was current (if any) still current after it.
void ExpectMakeCurrentOnDeadDCRefused(HDC dead, HGLRC rc) {
  HGLRC before = wglGetCurrentContext();
  SetLastError(0);
  EXPECT_FALSE(wglMakeCurrent(dead, rc));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(wglGetCurrentContext(), before);
}

// A context of `format` made current on an 80 x 60 drawable whose handle an earlier one had: the
// drawable's own size, and its own pixels cleared green (`read` gives them, the context current),
// not the earlier drawable's.
void ExpectADrawableOfItsOwn(HDC hdc, int format, const std::function<std::vector<uint16_t>(HGLRC)> &read) {
  ASSERT_TRUE(SetPixelFormat(hdc, format, nullptr));
  HGLRC fresh = wglCreateContext(hdc);
  ASSERT_TRUE(wglMakeCurrent(hdc, fresh));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 80);
  EXPECT_EQ(viewport[3], 60);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const std::vector<uint16_t> pixels = read(fresh);
  EXPECT_EQ(pixels.size(), 80u * 60u);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), (uint16_t)0x03E0), (long)pixels.size());
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(fresh));
}

// The same on an 80 x 60 window, double-buffered: its back buffer.
void ExpectAWindowDrawableOfItsOwn(HWND hwnd, HDC hdc) {
  ExpectADrawableOfItsOwn(hdc, KVGL_DOUBLE_BUFFERED, [&](HGLRC rc) {
    KvglWindow shown = {hwnd, hdc, rc, 80, 60};
    std::vector<uint16_t> pixels(80 * 60);
    EXPECT_TRUE(KvglReadPixels(&shown, KVGL_BACK, pixels.data(), pixels.size()));
    return pixels;
  });
}

// A window destroyed while its context is current: its DC stays a DC of the process's but names
// no window, no pixel format and no drawable, whichever context is current, and a later window
// that gets the same DC handle back gets a drawable of its own.
TEST(Wgl, ADestroyedWindowsDCNamesNothing) {
  struct Row {
    const char *name;
    std::function<void(HWND deadWindow, HDC dead, HGLRC rc)> check;
  };
  const Row rows[] = {
      {"make-current on it, its context current",
       [](HWND, HDC dead, HGLRC rc) { ExpectMakeCurrentOnDeadDCRefused(dead, rc); }},
      {"make-current on it, none current",
       [](HWND, HDC dead, HGLRC rc) {
         ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
         ExpectMakeCurrentOnDeadDCRefused(dead, rc);
       }},
      {"make-current on it, another context current",
       [](HWND, HDC dead, HGLRC rc) {
         WglWindow other(32, 32, KVGL_DOUBLE_BUFFERED);
         HGLRC second = wglCreateContext(other.hdc);
         ASSERT_TRUE(wglMakeCurrent(other.hdc, second));
         ExpectMakeCurrentOnDeadDCRefused(dead, rc);
         EXPECT_TRUE(wglDeleteContext(second));
       }},
      {"swap on it, its context current",
       [](HWND, HDC dead, HGLRC rc) {
         SetLastError(0);
         EXPECT_FALSE(wglSwapBuffers(dead));
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
         EXPECT_EQ(wglGetCurrentContext(), rc);
       }},
      {"its pixel format",
       [](HWND, HDC dead, HGLRC) {
         SetLastError(0);
         EXPECT_EQ(GetPixelFormat(dead), 0);
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PIXEL_FORMAT);
         EXPECT_EQ(WindowFromDC(dead), nullptr);
       }},
      {"its pixel format once released",
       [](HWND deadWindow, HDC dead, HGLRC) {
         ASSERT_EQ(ReleaseDC(deadWindow, dead), 1);
         SetLastError(0);
         EXPECT_EQ(GetPixelFormat(dead), 0);
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PIXEL_FORMAT);
       }},
      {"a new window on its DC handle, once the handle comes back",
       [](HWND deadWindow, HDC dead, HGLRC) {
         ASSERT_EQ(ReleaseDC(deadWindow, dead), 1);
         HWND hwnd = CreateWindowExA(0, "test", "new", 0, 0, 0, 80, 60, nullptr, nullptr, nullptr, nullptr);
         HDC hdc = UntilTheHandleComesBack<HDC>(
             dead, [&] { return GetDC(hwnd); }, [&](HDC h) { ReleaseDC(hwnd, h); });
         ASSERT_EQ(hdc, dead) << "the handle never came back";
         ExpectAWindowDrawableOfItsOwn(hwnd, hdc);
         ReleaseDC(hwnd, hdc);
         DestroyWindow(hwnd);
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    HWND hwnd = CreateWindowExA(0, "test", "dies", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    HDC hdc = GetDC(hwnd);
    ASSERT_TRUE(SetPixelFormat(hdc, KVGL_DOUBLE_BUFFERED, nullptr));
    HGLRC rc = wglCreateContext(hdc);
    ASSERT_TRUE(wglMakeCurrent(hdc, rc));
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(GetObjectType((HGDIOBJ)hdc), (DWORD)OBJ_DC);
    row.check(hwnd, hdc, rc);
    ReleaseDC(hwnd, hdc);  // already given back by the rows that release it
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(rc));
  }
}

// A window that a context drew into and let go of, destroyed by its own thread, which never called
// OpenGL: the driver does not hear of its end (that thread has no message hook, as a thread that
// predates the driver's load gets no DLL_THREAD_ATTACH). Once its handle comes back naming a window
// of another size and pixel format, a context made current there still gets that window's own
// drawable.
TEST(Wgl, AWindowThatEndedUnheardLeavesNothingToTheNextWindowOnItsHandle_Threads) {
  std::atomic<int> step{0};
  HWND unheard = nullptr;
  HDC unheardDc = nullptr;
  std::thread owner([&] {
    unheard = CreateWindowExA(0, "test", "unheard", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    unheardDc = GetDC(unheard);
    step = 1;
    while (step != 2)
      std::this_thread::yield();
    ReleaseDC(unheard, unheardDc);
    DestroyWindow(unheard);
  });
  while (step != 1)
    std::this_thread::yield();
  BOOL formatSet = SetPixelFormat(unheardDc, KVGL_SINGLE_BUFFERED, nullptr);
  HGLRC rc = wglCreateContext(unheardDc);
  BOOL drew = wglMakeCurrent(unheardDc, rc);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  BOOL released = wglMakeCurrent(nullptr, nullptr);
  step = 2;
  owner.join();
  ASSERT_TRUE(formatSet);
  ASSERT_TRUE(drew);
  ASSERT_TRUE(released);
  EXPECT_FALSE(IsWindow(unheard));
  EXPECT_TRUE(wglDeleteContext(rc));

  HWND hwnd = UntilTheHandleComesBack<HWND>(
      unheard, [] { return CreateWindowExA(0, "test", "next", 0, 0, 0, 80, 60, nullptr, nullptr, nullptr, nullptr); },
      [](HWND h) { DestroyWindow(h); });
  ASSERT_EQ(hwnd, unheard) << "the handle never came back";
  HDC hdc = GetDC(hwnd);
  ExpectAWindowDrawableOfItsOwn(hwnd, hdc);
  ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
}

// A 16-bit top-down DIB section of width x height selected into a memory DC; its bits in *bits, and
// the DC's bitmap before it returned.
HGDIOBJ SelectDib(HDC hdc, int width, int height, HBITMAP *bitmap, uint16_t **bits) {
  void *p = nullptr;
  *bitmap = KvTestDib16(hdc, width, height, false, &p);
  *bits = (uint16_t *)p;
  return SelectObject(hdc, *bitmap);
}

// A memory DC that a context drew into and let go of, deleted with its bitmap (the driver hears of
// neither). Once its handle comes back naming a new memory DC with a new bitmap, a context made
// current there draws into that bitmap, not into the deleted one's memory.
TEST(Wgl, ADeletedMemoryDCLeavesNothingToTheNextDCOnItsHandle) {
  HBITMAP oldBitmap;
  uint16_t *oldBits;
  HDC old = CreateCompatibleDC(nullptr);
  HGDIOBJ first = SelectDib(old, 40, 30, &oldBitmap, &oldBits);
  ASSERT_TRUE(SetPixelFormat(old, KVGL_SINGLE_BUFFERED, nullptr));
  HGLRC rc = wglCreateContext(old);
  ASSERT_TRUE(wglMakeCurrent(old, rc));
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
  // The bitmap's slot goes back first, so that the DC's is the one taken next.
  SelectObject(old, first);
  ASSERT_TRUE(DeleteObject(oldBitmap));
  ASSERT_TRUE(DeleteDC(old));

  HDC hdc = UntilTheHandleComesBack<HDC>(
      old, [] { return CreateCompatibleDC(nullptr); }, [](HDC h) { DeleteDC(h); });
  ASSERT_EQ(hdc, old) << "the handle never came back";
  HBITMAP bitmap;
  uint16_t *bits;
  first = SelectDib(hdc, 80, 60, &bitmap, &bits);
  ExpectADrawableOfItsOwn(hdc, KVGL_SINGLE_BUFFERED,
                          [&](HGLRC) { return std::vector<uint16_t>(bits, bits + 80 * 60); });
  SelectObject(hdc, first);
  DeleteObject(bitmap);
  DeleteDC(hdc);
}

// A window destroyed while its context is current keeps its drawable only until the context lets
// go of it: 200 such windows leave the heap as 200 windows taken down in the usual order do.
TEST(Wgl, WindowsDestroyedWhileCurrentCostWhatTheUsualTeardownCosts) {
  const auto windows = [](bool destroyFirst) {
    for (int i = 0; i < 200; i++) {
      HWND hwnd = CreateWindowExA(0, "test", "w", 0, 0, 0, 128, 128, nullptr, nullptr, nullptr, nullptr);
      HDC hdc = GetDC(hwnd);
      SetPixelFormat(hdc, KVGL_DOUBLE_BUFFERED, nullptr);
      HGLRC rc = wglCreateContext(hdc);
      ASSERT_TRUE(wglMakeCurrent(hdc, rc));
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      if (destroyFirst) {
        DestroyWindow(hwnd);
        ReleaseDC(hwnd, hdc);
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(rc);
      } else {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(rc);
        ReleaseDC(hwnd, hdc);
        DestroyWindow(hwnd);
      }
    }
  };
  windows(false);  // fills the allocator's caches
  const size_t start = HeapBytes();
  windows(false);
  const size_t ordered = HeapBytes();
  windows(true);
  const size_t destroyedFirst = HeapBytes();
  // 200 drawables kept would hold over 40 MB (their colour, depth, stencil and accumulation
  // buffers); what grows besides are the stand-ins' tables of windows (whose handles are never
  // reused), DCs and contexts, by a few megabytes at a doubling.
  EXPECT_LT(ordered > start ? ordered - start : 0, 6u << 20);
  EXPECT_LT(destroyedFirst > ordered ? destroyedFirst - ordered : 0, 6u << 20);
}

// Two threads deciding on one context, each pair many times: of two deletes exactly one succeeds,
// the other finds no context; of a delete and a make-current exactly one succeeds (the delete
// refused as busy, or the make-current finding no context); a make-current racing the window's
// destruction either completes first (and the context is then current on a dead window) or fails
// finding no window. A context that stays is whole. The rounds take turns: both threads at once
// (each after its own random head start), then each thread's decision made wholly before the
// other's starts, where the one that came first must win.
TEST(Wgl, TwoThreadsDecideOnOneContextOneAfterTheOther_Threads) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> headStart(0, 3000);
  enum Order { kAtOnce, kFirstAhead, kSecondAhead };
  // One side of a race: its decision, then what its thread does after it.
  struct Side {
    std::function<void()> decide, after = [] {};
  };
  // Runs a and b in two threads. At once: each decides after spinning its own random number of
  // steps once both threads are running (a thread still starting would otherwise give the other a
  // head start of its own). Otherwise the thread behind starts deciding only once the one ahead has
  // decided, whatever the scheduler does.
  const auto race = [&](Order order, const Side &a, const Side &b) {
    std::atomic<int> ready{0};
    std::atomic<bool> aheadDecided{false};
    const int spinA = headStart(random), spinB = headStart(random);
    const auto run = [&](int spin, bool ahead, bool behind, const Side &side) {
      ready++;
      while (ready < 2) {
      }
      if (behind)
        aheadDecided.wait(false);
      volatile int steps = 0;
      while (order == kAtOnce && steps < spin)
        steps = steps + 1;
      side.decide();
      if (ahead) {
        aheadDecided = true;
        aheadDecided.notify_all();
      }
      side.after();
    };
    std::thread ta(run, spinA, order == kFirstAhead, order == kSecondAhead, std::cref(a));
    std::thread tb(run, spinB, order == kSecondAhead, order == kFirstAhead, std::cref(b));
    ta.join();
    tb.join();
  };
  constexpr int kRounds = 150;
  const auto orderOf = [](int round) { return (Order)(round % 3); };
  WglWindow w(32, 32, KVGL_DOUBLE_BUFFERED);

  int bothDeleted = 0, noneDeleted = 0;
  for (int round = 0; round < kRounds; round++) {
    HGLRC rc = wglCreateContext(w.hdc);
    ASSERT_NE(rc, nullptr);
    BOOL first = FALSE, second = FALSE;
    DWORD firstError = 0, secondError = 0;
    const Order order = orderOf(round);
    race(order, {[&] { first = wglDeleteContext(rc); firstError = GetLastError(); }},
         {[&] { second = wglDeleteContext(rc); secondError = GetLastError(); }});
    bothDeleted += first && second;
    noneDeleted += !first && !second;
    if (first != second) {
      EXPECT_EQ(first ? secondError : firstError, (DWORD)ERROR_INVALID_HANDLE) << "round " << round;
    }
    if (order != kAtOnce) {
      EXPECT_EQ(first, order == kFirstAhead) << "round " << round << ": the delete that came first lost";
    }
  }
  EXPECT_EQ(bothDeleted, 0);
  EXPECT_EQ(noneDeleted, 0);

  int both = 0, neither = 0;
  for (int round = 0; round < kRounds; round++) {
    HGLRC rc = wglCreateContext(w.hdc);
    ASSERT_NE(rc, nullptr);
    BOOL deleted = FALSE, current = FALSE;
    DWORD deleteError = 0, currentError = 0;
    std::atomic<bool> decided{false};
    GLenum error = GL_NO_ERROR;
    const Order order = orderOf(round);
    // The make-current's thread keeps the context until the delete is decided.
    race(order, {[&] { deleted = wglDeleteContext(rc); deleteError = GetLastError(); decided = true; }},
         {[&] {
            current = wglMakeCurrent(w.hdc, rc);
            currentError = GetLastError();
          },
          [&] {
            while (!decided)
              std::this_thread::yield();
            if (current) {
              glClear(GL_COLOR_BUFFER_BIT);  // the context it holds is whole
              error = glGetError();
              wglMakeCurrent(nullptr, nullptr);
            }
          }});
    both += deleted && current;
    neither += !deleted && !current;
    if (current) {
      EXPECT_EQ(deleteError, (DWORD)ERROR_BUSY) << "round " << round;
      EXPECT_EQ(error, (GLenum)GL_NO_ERROR) << "round " << round;
      EXPECT_TRUE(wglDeleteContext(rc));
    } else if (deleted) {
      EXPECT_EQ(currentError, (DWORD)ERROR_INVALID_HANDLE) << "round " << round;
    }
    if (order != kAtOnce) {
      EXPECT_EQ(deleted, order == kFirstAhead) << "round " << round << ": the decision that came first lost";
    }
  }
  EXPECT_EQ(both, 0);
  EXPECT_EQ(neither, 0);

  for (int round = 0; round < kRounds; round++) {
    HWND hwnd = CreateWindowExA(0, "test", "dies", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    HDC hdc = GetDC(hwnd);
    SetPixelFormat(hdc, KVGL_DOUBLE_BUFFERED, nullptr);
    HGLRC rc = wglCreateContext(hdc);
    ASSERT_NE(rc, nullptr);
    BOOL current = FALSE, destroyed = FALSE;
    DWORD currentError = 0;
    const Order order = orderOf(round);
    race(order, {[&] { destroyed = DestroyWindow(hwnd); }},
         {[&] {
            current = wglMakeCurrent(hdc, rc);
            currentError = GetLastError();
          },
          [&] {
            if (current)
              wglMakeCurrent(nullptr, nullptr);
          }});
    EXPECT_TRUE(destroyed);
    if (!current) {
      EXPECT_EQ(currentError, (DWORD)ERROR_INVALID_HANDLE) << "round " << round;
    }
    if (order != kAtOnce) {
      EXPECT_EQ(current, order == kSecondAhead) << "round " << round << ": the one that came first lost";
    }
    ReleaseDC(hwnd, hdc);
    EXPECT_TRUE(wglDeleteContext(rc));
  }
}

// A thread that ends with its context current gives it back before its driver hears of the end,
// as the system's opengl32 does: another thread can then make it current and delete it.
TEST(Wgl, AThreadEndingWithItsContextCurrentLeavesItFree_Threads) {
  WglWindow w(32, 32, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);
  ASSERT_NE(rc, nullptr);
  bool madeCurrent = false;
  std::thread([&] { madeCurrent = wglMakeCurrent(w.hdc, rc) == TRUE; }).join();
  ASSERT_TRUE(madeCurrent);
  EXPECT_TRUE(wglMakeCurrent(w.hdc, rc)) << "still busy in the ended thread";
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));

  std::thread([&] { madeCurrent = wglMakeCurrent(w.hdc, rc) == TRUE; }).join();
  ASSERT_TRUE(madeCurrent);
  EXPECT_TRUE(wglDeleteContext(rc)) << "still busy in the ended thread";
}

// A program tearing its context down from its exit handlers or static destructors exits 0.
TEST(Wgl, AProgramTearingDownAtExitExitsZero) { ExpectEveryExitTeardownExitsZero("test", KORA_TEST_ROUTE); }

// Processes come and go over a program's life, each loading its own instance of the driver while
// the one before it is still alive: no instance takes room that runs out (the driver keeps no
// thread-local variable of its own), so every one of 1,000 loads succeeds and draws.
TEST(Wgl, AThousandProcessesTwoAliveAtATimeEachLoadTheirOwnDriver) {
  const int kProcesses = 1000;
  KvProcess *previous = KvCurrentProcess();
  KvProcess *alive = nullptr;
  HMODULE aliveIcd = nullptr;
  int loaded = 0;
  for (int i = 0; i < kProcesses && !HasFailure(); i++) {
    KvProcess *process = KvCreateProcess(0x7000 + (DWORD)i);
    KvSetCurrentProcess(process);
    HWND hwnd = CreateWindowExA(0, "test", "p", 0, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    HDC hdc = GetDC(hwnd);
    SetPixelFormat(hdc, KVGL_SINGLE_BUFFERED, nullptr);
    HGLRC rc = wglCreateContext(hdc);
    HMODULE icd = GetModuleHandleA("Vnxoglnt.dll");
    if (rc && icd && icd != aliveIcd && wglMakeCurrent(hdc, rc)) {
      glClear(GL_COLOR_BUFFER_BIT);
      loaded += glGetError() == GL_NO_ERROR;
      wglMakeCurrent(nullptr, nullptr);
    }
    EXPECT_EQ(loaded, i + 1) << "process " << i << " has no driver of its own";
    KvSetCurrentProcess(previous);
    if (alive)
      KvDeleteProcess(alive);
    alive = process;
    aliveIcd = icd;
  }
  if (alive)
    KvDeleteProcess(alive);
  EXPECT_EQ(loaded, kProcesses);
}

TEST(Wgl, SwapBuffersCopiesBackToFrontAndGlFinishAloneDoesNot) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 16, 16, KVGL_DOUBLE_BUFFERED, &w));
  LONG backPitch = 0, frontPitch = 0;
  uint16_t *back = BufferBits(w.hwnd, KVGL_BACK_BITMAP_PROP, &backPitch);
  uint16_t *front = BufferBits(w.hwnd, KVGL_FRONT_BITMAP_PROP, &frontPitch);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(front, nullptr);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      back[y * backPitch / 2 + x] = (uint16_t)(0x7C00 | (y << 5) | x);

  uint16_t pixels[16 * 16];
  glFinish();
  ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels, 16 * 16));
  EXPECT_EQ(pixels[5 * 16 + 3], 0);

  EXPECT_TRUE(wglSwapBuffers(w.hdc));
  ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels, 16 * 16));
  EXPECT_EQ(pixels[5 * 16 + 3], 0x7C00 | (5 << 5) | 3);
  EXPECT_EQ(pixels[15 * 16 + 15], 0x7C00 | (15 << 5) | 15);
  uint16_t backPixels[16 * 16];
  ASSERT_TRUE(KvglReadPixels(&w, KVGL_BACK, backPixels, 16 * 16));
  EXPECT_EQ(memcmp(pixels, backPixels, sizeof pixels), 0);

  uint8_t rgb[3];
  KvglUnpackPixel(0x7C00 | (5 << 5) | 3, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], (5 << 3) | (5 >> 2));
  EXPECT_EQ(rgb[2], (3 << 3) | (3 >> 2));

  EXPECT_FALSE(KvglReadPixels(&w, KVGL_FRONT, pixels, 16 * 16 - 1));
  KvglDestroyWindow(&w);
}

TEST(Wgl, FrontReadBackNeedsTheBuffer) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 8, 8, KVGL_SINGLE_BUFFERED, &w));
  uint16_t pixels[64];
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels, 64));
  EXPECT_FALSE(KvglReadPixels(&w, KVGL_BACK, pixels, 64));
  KvglDestroyWindow(&w);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

TEST(Opengl32, ExportsEveryStandardFunctionAndNoExtension) {
  HMODULE opengl32 = LoadLibraryA("opengl32.dll");
  ASSERT_NE(opengl32, nullptr);
  int exported = 0;
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk)                  \
  {                                                                                \
    bool found = GetProcAddress(opengl32, "gl" #name) != nullptr;                  \
    EXPECT_EQ(found, (slot) < 336) << "gl" #name;                                  \
    exported += found;                                                             \
  }
#include "gl/glfuncs.inc"
  EXPECT_EQ(exported, 336);
  FreeLibrary(opengl32);
}
