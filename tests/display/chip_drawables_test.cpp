// A context drawing by chip while its window changes under it, on the board at 640x480x16: made
// current on another window, left for another context, moved, resized, or destroyed by another
// thread. What the chip draws lands in the window at its place now, read back from the screen.
// The channel's requests carry 32-bit addresses: the i386 build runs these.
#include "chip_fixture.h"

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <thread>

namespace {

constexpr uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F;

// Undithered colours and window coordinates as object coordinates in the 100x100 viewport that
// every context here starts with; set once for a context, as a state change after a make-current
// would have the context validate its drawable again.
void UseWindowCoordinates() {
  glDisable(GL_DITHER);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 100, 0, 100, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void Clear(uint16_t colour) {
  glClearColor((colour >> 10 & 31) / 31.0f, (colour >> 5 & 31) / 31.0f, (colour & 31) / 31.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// A quad over (25, 25) - (75, 75) in window coordinates.
void Quad(uint16_t colour) {
  glColor3f((colour >> 10 & 31) / 31.0f, (colour >> 5 & 31) / 31.0f, (colour & 31) / 31.0f);
  glBegin(GL_QUADS);
  glVertex2f(25, 25);
  glVertex2f(75, 25);
  glVertex2f(75, 75);
  glVertex2f(25, 75);
  glEnd();
}

class ChipDrawables : public ChipBoard {
protected:
  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    for (KvglWindow &w : windows_) KvglDestroyWindow(&w);
    for (HWND w : bare_) DestroyWindow(w);
    ChipBoard::TearDown();
  }

  void Boot() {
    RmCoreReset(nullptr);
    DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
    ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board_), GdiBoardReady);
    booted_ = true;
    KvUserSetScreenSize(640, 480);
  }

  // A top-level window with its own context, current in this thread, whose chip channel is up.
  KvglWindow *Open(int x, int y, int width, int height, int format) {
    windows_.emplace_back();
    KvglWindow *w = &windows_.back();
    if (!KvglCreateWindow(x, y, width, height, format, w)) {
      ADD_FAILURE() << "no window";
      windows_.pop_back();
      return nullptr;
    }
    const HwContext *hc = CurrentHardware();
    EXPECT_TRUE(hc && hc->hw.ready && !hc->hw.lost) << "the chip channel did not come up";
    UseWindowCoordinates();
    return w;
  }

  // A window of the board's single- or double-buffered format, with no context of its own.
  HDC Bare(HWND parent, DWORD style, int x, int y, int width, int height, int format) {
    HWND hwnd = CreateWindowExA(0, "gl", "gl", style, x, y, width, height, parent, nullptr, nullptr, nullptr);
    bare_.push_back(hwnd);
    HDC hdc = GetDC(hwnd);
    EXPECT_TRUE(SetPixelFormat(hdc, format, nullptr));
    return hdc;
  }

  // The 5-5-5 word at (x, y) of the window's client area, y counted upward as in GL, read from the
  // screen.
  static uint16_t At(HWND hwnd, int x, int y) {
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    RECT client = {};
    GetClientRect(hwnd, &client);
    return ScreenWord(origin.x + x, origin.y + (client.bottom - 1 - y)) & 0x7FFF;
  }

  std::deque<KvglWindow> windows_;
  std::vector<HWND> bare_;
};

// One context made current on two windows in turn: each window's quad lands in that window, the
// second window's on its own clear and not on the first.
TEST_F(ChipDrawables, OneContextOnTwoWindowsDrawsEachQuadInItsOwnWindow) {
  Boot();
  for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
    SCOPED_TRACE(format == KVGL_SINGLE_BUFFERED ? "single-buffered" : "double-buffered");
    KvglWindow *first = Open(0, 0, 100, 100, format);
    ASSERT_NE(first, nullptr);
    HDC second = Bare(nullptr, WS_VISIBLE, 130, 0, 100, 100, format);
    const HDC dcs[2] = {first->hdc, second};
    const uint16_t colours[2] = {kRed, kGreen};
    for (int i = 0; i < 2; i++) {
      ASSERT_TRUE(wglMakeCurrent(dcs[i], first->hglrc));
      DrawOnChip([&] {
        Clear(kBlue);
        Quad(colours[i]);
        if (format == KVGL_DOUBLE_BUFFERED) EXPECT_TRUE(wglSwapBuffers(dcs[i]));
        glFinish();
      });
    }
    for (int i = 0; i < 2; i++) {
      HWND hwnd = WindowFromDC(dcs[i]);
      EXPECT_EQ(At(hwnd, 50, 50), colours[i]) << "window " << i;
      EXPECT_EQ(At(hwnd, 5, 5), kBlue) << "window " << i;
    }
    wglMakeCurrent(nullptr, nullptr);
    KvglDestroyWindow(first);
    windows_.clear();
  }
}

