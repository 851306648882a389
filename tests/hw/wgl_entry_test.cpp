// The client driver's Drv* entry points: ids, the error code of every failing step, making
// current and releasing, and the mended rules (id 0, deleting one's own context, layer planes).
#include <string>
#include <thread>

#include "frame/glapi.h"
#include "wgl_fixture.h"

using WglEntry = WglProcess;

// Ids are never reused within a process, so the sequence is watched in a fresh one.
static bool IdSequenceFromAFreshProcess() {
  if (!DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr))
    return false;
  HWND hwnd = CreateWindowExA(0, "test", "test", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(hwnd);
  SetPixelFormat(hdc, FORMAT_DOUBLE, nullptr);
  bool ok = DrvCreateContext(hdc) == 1;

  auto calloc = __wglImports.calloc;
  __wglImports.calloc = [](GlContext *, size_t, size_t) -> void * { return nullptr; };
  SetLastError(0);
  ok = ok && DrvCreateContext(hdc) == 0 && GetLastError() == WGL_ERROR_CONTEXT_CALL;
  __wglImports.calloc = calloc;

  ok = ok && DrvCreateContext(hdc) == 3;
  return DllMain(nullptr, DLL_PROCESS_DETACH, nullptr) && ok;
}

TEST(WglIds, StartAtOneAndAFailedCreationUsesOneUp) {
  // The threadsafe style re-runs the program, so no earlier test has taken ids. Under qemu-i386
  // the kernel cannot start the i386 program again, so the child is forked instead; CTest runs
  // every test in a process of its own, so the fork is still fresh there.
  GTEST_FLAG_SET(death_test_style,
                 std::string(KORA_TEST_ROUTE) == "qemu" ? "fast" : "threadsafe");
  EXPECT_EXIT(exit(IdSequenceFromAFreshProcess() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

struct FailingStep {
  const char *step;
  DWORD code;
};

TEST_F(WglEntry, EveryFailingStepSetsItsCode) {
  HWND singleWindow;
  HDC noFormat = WindowDC(0, 0, 64, 64, 0);
  HDC doubleDC = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  HDC singleDC = WindowDC(0, 0, 64, 64, FORMAT_SINGLE, &singleWindow);
  HDC stockMemoryDC = CreateCompatibleDC(nullptr);  // only the stock 1x1 bitmap: nothing to draw into
  SetPixelFormat(stockMemoryDC, FORMAT_DOUBLE, nullptr);
  memoryDCs.push_back(stockMemoryDC);
  ULONG_PTR id = DrvCreateContext(doubleDC);
  ASSERT_NE(id, 0u);
  ULONG_PTR refusing = DrvCreateContext(doubleDC);
  ASSERT_NE(refusing, 0u);
  Handle(refusing)->context->exports.shareLists = [](GlContext *, GlContext *) -> GLboolean { return GL_FALSE; };

  struct Case {
    const char *step;
    std::function<bool()> call;  // true when the call failed as it should
    DWORD code;
  };
  const Case cases[] = {
      {"create on pixel format 0", [&] { return DrvCreateContext(noFormat) == 0; }, WGL_ERROR_PIXEL_FORMAT},
      {"create on layer plane 1", [&] { return DrvCreateLayerContext(doubleDC, 1) == 0; }, WGL_ERROR_DESCRIBE},
      {"delete unknown id", [&] { return !DrvDeleteContext(0x7FFFFFFF); }, WGL_ERROR_UNKNOWN_CONTEXT},
      {"delete id 0", [&] { return !DrvDeleteContext(0); }, WGL_ERROR_UNKNOWN_CONTEXT},
      {"set unknown id", [&] { return !DrvSetContext(doubleDC, 0x7FFFFFFF, nullptr); }, WGL_ERROR_UNKNOWN_CONTEXT},
      {"set on a memory DC without a DIB", [&] { return !DrvSetContext(stockMemoryDC, id, nullptr); },
       WGL_ERROR_NO_DRAWABLE},
      {"set on another pixel format", [&] { return !DrvSetContext(singleDC, id, nullptr); },
       WGL_ERROR_FORMAT_MISMATCH},
      {"share unknown first", [&] { return !DrvShareLists(0x7FFFFFFF, id); }, WGL_ERROR_SHARE_FIRST},
      {"share unknown second", [&] { return !DrvShareLists(id, 0x7FFFFFFF); }, WGL_ERROR_SHARE_SECOND},
      {"share refused by the second context", [&] { return !DrvShareLists(id, refusing); }, WGL_ERROR_SHARE_REFUSED},
      {"copy", [&] { return !DrvCopyContext(id, id, 0); }, WGL_ERROR_CONTEXT_CALL},
      {"proc lookup without a context", [&] { return DrvGetProcAddress("glLockArraysEXT") == nullptr; },
       WGL_ERROR_UNKNOWN_CONTEXT},
      {"describe layer plane 0", [&] { return !DrvDescribeLayerPlane(doubleDC, 2, 0, 32, nullptr); },
       WGL_ERROR_PIXEL_FORMAT},
      {"describe layer plane 1", [&] { return !DrvDescribeLayerPlane(doubleDC, 2, 1, 32, nullptr); },
       WGL_ERROR_PIXEL_FORMAT},
      {"palette entries of plane 0", [&] { return DrvGetLayerPaletteEntries(doubleDC, 0, 0, 1, nullptr) == 0; },
       WGL_ERROR_PIXEL_FORMAT},
      {"realize palette of plane 0", [&] { return !DrvRealizeLayerPalette(doubleDC, 0, TRUE); },
       WGL_ERROR_PIXEL_FORMAT},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_TRUE(c.call()) << c.step;
    EXPECT_EQ(GetLastError(), c.code) << c.step;
  }
  // A refused layer plane uses no id.
  EXPECT_EQ(DrvCreateContext(doubleDC), refusing + 1);
}

TEST_F(WglEntry, ContextCurrentInAnotherThread_Threads) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  DWORD setError = 0;
  BOOL deleted = TRUE;
  std::thread other([&] {
    SetLastError(0);
    EXPECT_EQ(DrvSetContext(hdc, id, nullptr), nullptr);
    setError = GetLastError();
    SetLastError(0);
    deleted = DrvDeleteContext(id);
    EXPECT_EQ(GetLastError(), 0u);  // refused without a code
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
  });
  other.join();
  EXPECT_EQ(setError, WGL_ERROR_BUSY);
  EXPECT_FALSE(deleted);
}

TEST_F(WglEntry, SetReleaseAndTheLiveTable) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  ContextHandle *h = Handle(id);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->resizePending);

  DispatchTable *live = DrvSetContext(hdc, id, nullptr);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live, &h->context->dispatch);
  EXPECT_EQ(__glGetCurrentContext(), h->context);
  EXPECT_TRUE(h->isCurrent);
  EXPECT_EQ(h->ownerThread, GetCurrentThreadId());
  EXPECT_EQ(h->hdc, hdc);
  EXPECT_EQ(h->drawable->attachCount, 1);
  EXPECT_FALSE(h->resizePending);
  // The same context on the same DC again: the live table at once.
  EXPECT_EQ(DrvSetContext(hdc, id, nullptr), live);

  EXPECT_TRUE(DrvReleaseContext(12345));  // the id selects nothing
  EXPECT_EQ(__glGetCurrentContext(), GlobalContext());
  EXPECT_FALSE(h->isCurrent);
  EXPECT_EQ(h->ownerThread, (DWORD)-1);
  EXPECT_EQ(h->hdc, nullptr);
  EXPECT_EQ(h->drawable, nullptr);
  EXPECT_TRUE(DrvDeleteContext(id));
  EXPECT_EQ(Handle(id), nullptr);
}

