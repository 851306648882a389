// A window that changes under a context in software: resized between make-currents, a context
// moved between windows of other sizes, a make-current refused before any drawable is made, a
// memory DC whose bitmap changes. The colour buffer always matches the bitmap it writes into, and
// every pixel of a clear lands in the window's own buffer.
#include <gtest/gtest.h>
#include <stddef.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "frame/context.h"
#include "opengl32/front.h"
#include "dib16.h"
#include "window_buffers.h"

namespace {

const GlContext *CurrentContext() {
  const char *table = (const char *)KvglCurrentTable();
  return table ? (const GlContext *)(table - offsetof(GlContext, dispatch)) : nullptr;
}

// The width, height and pitch of the DIB section a window publishes as its front buffer.
bool PublishedSize(HWND hwnd, int *width, int *height, int *pitch) {
  DIBSECTION ds;
  HGDIOBJ bitmap = GetPropA(hwnd, KVGL_FRONT_BITMAP_PROP);
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds)
    return false;
  *width = ds.dsBm.bmWidth;
  *height = ds.dsBm.bmHeight;
  *pitch = ds.dsBm.bmWidthBytes;
  return true;
}

const uint16_t kColours[] = {0x7C00, 0x03E0, 0x001F, 0x7FE0, 0x03FF, 0x7C1F};

// Clears the current context's window to the 5-5-5 colour and reads the whole window back through
// the front buffer: every pixel must be that colour.
void ExpectClearFillsTheWindow(HWND hwnd, HDC hdc, HGLRC rc, int width, int height, uint16_t colour) {
  glDisable(GL_DITHER);
  glClearColor((colour >> 10 & 31) / 31.0f, (colour >> 5 & 31) / 31.0f, (colour & 31) / 31.0f, 1.0f);
  glDrawBuffer(GL_FRONT);
  glDrawBuffer(GL_FRONT);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const GlContext *gc = CurrentContext();
  ASSERT_NE(gc, nullptr);
  int dibWidth = 0, dibHeight = 0, dibPitch = 0;
  ASSERT_TRUE(PublishedSize(hwnd, &dibWidth, &dibHeight, &dibPitch));
  // The colour buffer's box is the window's and lies within the bitmap it writes into, row for
  // row (the DIB may be larger, and keeps a spare row).
  const BufferObject &front = gc->buffers.frontBuffer;
  EXPECT_EQ(front.width, width);
  EXPECT_EQ(front.height, height);
  EXPECT_EQ(front.strideBytes, dibPitch);
  EXPECT_LE(front.width, dibWidth);
  EXPECT_LE(front.height, dibHeight);
  KvglWindow shown = {hwnd, hdc, rc, width, height};
  std::vector<uint16_t> pixels((size_t)width * height);
  ASSERT_TRUE(KvglReadPixels(&shown, KVGL_FRONT, pixels.data(), pixels.size()));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), colour), (long)pixels.size());
}

const struct Size {
  int width, height;
} kSizes[] = {{30, 160}, {207, 165}, {183, 23}, {30, 160}, {183, 23}, {16, 200}};

// One context, one window resized between its make-currents: each clear fills the window at its
// size of the moment and nothing outside its buffer, however the program comes back to the window.
TEST(WglWindowChange, AWindowResizedBetweenMakeCurrentsClearsAtItsNewSize) {
  const struct {
    const char *name;
    int format;
    bool releaseBetween, freshDC;
  } rows[] = {
      {"released between, same DC", KVGL_SINGLE_BUFFERED, true, false},
      {"kept current, same DC", KVGL_SINGLE_BUFFERED, false, false},
      {"kept current, a new DC each time", KVGL_SINGLE_BUFFERED, false, true},
      {"released between, a new DC each time, double-buffered", KVGL_DOUBLE_BUFFERED, true, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    HWND hwnd = CreateWindowExA(0, "test", "resized", 0, 0, 0, kSizes[0].width, kSizes[0].height, nullptr,
                                nullptr, nullptr, nullptr);
    HDC hdc = GetDC(hwnd);
    ASSERT_TRUE(SetPixelFormat(hdc, row.format, nullptr));
    HGLRC rc = wglCreateContext(hdc);
    ASSERT_NE(rc, nullptr);
    for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; i++) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(MoveWindow(hwnd, 0, 0, kSizes[i].width, kSizes[i].height, FALSE));
      if (row.freshDC) {
        ReleaseDC(hwnd, hdc);
        hdc = GetDC(hwnd);
      }
      ASSERT_TRUE(wglMakeCurrent(hdc, rc));
      ExpectClearFillsTheWindow(hwnd, hdc, rc, kSizes[i].width, kSizes[i].height, kColours[i]);
      if (row.releaseBetween)
        ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    }
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(rc));
    ReleaseDC(hwnd, hdc);
    DestroyWindow(hwnd);
  }
}

