// A clear of a window's front buffer on the board at 640x480x16 while the window's visible part
// changes: the clear covers what the clip list says at its own lock, which may bring a shorter
// list than the one the context validated with.
#include <atomic>
#include <random>
#include <thread>

#include "board_fixture.h"
#include "frame/glapi.h"

namespace {

const RECT kWindow = {0, 0, 64, 64};
const RECT kCover = {20, 20, 40, 40};  // in front of the window's middle: four visible rectangles

struct FrontClears : BoardWindows {
  static GLushort ScreenAt(int x, int y) {
    return ((const GLushort *)(__wglDDraw.frameBase + (size_t)y * 1280))[x] & 0x7FFF;
  }
};

// The window is uncovered between two clears: the second clear's lock loads the one rectangle
// that remains, and the clear covers the whole window from it, and nothing beside it.
TEST_F(FrontClears, AClearAfterTheWindowWasUncoveredCoversItFromTheNewList) {
  const struct Case {
    const char *name;
    GLboolean blue;     // the blue channel written
    GLushort expected;  // a red clear over the blue one
  } cases[] = {{"all channels written", GL_TRUE, 0x7C00}, {"blue kept", GL_FALSE, 0x7C1F}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HDC hdc = GetDC(Window(kWindow.left, kWindow.top, 64, 64));
    HWND cover = Window(kCover.left, kCover.top, kCover.right - kCover.left, kCover.bottom - kCover.top);
    ASSERT_TRUE(SetPixelFormat(hdc, 1, nullptr));
    ULONG_PTR id = DrvCreateContext(hdc);
    contexts.push_back(id);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    glDisable(GL_DITHER);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    const GLushort beside = ScreenAt(kWindow.right, 10);

    // Uncovered: the page now holds one rectangle, which the clear's lock loads.
    ASSERT_TRUE(DestroyWindow(cover));
    glColorMask(GL_TRUE, GL_TRUE, c.blue, GL_TRUE);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    int wrong = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        const bool covered = x >= kCover.left && x < kCover.right && y >= kCover.top && y < kCover.bottom;
        if (covered && !c.blue) continue;  // what the cover left there is kept in blue
        const GLushort got = ScreenAt(x, y);
        if (got != c.expected && wrong++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": 0x" << std::hex << got;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ScreenAt(kWindow.right, 10), beside);
    TearDown();
    SetUp();
  }
}

// Render threads clear the fronts of their windows over and over, every other clear with the blue
// channel kept, while this thread makes and destroys windows in front of them and finally destroys
// the render windows under their contexts: every clear reads the list its own lock loaded.
TEST_F(FrontClears, ClearsWhileWindowsInFrontComeAndGoAndTheirOwnEnd_Threads) {
  const int kThreads = 3, kRounds = 150;
  const GLushort colours[kThreads] = {0x7C00, 0x03E0, 0x001F};
  HWND render[kThreads];
  HDC dcs[kThreads];
  for (int i = 0; i < kThreads; i++) {
    render[i] = CreateWindowExA(0, "gl", "gl", WS_VISIBLE, 100 * i, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    dcs[i] = GetDC(render[i]);
    ASSERT_TRUE(SetPixelFormat(dcs[i], 1, nullptr));
  }
  enum { kChurning, kSettle, kSettled, kEnding, kStop };
  std::atomic<int> phase{kChurning}, settled{0}, failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&, i] {
      const ULONG_PTR id = DrvCreateContext(dcs[i]);
      if (!id || !DrvSetContext(dcs[i], id, nullptr)) {
        failures++;
        settled++;
        return;
      }
      glDisable(GL_DITHER);
      const GLushort c = colours[i];
      glClearColor((c >> 10 & 31) / 31.0f, (c >> 5 & 31) / 31.0f, (c & 31) / 31.0f, 1);
      bool done = false;
      for (int n = 0;; n++) {
        const int now = phase;
        if (now == kStop) break;
        // Once its settled clear is made, a thread leaves the screen alone while it is read.
        if (done && now != kEnding) {
          std::this_thread::yield();
          continue;
        }
        const bool masked = n % 2 && now == kChurning;
        glColorMask(GL_TRUE, GL_TRUE, masked ? GL_FALSE : GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        if (glGetError() != GL_NO_ERROR) failures++;
        if (now == kSettle && !done) {
          done = true;
          settled++;
        }
      }
      if (!DrvReleaseContext(id) || !DrvDeleteContext(id)) failures++;
      DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
    });
  std::mt19937 random(7);
  for (int round = 0; round < kRounds; round++) {
    std::uniform_int_distribution<int> place(-20, 300), size(4, 60);
    HWND cover = CreateWindowExA(0, "c", "c", WS_VISIBLE, place(random), place(random) % 80, size(random),
                                 size(random), nullptr, nullptr, nullptr, nullptr);
    std::this_thread::yield();
    DestroyWindow(cover);
  }
  // Nothing in front any more: a clear made after this covers each whole window.
  phase = kSettle;
  while (settled < kThreads) std::this_thread::yield();
  phase = kSettled;
  for (int i = 0; i < kThreads; i++) {
    int wrong = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) wrong += ScreenAt(100 * i + x, y) != colours[i];
    EXPECT_EQ(wrong, 0) << "window " << i;
  }
  phase = kEnding;
  for (int i = 0; i < kThreads; i++) {
    std::this_thread::yield();
    ReleaseDC(render[i], dcs[i]);
    DestroyWindow(render[i]);
  }
  phase = kStop;
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