static DispatchTable *lastNotified;
static void APIENTRY RecordTable(DispatchTable *table) { lastNotified = table; }

TEST_F(WglEntry, IdZeroReleasesWithoutTouchingTheApplicationTable) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  GlContext *gc = Handle(id)->context;
  ASSERT_NE(DrvSetContext(hdc, id, RecordTable), nullptr);
  DispatchTable before = gc->dispatch;

  DispatchTable *table = DrvSetContext(hdc, 0, RecordTable);
  EXPECT_EQ(table, &GlobalContext()->dispatch);
  EXPECT_EQ(__glGetCurrentContext(), GlobalContext());
  EXPECT_FALSE(Handle(id)->isCurrent);
  EXPECT_EQ(memcmp(table->slots, __glNoContextTable.slots, sizeof table->slots), 0);
  EXPECT_EQ(memcmp(&gc->dispatch, &before, sizeof before), 0);

  // Making it current again works as before.
  EXPECT_EQ(DrvSetContext(hdc, id, RecordTable), &gc->dispatch);
}

TEST_F(WglEntry, DeletingOnesOwnCurrentContextReleasesItFirst) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  WglDrawable *d = Handle(id)->drawable;
  EXPECT_TRUE(DrvDeleteContext(id));
  EXPECT_EQ(__glGetCurrentContext(), GlobalContext());
  EXPECT_EQ(d->attachCount, 0);
}

TEST_F(WglEntry, FixedAnswers) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  EXPECT_TRUE(DrvValidateVersion(0x10000));
  EXPECT_FALSE(DrvValidateVersion(0x10001));
  EXPECT_TRUE(DrvSwapLayerBuffers(hdc, 1));  // no context on the window: nothing swapped, still TRUE
  EXPECT_EQ(DrvGetLayerPaletteEntries(hdc, 1, 0, 1, nullptr), 1);
  EXPECT_EQ(DrvSetLayerPaletteEntries(hdc, 1, 0, 1, nullptr), 0);
  EXPECT_TRUE(DrvRealizeLayerPalette(hdc, 1, TRUE));
}