// One context made current on windows of those sizes in turn, without a release between.
TEST(WglWindowChange, AContextMovedBetweenWindowsOfOtherSizesClearsEachWhole) {
  std::vector<HWND> windows;
  std::vector<HDC> dcs;
  for (const Size &s : kSizes) {
    windows.push_back(
        CreateWindowExA(0, "test", "turn", 0, 0, 0, s.width, s.height, nullptr, nullptr, nullptr, nullptr));
    dcs.push_back(GetDC(windows.back()));
    ASSERT_TRUE(SetPixelFormat(dcs.back(), KVGL_SINGLE_BUFFERED, nullptr));
  }
  HGLRC rc = wglCreateContext(dcs[0]);
  ASSERT_NE(rc, nullptr);
  for (size_t round = 0; round < 2; round++) {
    for (size_t i = 0; i < windows.size(); i++) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(wglMakeCurrent(dcs[i], rc));
      ExpectClearFillsTheWindow(windows[i], dcs[i], rc, kSizes[i].width, kSizes[i].height,
                                kColours[(i + round) % 6]);
    }
  }
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
  for (size_t i = 0; i < windows.size(); i++) {
    ReleaseDC(windows[i], dcs[i]);
    DestroyWindow(windows[i]);
  }
}

// A triangle over the whole viewport in the 5-5-5 colour, drawn and finished.
void CoverInColour(uint16_t colour) {
  glDisable(GL_DITHER);
  glColor3f((colour >> 10 & 31) / 31.0f, (colour >> 5 & 31) / 31.0f, (colour & 31) / 31.0f);
  glBegin(GL_TRIANGLES);
  glVertex2f(-1, -1);
  glVertex2f(3, -1);
  glVertex2f(-1, 3);
  glEnd();
  glFinish();
}

// A make-current refused for its format on a window no context had drawn on leaves no drawable
// made from the refusing context's visual: the window's own context then draws through its own.
TEST(WglWindowChange, AFormatRefusalOnAFreshWindowLeavesNothingForItsOwnContext) {
  HWND other = CreateWindowExA(0, "test", "single", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  HDC otherDc = GetDC(other);
  ASSERT_TRUE(SetPixelFormat(otherDc, KVGL_SINGLE_BUFFERED, nullptr));
  HGLRC single = wglCreateContext(otherDc);
  HWND hwnd = CreateWindowExA(0, "test", "double", 0, 0, 0, 48, 36, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(hwnd);
  ASSERT_TRUE(SetPixelFormat(hdc, KVGL_DOUBLE_BUFFERED, nullptr));
  HGLRC own = wglCreateContext(hdc);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(own, nullptr);

  SetLastError(0);
  EXPECT_FALSE(wglMakeCurrent(hdc, single));
  EXPECT_EQ(GetLastError(), 0xE03D3D1Au);
  ASSERT_TRUE(wglMakeCurrent(hdc, own));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  CoverInColour(0x03E0);
  KvglWindow shown = {hwnd, hdc, own, 48, 36};
  std::vector<uint16_t> pixels(48 * 36);
  ASSERT_TRUE(KvglReadPixels(&shown, KVGL_BACK, pixels.data(), pixels.size()));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), (uint16_t)0x03E0), (long)pixels.size());
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(own));
  EXPECT_TRUE(wglDeleteContext(single));
  ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
  ReleaseDC(other, otherDc);
  DestroyWindow(other);
}

