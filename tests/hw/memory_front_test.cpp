// Windows on a board whose display driver offers no DirectDraw (the KVZ's variant C): a window's
// buffers live in memory and the chip's client path never comes up, yet what the software path
// drew reaches the screen through GDI, cut to the window's visible part: at a swap, and at a flush
// or finish when the context draws into the front buffer.
#include "board_fixture.h"
#include "frame/glapi.h"
#include "hw/hw_context.h"
#include "hw/hw_surface.h"
#include "kvx/engine.h"

namespace {

struct KvzWindows : BoardWindows {
  KvxConfig kvz;
  void SetUp() override {
    KvxDefaultConfig(&kvz);
    kvz.chip = KvxChipKVZ;
    kvz.straps = 1;   // 4 MB, the memory the core stand-in's frame-buffer region covers
    chip = &kvz;
    BoardWindows::SetUp();
  }
  static std::vector<ULONG> ScanOut() {
    std::vector<ULONG> pixels(640 * 480);
    ULONG width = 0, height = 0;
    EXPECT_TRUE(KvxScreen(pixels.data(), (ULONG)pixels.size(), &width, &height));
    EXPECT_EQ(width, 640u);
    return pixels;
  }
};

// A 64x64 window at (100, 50) with another in front over (120, 60) - (140, 160).
const RECT kWindow = {100, 50, 164, 114};
const RECT kInFront = {120, 60, 140, 160};
const ULONG kRed = 0xFF0000;   // the 5-5-5 red the clear writes, through the DAC's identity table

TEST_F(KvzWindows, WhatTheSoftwareDrewReachesTheVisiblePartOfTheWindow) {
  enum Show { kSwap, kFlush, kFinish };
  const struct Case {
    const char *name;
    int format;   // 1 single-buffered, 2 double-buffered
    bool front;   // draws into the front buffer
    Show show;
  } cases[] = {
      {"double-buffered, swapped", 2, false, kSwap},
      {"single-buffered, flushed", 1, true, kFlush},
      {"single-buffered, finished", 1, true, kFinish},
      {"double-buffered drawing into the front, flushed", 2, true, kFlush},
      {"double-buffered drawing into the back, flushed: nothing shown yet", 2, false, kFlush},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HDC hdc = GetDC(Window(kWindow.left, kWindow.top, 64, 64));
    Window(kInFront.left, kInFront.top, kInFront.right - kInFront.left, kInFront.bottom - kInFront.top);
    ASSERT_TRUE(SetPixelFormat(hdc, c.format, nullptr));
    ULONG_PTR id = DrvCreateContext(hdc);
    contexts.push_back(id);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    WglDrawable *d = __wglFindContextHandle((DWORD)id)->drawable;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->priv.surfaces[SURFACE_FRONT].update, __wglUpdateDIBBuffer) << "the front lives in memory";
    EXPECT_NE(((HwContext *)__wglFindContextHandle((DWORD)id)->context)->hw.lost, 0) << "no client path";

    std::vector<ULONG> before = ScanOut();
    glClearColor(1, 0, 0, 1);
    if (c.front)
      glDrawBuffer(GL_FRONT);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ScanOut(), before) << "nothing shown before the swap or flush";
    if (c.show == kSwap)
      EXPECT_TRUE(DrvSwapLayerBuffers(hdc, 1));
    else if (c.show == kFlush)
      glFlush();
    else
      glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    std::vector<ULONG> after = ScanOut();
    bool shown = c.front || c.show == kSwap;
    auto inside = [](const RECT &r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    int wrong = 0;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
        bool visible = inside(kWindow, x, y) && !inside(kInFront, x, y);
        ULONG want = visible && shown ? kRed : before[(size_t)y * 640 + x];
        ULONG got = after[(size_t)y * 640 + x];
        if (got != want && wrong++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": 0x" << std::hex << got << ", not 0x" << want;
      }
    EXPECT_EQ(wrong, 0);
    TearDown();
    SetUp();
  }
}

}  // namespace