// A context left for another (or for none) sends what it queued: the other context's quad, made
// while the first waits, is on the screen when the first finishes.
TEST_F(ChipDrawables, LeavingAContextSendsWhatItQueued) {
  Boot();
  enum Leave { kOtherContext, kRelease };
  const struct {
    const char *name;
    Leave leave;
  } cases[] = {{"B made current on A's DC", kOtherContext}, {"B released", kRelease}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    KvglWindow *w = Open(0, 0, 100, 100, KVGL_SINGLE_BUFFERED);
    ASSERT_NE(w, nullptr);
    const HGLRC a = w->hglrc, b = wglCreateContext(w->hdc);
    ASSERT_NE(b, nullptr);
    Clear(kRed);
    glFinish();
    ASSERT_EQ(At(w->hwnd, 50, 50), kRed);
    ASSERT_TRUE(wglMakeCurrent(w->hdc, b));
    UseWindowCoordinates();
    Quad(kGreen);
    if (c.leave == kRelease) ASSERT_TRUE(wglMakeCurrent(w->hdc, nullptr));
    ASSERT_TRUE(wglMakeCurrent(w->hdc, a));
    glFinish();
    EXPECT_EQ(At(w->hwnd, 50, 50), kGreen);
    EXPECT_EQ(At(w->hwnd, 5, 5), kRed);
    wglMakeCurrent(nullptr, nullptr);
    EXPECT_TRUE(wglDeleteContext(b));
    KvglDestroyWindow(w);
    windows_.clear();
  }
}

// The window moves (and may change size) while its context stays current: the next quad lands at
// the new place (single-buffered), and glReadPixels of the front reads the new place
// (double-buffered); the old place keeps what it had.
TEST_F(ChipDrawables, AWindowMovedWhileCurrentIsDrawnAndReadAtItsNewPlace) {
  Boot();
  enum Move { kMoved, kMovedAndResized, kParentMoved };
  const struct {
    const char *name;
    Move move;
  } moves[] = {{"moved", kMoved}, {"moved and resized", kMovedAndResized}, {"its parent moved", kParentMoved}};
  for (const auto &m : moves) {
    for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
      SCOPED_TRACE(m.name);
      SCOPED_TRACE(format == KVGL_SINGLE_BUFFERED ? "single-buffered" : "double-buffered");
      HWND parent = nullptr, hwnd;
      HDC hdc;
      if (m.move == kParentMoved) {
        parent = CreateWindowExA(0, "p", "p", WS_VISIBLE, 20, 30, 200, 200, nullptr, nullptr, nullptr, nullptr);
        bare_.push_back(parent);
        hdc = Bare(parent, WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, format);
      } else {
        hdc = Bare(nullptr, WS_VISIBLE, 30, 40, 100, 100, format);
      }
      hwnd = WindowFromDC(hdc);
      HGLRC rc = wglCreateContext(hdc);
      ASSERT_NE(rc, nullptr);
      ASSERT_TRUE(wglMakeCurrent(hdc, rc));
      ASSERT_FALSE(CurrentHardware()->hw.lost);
      UseWindowCoordinates();
      Clear(kBlue);
      if (format == KVGL_DOUBLE_BUFFERED) wglSwapBuffers(hdc);
      glFinish();
      POINT old = {0, 0};
      ClientToScreen(hwnd, &old);
      ASSERT_EQ(At(hwnd, 50, 50), kBlue);

      if (m.move == kParentMoved)
        SetWindowPos(parent, nullptr, 300, 200, 200, 200, SWP_NOZORDER);
      else
        SetWindowPos(hwnd, nullptr, 300, 200, m.move == kMoved ? 100 : 120, m.move == kMoved ? 100 : 110,
                     SWP_NOZORDER);
      DrawOnChip([&] {
        Quad(kGreen);
        if (format == KVGL_DOUBLE_BUFFERED) wglSwapBuffers(hdc);
        glFinish();
      });
      EXPECT_EQ(At(hwnd, 50, 50), kGreen);
      EXPECT_EQ(ScreenWord(old.x + 50, old.y + 49) & 0x7FFF, kBlue) << "the old place took the quad";
      if (format == KVGL_DOUBLE_BUFFERED) {
        GLubyte rgb[3] = {};
        glReadBuffer(GL_FRONT);
        glReadPixels(50, 50, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        EXPECT_EQ(rgb[0], 0);
        EXPECT_EQ(rgb[1], 255) << "glReadPixels read the front at the old place";
        EXPECT_EQ(rgb[2], 0);
      }
      wglMakeCurrent(nullptr, nullptr);
      EXPECT_TRUE(wglDeleteContext(rc));
      for (HWND w : bare_) DestroyWindow(w);
      bare_.clear();
    }
  }
}

