// A process with the client driver attached (as opengl32 would leave it) and helpers that make
// windows and memory DCs with the display's pixel formats.
#pragma once

#include <gtest/gtest.h>

#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/hw_context.h"
#include "dib16.h"
#include "window_buffers.h"

enum : int { FORMAT_SINGLE = 1, FORMAT_DOUBLE = 2 };

struct WglProcess : ::testing::Test {
  std::vector<HWND> windows;
  std::vector<HDC> memoryDCs;
  std::vector<HBITMAP> bitmaps;

  void SetUp() override {
    KvUserSetScreenSize(1024, 768);
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    DrvReleaseContext(0);
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    for (HWND w : windows)
      if (IsWindow(w))
        DestroyWindow(w);
    for (HDC dc : memoryDCs)
      DeleteDC(dc);
    for (HBITMAP b : bitmaps)
      DeleteObject(b);
  }

  // A top-level window's DC with the pixel format set (format 0: none).
  HDC WindowDC(int x, int y, int width, int height, int format, HWND *window = nullptr) {
    HWND hwnd = CreateWindowExA(0, "test", "test", 0, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    windows.push_back(hwnd);
    HDC hdc = GetDC(hwnd);
    if (format)
      SetPixelFormat(hdc, format, nullptr);
    if (window)
      *window = hwnd;
    return hdc;
  }

  // A memory DC with a top-down 16-bit DIB section selected and the pixel format set.
  HDC MemoryDC(int width, int height, int format) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = KvTestDib16(hdc, width, height, false, nullptr);
    SelectObject(hdc, bitmap);
    SetPixelFormat(hdc, format, nullptr);
    memoryDCs.push_back(hdc);
    bitmaps.push_back(bitmap);
    return hdc;
  }

  static ContextHandle *Handle(ULONG_PTR id) { return __wglFindContextHandle((DWORD)id); }
  static GlContext *GlobalContext() { return __wglHandleHead.context; }
};
