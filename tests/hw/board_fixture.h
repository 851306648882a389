// Windows with OpenGL contexts on the board at 640x480x16 (a KVX unless a test names another
// chip): the board booted, the client driver attached, and every window and context a test opened
// taken down again.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ddraw/ddraw_faults.h"
#include "frame/wgl.h"
#include "gdi/display_driver.h"
#include "hw/hw_ddraw.h"
#include "kvx/engine.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"
#include "win32/screen.h"
#include "../engine_errors.h"

struct BoardWindows : ::testing::Test {
  GdiBoard board = {};
  const KvxConfig *chip = nullptr;   // the board's chip; null for the default KVX
  std::vector<HWND> windows;
  std::vector<ULONG_PTR> contexts;

  void SetUp() override {
    RegistryStoreClear();
    RmCoreReset(nullptr);
    DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
    ASSERT_EQ(GdiBoardBoot(chip, &mode, &board), GdiBoardReady);
    KvUserSetScreenSize(640, 480);
    KvGdiSetScreenFormat(16, FALSE);
    DdFaultsClear();
    KvUserClearInvalidations();
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    DrvReleaseContext(0);
    for (ULONG_PTR id : contexts)
      DrvDeleteContext(id);
    for (HWND w : windows)
      DestroyWindow(w);
    contexts.clear();
    windows.clear();
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(__wglDDraw.users, 0);
    // A fault in the client driver's push buffers stops its channel without ending the process:
    // the count is what tells.
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    DdFaultsClear();
    KvGdiSetScreenFormat(16, FALSE);
    GdiBoardShutdown(&board);
    RegistryStoreClear();
  }

  HWND Window(int x, int y, int width, int height) {
    HWND hwnd = CreateWindowExA(0, "gl", "gl", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    windows.push_back(hwnd);
    return hwnd;
  }
  // A double-buffered window (the display's format 2) with a context current in this thread.
  WglDrawable *Open(int x, int y, int width, int height, ULONG_PTR *id = nullptr) {
    HDC hdc = GetDC(Window(x, y, width, height));
    SetPixelFormat(hdc, 2, nullptr);
    ULONG_PTR made = DrvCreateContext(hdc);
    contexts.push_back(made);
    if (id)
      *id = made;
    if (!made || !DrvSetContext(hdc, made, nullptr))
      return nullptr;
    return __wglFindContextHandle((DWORD)made)->drawable;
  }
};