// A depth-tested scene of a clear, shaded triangles, lines and wide points over the whole window,
// drawn by chip into the front of a 100x100 window.
void OverlappingScene() {
  glEnable(GL_DEPTH_TEST);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  Clear(kBlue);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0), glVertex3f(-10, -10, 0.2f);
  glColor3f(0, 1, 0), glVertex3f(110, 20, 0.2f);
  glColor3f(0, 0, 1), glVertex3f(40, 115, 0.2f);
  glColor3f(1, 1, 0), glVertex3f(-5, 105, -0.5f);  // in front of the first
  glColor3f(1, 1, 0), glVertex3f(60, 95, -0.5f);
  glColor3f(0, 1, 1), glVertex3f(5, 0, -0.5f);
  glColor3f(1, 1, 1), glVertex3f(0, 0, 0.6f);  // behind it: hidden where they meet
  glColor3f(1, 1, 1), glVertex3f(100, 0, 0.6f);
  glColor3f(1, 1, 1), glVertex3f(100, 60, 0.6f);
  glEnd();
  glBegin(GL_LINES);
  for (int i = 0; i < 10; i++) {
    glColor3f(1, 0, 1);
    glVertex3f(0.5f, 3.5f + 10 * i, -0.8f);
    glVertex3f(99.5f, 8.5f + 10 * i, -0.8f);
  }
  glEnd();
  glPointSize(3);
  glBegin(GL_POINTS);
  for (int i = 0; i <= 10; i++) glColor3f(0, 0.5f, 0), glVertex3f(1.5f + 9.7f * i, 98.5f - 9.7f * i, -0.9f);
  glEnd();
  glPointSize(1);
  glDisable(GL_DEPTH_TEST);
}

