// A window on the board destroyed by another thread while a context draws on it by chip: what
// the context queued for the chip before the end and sends after it is dropped, as after a
// display mode change. The chip's channel takes 32-bit addresses: the i386 build runs these.
#include "chip_fixture.h"

#include <atomic>
#include <thread>

namespace {

class ChipDeadWindow : public ChipBoard {};

// The window destroyed by another thread while this one draws on it by chip (a window closed by
// its interface thread under the thread that renders there): a triangle queued for the chip
// before the destruction and flushed after it never reaches the screen, which keeps what the
// chip drew before.
TEST_F(ChipDeadWindow, AWindowDestroyedByAnotherThreadTakesNothingFlushedAfterIt_Threads) {
  OpenOnBoard();
  const HwContext *hc = CurrentHardware();
  constexpr uint16_t kBlue = 0x001F, kGreen = 0x03E0;
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const int x = kSize / 2, y = kSize / 2;
  ASSERT_EQ(ScreenWord(x, y) & 0x7FFF, kBlue);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  enum { kStarting, kQueued, kDestroyed, kFailed };
  std::atomic<int> phase{kStarting};
  bool chipDrew = false, queued = false;
  uint16_t before = 0, after = 0;
  std::thread render([&] {
    if (!wglMakeCurrent(window_.hdc, window_.hglrc)) {
      phase = kFailed;
      return;
    }
    const auto cover = [](GLfloat red, GLfloat green) {  // the whole client area
      glColor3f(red, green, 0);
      glBegin(GL_TRIANGLES);
      glVertex2f(-1, -1);
      glVertex2f(3, -1);
      glVertex2f(-1, 3);
      glEnd();
    };
    const unsigned kicked = hc->hw.kickoffCount;
    cover(0, 1);
    glFinish();
    chipDrew = hc->hw.kickoffCount > kicked && !hc->hw.softwareFallback;
    before = ScreenWord(x, y) & 0x7FFF;
    cover(1, 0);
    queued = hc->hw.pending == 1;
    phase = kQueued;
    while (phase != kDestroyed) {
    }
    glFinish();
    after = ScreenWord(x, y) & 0x7FFF;
    wglMakeCurrent(nullptr, nullptr);
  });
  while (phase == kStarting) {
  }
  const bool destroyed = phase == kQueued && DestroyWindow(window_.hwnd);
  phase = kDestroyed;
  render.join();
  ASSERT_TRUE(destroyed);
  ASSERT_TRUE(chipDrew) << "the render thread did not draw by chip";
  ASSERT_EQ(before, kGreen);
  ASSERT_TRUE(queued) << "the second triangle did not wait in the queue";
  EXPECT_EQ(after, before) << "the triangle flushed after the window's end reached the screen";
  EXPECT_EQ(KvxErrorCount(), 0u);
}

}  // namespace