TEST_F(WglEntry, ProcessDetachDestroysEveryContextAndDrawable) {
  HWND hwnd;
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE, &hwnd);
  ASSERT_NE(DrvCreateContext(hdc), 0u);
  ULONG_PTR current = DrvCreateContext(hdc);
  ASSERT_NE(DrvSetContext(hdc, current, nullptr), nullptr);
  ASSERT_NE(GetPropA(hwnd, KVGL_FRONT_BITMAP_PROP), nullptr);
  ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
  EXPECT_EQ(__wglFindDrawable(hdc, hwnd, nullptr), nullptr);
  EXPECT_EQ(GetPropA(hwnd, KVGL_FRONT_BITMAP_PROP), nullptr);
  EXPECT_EQ(__wglHandleHead.next, nullptr);
  EXPECT_EQ(__wglHandleHead.context, nullptr);
  EXPECT_EQ(__glGetCurrentContext(), nullptr);
  ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));  // for TearDown
}

// A window destroyed while a context is current on it keeps its drawable for that context (drawn
// into, it shows nowhere), and the drawable goes when the context lets go of it, whichever way:
// released, deleted while current, or moved to another window. Another window's drawable and a
// memory DC's stay.
TEST_F(WglEntry, ADestroyedWindowsDrawableGoesWithItsLastContext) {
  const struct {
    const char *name;
    bool (*letGo)(ULONG_PTR id, HDC elsewhere, ULONG_PTR elsewhereId);
  } ways[] = {
      {"released", [](ULONG_PTR, HDC, ULONG_PTR) -> bool { return DrvReleaseContext(0); }},
      {"deleted while current", [](ULONG_PTR id, HDC, ULONG_PTR) -> bool { return DrvDeleteContext(id); }},
      {"moved to another window",
       [](ULONG_PTR id, HDC elsewhere, ULONG_PTR) -> bool { return DrvSetContext(elsewhere, id, nullptr) != nullptr; }},
      {"another context made current",
       [](ULONG_PTR, HDC elsewhere, ULONG_PTR other) -> bool { return DrvSetContext(elsewhere, other, nullptr) != nullptr; }},
  };
  HDC memory = MemoryDC(16, 16, FORMAT_DOUBLE);
  HDC elsewhere = WindowDC(100, 0, 32, 32, FORMAT_DOUBLE);
  ULONG_PTR other = DrvCreateContext(elsewhere);
  ASSERT_NE(DrvSetContext(memory, other, nullptr), nullptr);
  ASSERT_NE(DrvSetContext(elsewhere, other, nullptr), nullptr);
  ASSERT_TRUE(DrvReleaseContext(0));
  const GLint kept = __wglCountDrawables();
  ASSERT_EQ(kept, 2);
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    HWND hwnd;
    HDC hdc = WindowDC(0, 0, 32, 32, FORMAT_DOUBLE, &hwnd);
    ULONG_PTR id = DrvCreateContext(hdc);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    WglDrawable *d = Handle(id)->drawable;
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(__wglCountDrawables(), kept + 1);
    EXPECT_EQ(d->hwnd, nullptr);
    EXPECT_EQ(__wglFindDrawable(hdc, hwnd, nullptr), nullptr) << "a dead window's drawable answers to its DC";
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(way.letGo(id, elsewhere, other));
    EXPECT_EQ(__wglCountDrawables(), kept);
    DrvReleaseContext(0);
    if (Handle(id)) {
      EXPECT_TRUE(DrvDeleteContext(id));
    }
    EXPECT_EQ(__wglCountDrawables(), kept);
  }
}

// A make-current that fails after its window went (here the window's destruction runs inside the
// attempt, whose thread already holds the driver's lock) holds the drawable for no context: it goes
// with the attempt, as it would with the last context to let go of it.
TEST_F(WglEntry, AFailedMakeCurrentLetsGoOfAWindowThatWent) {
  static HWND dying;
  HDC hdc = WindowDC(0, 0, 32, 32, FORMAT_DOUBLE, &dying);
  ULONG_PTR id = DrvCreateContext(hdc);
  ASSERT_NE(id, 0u);
  const GLint before = __wglCountDrawables();
  GlContext *gc = Handle(id)->context;
  const auto makeCurrent = gc->exports.makeCurrent;
  gc->exports.makeCurrent = [](GlContext *) -> GLboolean {
    DestroyWindow(dying);
    return GL_FALSE;
  };
  EXPECT_EQ(DrvSetContext(hdc, id, nullptr), nullptr);
  EXPECT_FALSE(IsWindow(dying));
  EXPECT_EQ(__wglCountDrawables(), before);
  gc->exports.makeCurrent = makeCurrent;
  EXPECT_TRUE(DrvDeleteContext(id));
}