// A window partly off the screen, on each side, shows the pixels it shows wholly on the screen: the
// chip draws every visible pixel where the same scene drawn at an on-screen place puts it, and no
// pixel of the screen outside the window changes.
TEST_F(ChipDrawables, AWindowPartlyOffTheScreenShowsWhatTheSameWindowShowsOnIt) {
  Boot();
  const struct {
    const char *name;
    int x, y;
  } places[] = {{"top left", -30, -20}, {"left", -61, 200},   {"top", 300, -47},
                {"right", 590, 150},    {"bottom", 200, 431}, {"bottom right", 613, 466}};
  HDC hdc = Bare(nullptr, WS_VISIBLE, 100, 100, 100, 100, KVGL_SINGLE_BUFFERED);
  HWND hwnd = WindowFromDC(hdc);
  HGLRC rc = wglCreateContext(hdc);
  ASSERT_TRUE(wglMakeCurrent(hdc, rc));
  ASSERT_FALSE(CurrentHardware()->hw.lost);
  UseWindowCoordinates();
  DrawOnChip([] {
    OverlappingScene();
    glFinish();
  });
  uint16_t onScreen[100][100];
  std::set<uint16_t> colours;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++) colours.insert(onScreen[y][x] = At(hwnd, x, y));
  ASSERT_TRUE(colours.count(kBlue) && colours.count(0x7C1F) && colours.size() > 100u)
      << "the scene did not reach the screen: " << colours.size() << " colours";
  for (const auto &place : places) {
    SCOPED_TRACE(place.name);
    SetWindowPos(hwnd, nullptr, place.x, place.y, 100, 100, SWP_NOZORDER);
    std::vector<uint16_t> before(640 * 480);
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) before[y * 640 + x] = ScreenWord(x, y);
    DrawOnChip([] {
      OverlappingScene();
      glFinish();
    });
    int wrong = 0, changed = 0, shown = 0;
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        const int wx = x - place.x, row = y - place.y;
        if (wx >= 0 && wx < 100 && row >= 0 && row < 100) {
          shown++;
          const uint16_t want = onScreen[99 - row][wx], got = ScreenWord(x, y) & 0x7FFF;
          if (got != want && wrong++ == 0)
            ADD_FAILURE() << "window pixel (" << wx << ", " << 99 - row << ") is 0x" << std::hex << got << ", on the screen 0x"
                          << want;
        } else if (ScreenWord(x, y) != before[y * 640 + x] && changed++ == 0) {
          ADD_FAILURE() << "the screen at (" << x << ", " << y << ") outside the window changed";
        }
      }
    }
    EXPECT_GT(shown, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(changed, 0);
  }
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
}

// A single-buffered window whose top right another window covers (its visible part an L): the
// quad over its middle keeps off the cover and lands on every pixel of the window that shows; once
// the cover goes, the chip draws the front again and reaches the pixels the cover hid.
TEST_F(ChipDrawables, AFrontPartlyCoveredIsDrawnWhereItShowsAndByChipOnceUncovered) {
  Boot();
  KvglWindow *w = Open(0, 0, 100, 100, KVGL_SINGLE_BUFFERED);
  ASSERT_NE(w, nullptr);
  DrawOnChip([] {
    Clear(kBlue);
    glFinish();
  });
  HWND cover = CreateWindowExA(0, "gl", "cover", WS_VISIBLE, 60, -10, 80, 40, nullptr, nullptr, nullptr, nullptr);
  bare_.push_back(cover);
  const RECT hidden = {60, 0, 100, 30};  // the window's pixels under the cover, rows from the top
  std::vector<uint16_t> before(640 * 480);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) before[y * 640 + x] = ScreenWord(x, y);
  Quad(kRed);
  glFinish();
  int wrong = 0, changed = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      const bool under = x >= hidden.left && x < hidden.right && y >= hidden.top && y < hidden.bottom;
      const bool shown = x < 100 && y < 100 && !under;
      const bool quad = x >= 25 && x < 75 && y >= 25 && y < 75;
      if (!shown) {
        if (ScreenWord(x, y) != before[y * 640 + x] && changed++ == 0)
          ADD_FAILURE() << "the screen at (" << x << ", " << y << ") where the window does not show changed";
      } else if ((ScreenWord(x, y) & 0x7FFF) != (quad ? kRed : kBlue) && wrong++ == 0) {
        ADD_FAILURE() << "window pixel (" << x << ", " << y << " from the top) is 0x" << std::hex << ScreenWord(x, y);
      }
    }
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(wrong, 0);

  ASSERT_TRUE(DestroyWindow(cover));
  bare_.pop_back();
  DrawOnChip([] {
    Quad(kGreen);
    glFinish();
  });
  EXPECT_EQ(CurrentHardware()->hw.softwareFallback, 0) << "the uncovered front is still drawn in software";
  EXPECT_EQ(At(w->hwnd, 70, 70), kGreen) << "the pixel the cover hid";
  EXPECT_EQ(At(w->hwnd, 50, 50), kGreen);
  EXPECT_EQ(At(w->hwnd, 90, 90), kBlue);
}