// A memory DC whose bitmap is selected out (and deleted, or kept) while a context is current on
// it: the context draws into the bitmap the DC holds now once made current again, and nowhere
// before that; never into the bitmap it held before.
TEST(WglWindowChange, AMemoryDCDrawsIntoTheBitmapItHoldsNow) {
  const struct {
    const char *name;
    bool deleteOld, makeCurrentAgain;
  } rows[] = {
      {"old bitmap deleted, made current again", true, true},
      {"old bitmap kept, made current again", false, true},
      {"old bitmap deleted, drawn at once", true, false},
      {"old bitmap kept, drawn at once", false, false},
  };
  const uint16_t kMark = 0x5555, kGreen = 0x03E0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    HDC hdc = CreateCompatibleDC(nullptr);
    void *p = nullptr;
    HBITMAP oldBitmap = KvTestDib16(hdc, 40, 30, false, &p);
    uint16_t *oldBits = (uint16_t *)p;
    HGDIOBJ initial = SelectObject(hdc, oldBitmap);
    ASSERT_TRUE(SetPixelFormat(hdc, KVGL_SINGLE_BUFFERED, nullptr));
    HGLRC rc = wglCreateContext(hdc);
    ASSERT_TRUE(wglMakeCurrent(hdc, rc));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();

    HBITMAP newBitmap = KvTestDib16(hdc, 64, 48, false, &p);
    uint16_t *newBits = (uint16_t *)p;
    std::fill(newBits, newBits + 64 * 48, kMark);
    SelectObject(hdc, newBitmap);
    if (row.deleteOld)
      ASSERT_TRUE(DeleteObject(oldBitmap));
    else
      std::fill(oldBits, oldBits + 40 * 30, kMark);
    if (row.makeCurrentAgain)
      ASSERT_TRUE(wglMakeCurrent(hdc, rc));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();

    const long expectNew = row.makeCurrentAgain ? 0 : 64 * 48;
    EXPECT_EQ(std::count(newBits, newBits + 64 * 48, kMark), expectNew);
    if (row.makeCurrentAgain)
      EXPECT_EQ(std::count(newBits, newBits + 64 * 48, kGreen), 64 * 48);
    if (!row.deleteOld)
      EXPECT_EQ(std::count(oldBits, oldBits + 40 * 30, kMark), 40 * 30) << "the old bitmap was drawn into";
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(rc));
    SelectObject(hdc, initial);
    DeleteObject(newBitmap);
    if (!row.deleteOld)
      DeleteObject(oldBitmap);
    DeleteDC(hdc);
  }
}

// A window destroyed by a thread that never called OpenGL (no message hook: it predates the
// driver's load), its handle then taken by a new window of another size, while a context of
// another thread is current on it and makes no wgl call in between: the context's next viewport
// change and clear draw nowhere, not into the window that has the handle now.
TEST(WglWindowChange, AWindowThatEndedUnheardUnderItsContextIsNotFollowedToItsHandle_Threads) {
  std::atomic<int> step{0};
  HWND dead = nullptr, reborn = nullptr;
  HDC deadDc = nullptr;
  std::thread ui([&] {
    dead = CreateWindowExA(0, "test", "dies", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    deadDc = GetDC(dead);
    step = 1;
    while (step != 2)
      std::this_thread::yield();
    ReleaseDC(dead, deadDc);
    DestroyWindow(dead);
    HWND h = nullptr;
    for (int i = 0; i < 40000 && h != dead; i++) {
      if (h)
        DestroyWindow(h);
      h = CreateWindowExA(0, "test", "reborn", 0, 0, 0, 80, 60, nullptr, nullptr, nullptr, nullptr);
    }
    reborn = h;
    step = 3;
  });
  while (step != 1)
    std::this_thread::yield();
  ASSERT_TRUE(SetPixelFormat(deadDc, KVGL_SINGLE_BUFFERED, nullptr));
  HGLRC rc = wglCreateContext(deadDc);  // loads the driver after the thread began
  ASSERT_TRUE(wglMakeCurrent(deadDc, rc));
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  step = 2;
  while (step != 3)
    std::this_thread::yield();
  ui.join();
  ASSERT_EQ(reborn, dead) << "the handle never came back";

  glViewport(0, 0, 10, 10);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  EXPECT_EQ(GetPropA(reborn, KVGL_FRONT_BITMAP_PROP), nullptr) << "the dead window's context drew into its successor";
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));

  // The new window gets a drawable of its own, of its own size.
  HDC hdc = GetDC(reborn);
  ASSERT_TRUE(SetPixelFormat(hdc, KVGL_SINGLE_BUFFERED, nullptr));
  HGLRC own = wglCreateContext(hdc);
  ASSERT_TRUE(wglMakeCurrent(hdc, own));
  ExpectClearFillsTheWindow(reborn, hdc, own, 80, 60, 0x03E0);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(own));
  ReleaseDC(reborn, hdc);
  DestroyWindow(reborn);
}

}  // namespace