// A window grows while its context is current, a second window is made and cleared by its own
// context, and the first context draws again: its quad is in its window.
TEST_F(ChipDrawables, AWindowResizedWhileCurrentKeepsItsBuffersAfterAnotherWindowComes) {
  Boot();
  for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
    SCOPED_TRACE(format == KVGL_SINGLE_BUFFERED ? "single-buffered" : "double-buffered");
    KvglWindow *first = Open(0, 0, 100, 100, format);
    ASSERT_NE(first, nullptr);
    Clear(kBlue);
    glFinish();
    SetWindowPos(first->hwnd, nullptr, 0, 0, 120, 120, SWP_NOZORDER);
    KvglWindow *second = Open(200, 0, 100, 100, format);
    ASSERT_NE(second, nullptr);
    Clear(kRed);
    if (format == KVGL_DOUBLE_BUFFERED) wglSwapBuffers(second->hdc);
    glFinish();
    ASSERT_TRUE(wglMakeCurrent(first->hdc, first->hglrc));
    DrawOnChip([&] {
      Clear(kBlue);
      Quad(kGreen);
      if (format == KVGL_DOUBLE_BUFFERED) wglSwapBuffers(first->hdc);
      glFinish();
    });
    EXPECT_EQ(At(first->hwnd, 50, 50), kGreen);
    EXPECT_EQ(At(first->hwnd, 110, 110), kBlue);
    EXPECT_EQ(At(second->hwnd, 50, 50), kRed);
    wglMakeCurrent(nullptr, nullptr);
    for (KvglWindow &w : windows_) KvglDestroyWindow(&w);
    windows_.clear();
  }
}

// A single-buffered window away from the screen's origin destroyed by another thread while this
// one draws on it by chip: the finish returns, and what was queued before the end, or drawn after
// it, never reaches the screen where the window was.
TEST_F(ChipDrawables, AFinishOnAWindowAnotherThreadDestroyedReturns_Threads) {
  Boot();
  enum When { kThenFinished, kThenDrawnAndFinished, kWhileDrawing };
  const struct {
    const char *name;
    When when;
  } cases[] = {{"destroyed, then finished", kThenFinished},
               {"destroyed, then drawn on and finished", kThenDrawnAndFinished},
               {"destroyed while the thread draws", kWhileDrawing}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    KvglWindow *w = Open(150, 100, 100, 100, KVGL_SINGLE_BUFFERED);
    ASSERT_NE(w, nullptr);
    Clear(kBlue);
    glFinish();
    ASSERT_EQ(At(w->hwnd, 50, 50), kBlue);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    std::atomic<int> phase{0};  // 1: drew and queued, 2: the window is gone, 3: the thread is done
    std::thread render([&] {
      if (wglMakeCurrent(w->hdc, w->hglrc)) {
        Quad(kGreen);
        glFinish();
        Quad(kRed);
        phase = 1;
        if (c.when == kWhileDrawing) {
          for (int i = 0; i < 50 || phase != 2; i++) {
            Quad(i % 2 ? kRed : kGreen);
            glFinish();
          }
        } else {
          while (phase != 2) std::this_thread::yield();
          if (c.when == kThenDrawnAndFinished) Quad(kRed);
        }
        glFinish();
        wglMakeCurrent(nullptr, nullptr);
      }
      phase = 3;
    });
    while (phase == 0) std::this_thread::yield();
    ASSERT_TRUE(DestroyWindow(w->hwnd));
    if (phase == 1) phase = 2;
    const auto start = std::chrono::steady_clock::now();
    while (phase != 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (phase != 3) {
      // The thread spins for ever: nothing else this process could do would end it.
      fprintf(stderr, "glFinish on the destroyed window never returned (%s)\n", c.name);
      fflush(stderr);
      _exit(1);
    }
    render.join();
    if (c.when != kWhileDrawing)
      EXPECT_EQ(ScreenWord(150 + 50, 100 + 49) & 0x7FFF, kGreen) << "red reached the screen after the end";
    EXPECT_EQ(KvxErrorCount(), 0u);
    EXPECT_TRUE(wglDeleteContext(w->hglrc));
    windows_.clear();
  }
}

}  // namespace
