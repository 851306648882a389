// A window's ordinary life under a current context, in software and on the board: every
// situation a program puts its window in (resized, moved, its parent moved, the context moved to
// another window, a second context on it, the window destroyed by another thread, a memory DC's
// bitmap changed) crossed with every way of writing and reading pixels, single- and
// double-buffered. Each pixel lands in the buffer of the window as it is now; a window that is gone
// is drawn nowhere (its handle's next window keeps its own pixels); nothing is written outside the
// buffers. On the board the fronts lie on the screen, so the window is read there at its present
// place, and every other pixel of the screen (its old place among them) must keep what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <random>
#include <stdlib.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "current_context.h"
#include "dib16.h"
#include "frame/wgl.h"
#include "gdi/display_driver.h"
#include "hw/hw_context.h"
#include "kvx/engine.h"
#include "kvx/kvx.h"
#include "opengl32/front.h"
#include "screen_board.h"
#include "win32/process.h"
#include "win32/user32.h"
#include "window_buffers.h"
#include "../engine_errors.h"

namespace {

constexpr int kX = 200, kY = 120, kLifeWidth = 64, kLifeHeight = 48;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr uint16_t kRed = 0x7C00;
constexpr uint16_t kOffTheScreen = 0xFFFF;  // no 5-5-5 word: a window pixel the screen does not show

// Where the table runs: in software, each window's buffers in memory of the client driver's; or on
// the board booted at 640x480x16, where a window's front is its place on the screen and the chip
// draws (in the i386 build; the host build's client driver has no channel and draws into video
// memory itself).
enum LifePath { kSoftware, kBoard };

// What a situation leaves: the context current, and where its pixels must land (the window's
// buffer at its present size, or a memory DC's bits), or nowhere; a window that must keep its own
// pixels; what to take down afterwards.
struct LifeScene {
  LifePath path = kSoftware;
  HWND target = nullptr;
  HDC targetDc = nullptr;
  int width = 0, height = 0;
  uint16_t *bits = nullptr;  // a memory DC's drawing target
  HWND bystander = nullptr;  // the window on a gone window's handle: drawn by no context of ours
  std::vector<HWND> covers;  // windows in front of the target, whose pixels no context of ours draws
  std::vector<HWND> windows;
  std::vector<HGLRC> contexts;
  std::vector<HDC> memoryDCs;
  std::vector<HBITMAP> bitmaps;
  // The situation's last step, taken once the operation's state is set, so that no state change
  // of the context (which validates it again) comes between the window's change and the drawing.
  std::function<void()> change;
  bool nowhere() const { return !target && !bits; }
};

HWND MakeWindow(LifeScene *s, int x, int y, int width, int height, int format, HDC *dc, HWND parent = nullptr) {
  HWND hwnd = CreateWindowExA(0, "test", "life", parent ? WS_CHILD | WS_VISIBLE : WS_VISIBLE, x, y, width,
                              height, parent, nullptr, nullptr, nullptr);
  s->windows.push_back(hwnd);
  *dc = GetDC(hwnd);
  SetPixelFormat(*dc, format, nullptr);
  return hwnd;
}

HGLRC CurrentOn(LifeScene *s, HDC dc) {
  HGLRC rc = wglCreateContext(dc);
  s->contexts.push_back(rc);
  EXPECT_TRUE(wglMakeCurrent(dc, rc));
  // On the i386 board every window's context draws by chip: a row drawn in software there would
  // say nothing of the chip's words.
  if (s->path == kBoard && sizeof(void *) == 4 && WindowFromDC(dc)) {
    const HwContext *hc = (const HwContext *)CurrentGlContext();
    EXPECT_TRUE(hc && hc->hw.ready && !hc->hw.lost) << "the chip channel did not come up";
  }
  return rc;
}

void ClearBoth(bool doubleBuffered) {
  glDisable(GL_DITHER);
  glClearColor(0, 0, 0, 1);
  glDrawBuffer(GL_FRONT);
  glClear(GL_COLOR_BUFFER_BIT);
  if (doubleBuffered) {
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glFinish();
}

// The usual start: a window at (kX, kY) with the context current and both buffers black.
HGLRC Start(LifeScene *s, int format, HDC *dc) {
  HWND hwnd = MakeWindow(s, kX, kY, kLifeWidth, kLifeHeight, format, dc);
  HGLRC rc = CurrentOn(s, *dc);
  ClearBoth(format == KVGL_DOUBLE_BUFFERED);
  s->target = hwnd;
  s->targetDc = *dc;
  s->width = kLifeWidth;
  s->height = kLifeHeight;
  return rc;
}

// Who changes the window: this thread, or a thread of its own that has called OpenGL (as every
// thread started after the driver's load has been seen by it on Windows) or never has.
enum Mover { kThisThread, kThreadThatCalledGl, kThreadThatNeverCalledGl };

// The target's window moved to (x, y) at its new size.
void ChangeTo(LifeScene *s, int x, int y, int width, int height, Mover mover = kThisThread) {
  HWND hwnd = s->target;
  s->width = width;
  s->height = height;
  s->change = [=] {
    auto move = [=] {
      if (mover == kThreadThatCalledGl)
        EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
      EXPECT_TRUE(MoveWindow(hwnd, x, y, width, height, FALSE));
    };
    if (mover == kThisThread)
      return move();
    std::thread ui(move);
    ui.join();
  };
}

// Makes windows until one takes the handle `old` had; the others go again.
HWND UntilHandleComesBack(HWND old, int width, int height) {
  HWND h = nullptr;
  for (int i = 0; i < 40000 && h != old; i++) {
    if (h)
      DestroyWindow(h);
    h = CreateWindowExA(0, "test", "next", WS_VISIBLE, kX, kY, width, height, nullptr, nullptr, nullptr, nullptr);
  }
  return h;
}

// A window destroyed by a thread of its own that never called OpenGL, optionally followed by new
// windows until one takes its handle: the window is made at once, and goes as the last step.
void DestroyedByAnotherThread(LifeScene *s, int format, bool reuse) {
  struct Ui {
    std::atomic<int> step{0};
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    std::thread thread;
  };
  auto ui = std::make_shared<Ui>();
  ui->thread = std::thread([ui, s, reuse] {
    ui->hwnd = CreateWindowExA(0, "test", "dies", WS_VISIBLE, kX, kY, kLifeWidth, kLifeHeight, nullptr, nullptr, nullptr,
                               nullptr);
    ui->dc = GetDC(ui->hwnd);
    ui->step = 1;
    while (ui->step != 2)
      std::this_thread::yield();
    ReleaseDC(ui->hwnd, ui->dc);
    DestroyWindow(ui->hwnd);
    if (reuse)
      s->bystander = UntilHandleComesBack(ui->hwnd, kLifeWidth * 2, kLifeHeight * 2);
  });
  while (ui->step != 1)
    std::this_thread::yield();
  SetPixelFormat(ui->dc, format, nullptr);
  CurrentOn(s, ui->dc);
  ClearBoth(format == KVGL_DOUBLE_BUFFERED);
  s->width = kLifeWidth;
  s->height = kLifeHeight;
  s->change = [ui, s, reuse] {
    ui->step = 2;
    ui->thread.join();
    if (s->bystander)
      s->windows.push_back(s->bystander);
    EXPECT_TRUE(!reuse || s->bystander == ui->hwnd) << "the handle never came back";
  };
}

// A top-level window made after the target, so in front of it: it shows where it lies.
void Cover(LifeScene *s, int x, int y, int width, int height) {
  HWND hwnd = CreateWindowExA(0, "test", "cover", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
  s->windows.push_back(hwnd);
  s->covers.push_back(hwnd);
}

struct Situation {
  const char *name;
  std::function<void(LifeScene *, int format)> make;
};

const Situation kSituations[] = {
    {"resized larger", [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, kX, kY, 96, 80); }},
    {"resized smaller", [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, kX, kY, 40, 30); }},
    {"resized tall and narrow", [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, kX, kY, 16, 120); }},
    {"resized several times between make-currents, each on a DC of the moment",
     [](LifeScene *s, int f) {
       HDC dc;
       HGLRC rc = Start(s, f, &dc);
       const int sizes[][2] = {{207, 165}, {183, 23}, {30, 160}, {183, 23}, {16, 200}};
       for (const auto &size : sizes) {
         ASSERT_TRUE(MoveWindow(s->target, kX, kY, size[0], size[1], FALSE));
         s->width = size[0];
         s->height = size[1];
         ReleaseDC(s->target, s->targetDc);
         s->targetDc = GetDC(s->target);
         ASSERT_TRUE(wglMakeCurrent(s->targetDc, rc));
       }
     }},
    {"moved", [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, kX + 130, kY + 20, kLifeWidth, kLifeHeight); }},
    // Only the display driver's page tells of this one: the board follows it at the next primitive,
    // and software buffers do not depend on the window's place.
    {"moved by a thread that never called OpenGL",
     [](LifeScene *s, int f) {
       HDC dc;
       Start(s, f, &dc);
       ChangeTo(s, kX + 130, kY + 20, kLifeWidth, kLifeHeight, kThreadThatNeverCalledGl);
     }},
    {"moved partly off the screen at the top left",
     [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, -30, -20, kLifeWidth, kLifeHeight); }},
    {"moved partly off the screen at the bottom right by another thread",
     [](LifeScene *s, int f) {
       HDC dc;
       Start(s, f, &dc);
       ChangeTo(s, kScreenWidth - 30, kScreenHeight - 20, kLifeWidth, kLifeHeight, kThreadThatCalledGl);
     }},
    {"moved and resized", [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, 10, 300, 90, 70); }},
    {"moved and resized by another thread",
     [](LifeScene *s, int f) { HDC dc; Start(s, f, &dc); ChangeTo(s, 10, 300, 90, 70, kThreadThatCalledGl); }},
    {"its parent moved",
     [](LifeScene *s, int f) {
       HDC parentDc, dc;
       HWND parent = MakeWindow(s, kX, kY, 200, 150, 0, &parentDc);
       ReleaseDC(parent, parentDc);
       s->target = MakeWindow(s, 10, 10, kLifeWidth, kLifeHeight, f, &dc, parent);
       s->targetDc = dc;
       s->width = kLifeWidth;
       s->height = kLifeHeight;
       CurrentOn(s, dc);
       ClearBoth(f == KVGL_DOUBLE_BUFFERED);
       s->change = [parent] { EXPECT_TRUE(MoveWindow(parent, kX + 100, kY + 50, 200, 150, FALSE)); };
     }},
    {"the context moved to a window of another size",
     [](LifeScene *s, int f) {
       HDC dc, other;
       HGLRC rc = Start(s, f, &dc);
       s->target = MakeWindow(s, kX + 100, kY, 120, 30, f, &other);
       s->targetDc = other;
       s->width = 120;
       s->height = 30;
       ASSERT_TRUE(wglMakeCurrent(other, rc));
       ClearBoth(f == KVGL_DOUBLE_BUFFERED);
     }},
    {"two contexts on the window, a bare make-current between them",
     [](LifeScene *s, int f) {
       HDC dc;
       Start(s, f, &dc);
       HGLRC second = wglCreateContext(dc);
       s->contexts.push_back(second);
       ASSERT_TRUE(wglMakeCurrent(dc, second));
       glDisable(GL_DITHER);
       glClearColor(0, 0, 1, 1);
       glClear(GL_COLOR_BUFFER_BIT);
       ASSERT_TRUE(wglMakeCurrent(dc, s->contexts[0]));
       ClearBoth(f == KVGL_DOUBLE_BUFFERED);
     }},
    // The left half stays in view whole, so the copy's source holds what the context drew.
    {"partly covered by another window, its visible part an L",
     [](LifeScene *s, int f) {
       HDC dc;
       Start(s, f, &dc);
       s->change = [s] { Cover(s, kX + 40, kY - 10, 50, 30); };
     }},
    {"under two windows from the start, its visible part several rectangles",
     [](LifeScene *s, int f) {
       HWND hwnd = CreateWindowExA(0, "test", "life", WS_VISIBLE, kX, kY, kLifeWidth, kLifeHeight, nullptr, nullptr,
                                   nullptr, nullptr);
       s->windows.push_back(hwnd);
       Cover(s, kX + 44, kY + 10, 40, 15);
       Cover(s, kX + 36, kY + 36, 10, 30);
       HDC dc = GetDC(hwnd);
       SetPixelFormat(dc, f, nullptr);
       CurrentOn(s, dc);
       ClearBoth(f == KVGL_DOUBLE_BUFFERED);
       s->target = hwnd;
       s->targetDc = dc;
       s->width = kLifeWidth;
       s->height = kLifeHeight;
     }},
    {"destroyed by another thread", [](LifeScene *s, int f) { DestroyedByAnotherThread(s, f, false); }},
    {"destroyed by another thread, its handle reused", [](LifeScene *s, int f) { DestroyedByAnotherThread(s, f, true); }},
    {"a memory DC's bitmap selected out and deleted, then made current again",
     [](LifeScene *s, int f) {
       if (f != KVGL_SINGLE_BUFFERED)
         return;  // a memory DC has no double-buffered format
       HDC dc = CreateCompatibleDC(nullptr);
       s->memoryDCs.push_back(dc);
       void *p = nullptr;
       HBITMAP first = KvTestDib16(dc, kLifeWidth, kLifeHeight, false, &p);
       HGDIOBJ initial = SelectObject(dc, first);
       SetPixelFormat(dc, f, nullptr);
       HGLRC rc = CurrentOn(s, dc);
       ClearBoth(false);
       HBITMAP second = KvTestDib16(dc, 50, 40, false, &p);
       s->bitmaps.push_back(second);
       SelectObject(dc, second);
       ASSERT_TRUE(DeleteObject(first));
       ASSERT_TRUE(wglMakeCurrent(dc, rc));
       s->bits = (uint16_t *)p;
       s->width = 50;
       s->height = 40;
       (void)initial;
     }},
};

enum Check { kDrawn, kReadFront, kReadBack };

// Sets up an orthographic projection of the window's pixels.
void PixelProjection(const LifeScene &s) {
  glViewport(0, 0, s.width, s.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, s.width, 0, s.height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// An operation sets its state first (before the situation's last step) and then writes kRed over
// the whole window with no state change between.
struct Operation {
  const char *name;
  Check check;
  std::function<void(const LifeScene &)> prepare, run;
};

void RedColour(const LifeScene &s) {
  PixelProjection(s);
  glColor3f(1, 0, 0);
}

void RedClearColour(const LifeScene &) { glClearColor(1, 0, 0, 1); }

const Operation kOperations[] = {
    {"clear", kDrawn, RedClearColour, [](const LifeScene &) { glClear(GL_COLOR_BUFFER_BIT); }},
    {"quad", kDrawn, RedColour, [](const LifeScene &s) { glRectf(0, 0, (GLfloat)s.width, (GLfloat)s.height); }},
    {"line", kDrawn, RedColour,
     [](const LifeScene &s) {
       glBegin(GL_LINES);
       for (int y = 0; y < s.height; y++) {
         glVertex2f(0, y + 0.5f);
         glVertex2f((GLfloat)s.width, y + 0.5f);
       }
       glEnd();
     }},
    {"glDrawPixels", kDrawn,
     [](const LifeScene &s) {
       PixelProjection(s);
       glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
       glRasterPos2i(0, 0);
     },
     [](const LifeScene &s) {
       std::vector<GLubyte> red((size_t)s.width * s.height * 3);
       for (size_t i = 0; i < red.size(); i += 3)
         red[i] = 255;
       glDrawPixels(s.width, s.height, GL_RGB, GL_UNSIGNED_BYTE, red.data());
     }},
    {"glCopyPixels", kDrawn,
     [](const LifeScene &s) {
       PixelProjection(s);
       GLint drawBuffer = 0;
       glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
       glReadBuffer((GLenum)drawBuffer);
       glRasterPos2i(s.width - (s.width + 1) / 2, 0);
       glClearColor(1, 0, 0, 1);
       glScissor(0, 0, (s.width + 1) / 2, s.height);
     },
     [](const LifeScene &s) {
       // The left half cleared red, then copied over the right half.
       glEnable(GL_SCISSOR_TEST);
       glClear(GL_COLOR_BUFFER_BIT);
       glDisable(GL_SCISSOR_TEST);
       glCopyPixels(0, 0, (s.width + 1) / 2, s.height, GL_COLOR);
     }},
    {"glReadPixels front", kReadFront,
     [](const LifeScene &s) {
       glDrawBuffer(GL_FRONT);
       RedClearColour(s);
     },
     [](const LifeScene &) { glClear(GL_COLOR_BUFFER_BIT); }},
    {"glReadPixels back", kReadBack,
     [](const LifeScene &s) {
       glDrawBuffer(GL_BACK);
       RedClearColour(s);
     },
     [](const LifeScene &) { glClear(GL_COLOR_BUFFER_BIT); }},
};

size_t CountOf(const std::vector<uint16_t> &pixels, uint16_t colour) {
  return (size_t)std::count(pixels.begin(), pixels.end(), colour);
}

// The screen's 5-5-5 words, 640 a row, from the board's video memory.
std::vector<uint16_t> ScreenWords() {
  size_t bytes = 0;
  const BYTE *vram = KvxVideoMemory(&bytes);
  std::vector<uint16_t> words((size_t)kScreenWidth * kScreenHeight);
  for (size_t i = 0; i < words.size() && 2 * i + 1 < bytes; i++)
    words[i] = (uint16_t)((vram[2 * i] | vram[2 * i + 1] << 8) & 0x7FFF);
  return words;
}

// The window's client area on the screen now.
RECT PlaceOnScreen(HWND hwnd) {
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  RECT client = {};
  GetClientRect(hwnd, &client);
  return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// Where the windows in front of the target lie on the screen now.
std::vector<RECT> CoverPlaces(const LifeScene &s) {
  std::vector<RECT> places;
  for (HWND cover : s.covers)
    places.push_back(PlaceOnScreen(cover));
  return places;
}

bool Covered(const std::vector<RECT> &covers, int x, int y) {
  for (const RECT &r : covers)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
      return true;
  return false;
}

// The buffer's pixels of a window (rows from the top): in software as the client driver publishes
// them, on the board from the screen at the window's present place, a back buffer once swapped
// there; pixels the screen does not show (off it, or under a window in front) as kOffTheScreen.
std::vector<uint16_t> WindowPixels(const LifeScene &s, KvglBuffer buffer) {
  std::vector<uint16_t> pixels((size_t)s.width * s.height);
  if (s.path == kSoftware) {
    KvglWindow w = {s.target, s.targetDc, nullptr, s.width, s.height};
    if (!KvglReadPixels(&w, buffer, pixels.data(), pixels.size()))
      pixels.clear();
    return pixels;
  }
  if (buffer == KVGL_BACK && !wglSwapBuffers(s.targetDc)) {
    ADD_FAILURE() << "the swap was refused";
    return {};
  }
  const RECT place = PlaceOnScreen(s.target);
  if (place.right - place.left != s.width || place.bottom - place.top != s.height)
    return {};
  const std::vector<uint16_t> screen = ScreenWords();
  const std::vector<RECT> covers = CoverPlaces(s);
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) {
      const int sx = place.left + x, sy = place.top + y;
      const bool shown = sx >= 0 && sy >= 0 && sx < kScreenWidth && sy < kScreenHeight && !Covered(covers, sx, sy);
      pixels[(size_t)y * s.width + x] = shown ? screen[(size_t)sy * kScreenWidth + sx] : kOffTheScreen;
    }
  return pixels;
}

// How many of the window's pixels the screen shows.
size_t Shown(const std::vector<uint16_t> &pixels) { return pixels.size() - CountOf(pixels, kOffTheScreen); }

void Verify(const LifeScene &s, const Operation &op, bool doubleBuffered) {
  const size_t area = (size_t)s.width * s.height;
  if (op.check == kDrawn) {
    if (s.bits) {
      EXPECT_EQ(std::count(s.bits, s.bits + area, kRed), (long)area);
      return;
    }
    if (s.nowhere())
      return;
    const std::vector<uint16_t> pixels = WindowPixels(s, doubleBuffered ? KVGL_BACK : KVGL_FRONT);
    ASSERT_EQ(pixels.size(), area) << "the window's buffer is not of its size";
    EXPECT_EQ(CountOf(pixels, kRed), Shown(pixels));
    return;
  }
  // A read gives what the buffer holds: the red just cleared there, or nothing for a gone window.
  std::vector<GLubyte> rgb(area * 3, 0x11);
  glReadBuffer(op.check == kReadFront ? GL_FRONT : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s.width, s.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  if (s.nowhere())
    return;
  // Pixels off the screen hold nothing a read can be held to.
  std::vector<uint16_t> pixels;
  if (s.target)
    pixels = WindowPixels(s, op.check == kReadFront ? KVGL_FRONT : KVGL_BACK);
  size_t red = 0, shown = 0;
  for (size_t i = 0; i < area; i++) {
    const size_t row = s.height - 1 - i / s.width, fromTop = row * s.width + i % s.width;
    if (pixels.size() == area && pixels[fromTop] == kOffTheScreen)
      continue;
    shown++;
    red += rgb[3 * i] == 255 && rgb[3 * i + 1] == 0 && rgb[3 * i + 2] == 0;
  }
  EXPECT_EQ(red, shown);
  if (s.target)
    EXPECT_EQ(CountOf(pixels, kRed), Shown(pixels)) << "the read disagrees with the window's buffer";
}

// On the board: the screen's pixels outside `place`, and those of the windows in front of it, as
// they were before.
void VerifyScreenOutside(const RECT &place, const std::vector<uint16_t> &before,
                         const std::vector<RECT> &covers = {}) {
  const std::vector<uint16_t> after = ScreenWords();
  int changed = 0;
  for (int y = 0; y < kScreenHeight; y++)
    for (int x = 0; x < kScreenWidth; x++) {
      const size_t i = (size_t)y * kScreenWidth + x;
      const bool inside = x >= place.left && x < place.right && y >= place.top && y < place.bottom;
      if ((!inside || Covered(covers, x, y)) && after[i] != before[i] && changed++ == 0)
        ADD_FAILURE() << "the screen at (" << x << ", " << y << ") outside where the window shows changed to 0x"
                      << std::hex << after[i];
    }
  EXPECT_EQ(changed, 0) << "pixels written outside where the window shows";
}

void TakeDown(LifeScene *s) {
  wglMakeCurrent(nullptr, nullptr);
  for (HGLRC rc : s->contexts)
    EXPECT_TRUE(wglDeleteContext(rc)) << "a context could not be deleted";
  if (s->targetDc && IsWindow(s->target))
    ReleaseDC(s->target, s->targetDc);
  for (auto it = s->windows.rbegin(); it != s->windows.rend(); ++it)
    if (IsWindow(*it))
      DestroyWindow(*it);
  for (HDC dc : s->memoryDCs)
    DeleteDC(dc);
  for (HBITMAP b : s->bitmaps)
    DeleteObject(b);
}

// Boots the board for the board's rows, and shuts it down after them.
class LifeTable : public ::testing::TestWithParam<LifePath> {
protected:
  void SetUp() override {
    if (GetParam() == kBoard)
      BootScreenBoard(&board_, kScreenWidth, kScreenHeight);
  }
  void TearDown() override {
    if (GetParam() == kBoard)
      ShutScreenBoard(&board_);
  }

  ScreenBoard board_;
};

TEST_P(LifeTable, EveryPixelLandsInTheWindowAsItIsNow_Threads) {
  const LifePath path = GetParam();
  for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
    for (const Situation &situation : kSituations) {
      for (const Operation &op : kOperations) {
        if (op.check == kReadBack && format == KVGL_SINGLE_BUFFERED)
          continue;
        SCOPED_TRACE(std::string(situation.name) + " / " + op.name +
                     (format == KVGL_SINGLE_BUFFERED ? " / single" : " / double"));
        LifeScene s;
        s.path = path;
        situation.make(&s, format);
        if (s.contexts.empty()) {
          TakeDown(&s);
          continue;
        }
        glDisable(GL_DITHER);
        if (op.check == kDrawn)
          glDrawBuffer(format == KVGL_DOUBLE_BUFFERED ? GL_BACK : GL_FRONT);
        op.prepare(s);
        if (s.change)
          s.change();
        const ULONG engineErrors = KvxErrorCount();
        const std::vector<uint16_t> screen = path == kBoard ? ScreenWords() : std::vector<uint16_t>();
        op.run(s);
        glFinish();
        Verify(s, op, format == KVGL_DOUBLE_BUFFERED);
        if (path == kBoard) {
          // Outside the window's present place (all of the screen for a window that is gone or a
          // memory DC) as before the operation, the window's old place among them.
          VerifyScreenOutside(s.target ? PlaceOnScreen(s.target) : RECT{0, 0, 0, 0}, screen, CoverPlaces(s));
          // A fault in the client driver's push buffers stops its channel without ending the process.
          EXPECT_EQ(KvxErrorCount(), engineErrors) << EngineError(engineErrors);
        }
        if (s.bystander) {
          EXPECT_EQ(GetPropA(s.bystander, KVGL_FRONT_BITMAP_PROP), nullptr)
              << "the gone window's context drew into the window on its handle";
        }
        TakeDown(&s);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WindowLife, LifeTable, ::testing::Values(kSoftware, kBoard),
                         [](const ::testing::TestParamInfo<LifePath> &info) {
                           return std::string(info.param == kSoftware ? "software" : "board");
                         });

// Two threads with contexts of their own current on one window at once, the window resized by the
// main thread between rounds while both stay current: each thread clears its own half of the
// window (scissored) with its colour and depth, draws a depth-tested quad over the upper part of
// that half, and reads its half back. Only it draws there, so what it reads is exactly what it
// drew, whatever the other thread does to the drawable's shared buffers at the same time.
struct HalfPainter {
  GLfloat clear[3], quad[3];
};

constexpr HalfPainter kHalfPainters[2] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 1, 0}}};

// Growing and shrinking in each direction, so that buffers are both replaced and kept.
constexpr int kRoundSizes[][2] = {{64, 48}, {200, 150}, {30, 20}, {220, 40}, {40, 180}, {128, 128}, {8, 6}};
constexpr int kRounds = 3 * (int)(sizeof kRoundSizes / sizeof kRoundSizes[0]);

// Wrong pixels of the thread's half in a round's frames; the first one's place and value in `first`.
int PaintHalf(int side, int width, int height, std::string *first) {
  const HalfPainter &p = kHalfPainters[side];
  const int x0 = side ? width / 2 : 0, x1 = side ? width : width / 2, split = height / 2;
  int wrong = 0;
  std::vector<GLubyte> pixels((size_t)width * height * 3);
  for (int frame = 0; frame < 4; frame++) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, 0, x1 - x0, height);
    glClearColor(p.clear[0], p.clear[1], p.clear[2], 1);
    glClearDepth(0.5);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glColor3fv(p.quad);
    glBegin(GL_QUADS);  // z 1 is depth 0: in front of the cleared 0.5
    glVertex3i(x0, split, 1);
    glVertex3i(x1, split, 1);
    glVertex3i(x1, height, 1);
    glVertex3i(x0, height, 1);
    glEnd();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glReadPixels(x0, 0, x1 - x0, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());  // its own half only
    for (int y = 0; y < height; y++) {
      for (int x = x0; x < x1; x++) {
        const GLfloat *want = y >= split ? p.quad : p.clear;
        const GLubyte *got = &pixels[((size_t)y * (x1 - x0) + x - x0) * 3];
        if (got[0] == want[0] * 255 && got[1] == want[1] * 255 && got[2] == want[2] * 255)
          continue;
        if (wrong++ == 0)
          *first = "frame " + std::to_string(frame) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                   "): " + std::to_string(got[0]) + " " + std::to_string(got[1]) + " " + std::to_string(got[2]);
      }
    }
  }
  return wrong;
}

TEST(WindowLife, TwoThreadsContextsOnOneWindowEachReadWhatItDrew_Threads) {
  for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
    SCOPED_TRACE(format == KVGL_SINGLE_BUFFERED ? "single" : "double");
    LifeScene s;
    HDC dc = nullptr;
    HWND hwnd = MakeWindow(&s, kX, kY, kRoundSizes[0][0], kRoundSizes[0][1], format, &dc);
    s.target = hwnd;
    s.targetDc = dc;
    int wrong[2][kRounds] = {};
    std::string first[2][kRounds];
    bool current[2] = {false, false};
    // Resized by the main thread while both painters wait; both paint at once after.
    std::barrier rounds(3);
    std::thread painters[2];
    for (int side = 0; side < 2; side++) {
      painters[side] = std::thread([&, side] {
        HDC own = GetDC(hwnd);  // each thread its own DC of the window
        HGLRC rc = wglCreateContext(own);
        current[side] = rc && wglMakeCurrent(own, rc);
        glDisable(GL_DITHER);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(format == KVGL_DOUBLE_BUFFERED ? GL_BACK : GL_FRONT);
        for (int round = 0; round < kRounds; round++) {
          rounds.arrive_and_wait();  // the main thread resizes
          rounds.arrive_and_wait();
          if (current[side])
            wrong[side][round] = PaintHalf(side, kRoundSizes[round % 7][0], kRoundSizes[round % 7][1],
                                           &first[side][round]);
        }
        wglMakeCurrent(nullptr, nullptr);
        if (rc)
          wglDeleteContext(rc);
        ReleaseDC(hwnd, own);
      });
    }
    for (int round = 0; round < kRounds; round++) {
      rounds.arrive_and_wait();
      EXPECT_TRUE(MoveWindow(hwnd, kX, kY, kRoundSizes[round % 7][0], kRoundSizes[round % 7][1], FALSE));
      rounds.arrive_and_wait();
    }
    for (std::thread &t : painters)
      t.join();
    for (int side = 0; side < 2; side++) {
      EXPECT_TRUE(current[side]) << "thread " << side;
      for (int round = 0; round < kRounds; round++)
        EXPECT_EQ(wrong[side][round], 0) << "round " << round << " (" << kRoundSizes[round % 7][0] << "x"
                                         << kRoundSizes[round % 7][1] << "), thread " << side << ": first "
                                         << first[side][round];
    }
    TakeDown(&s);
  }
}

// Two render threads with contexts of their own current on one window, drawing, reading and
// swapping there while a third thread, which never calls OpenGL, keeps resizing it in place. Which
// thread's pixels a read of the shared buffers finds is the threads' own business, so the storm's
// frames are not judged; but the drawable's records stay whole (the sanitizers see no race and no
// write outside a buffer), on the board no pixel of the screen outside the largest place the window
// took changes, and once the resizing stops each thread's next frame reads back exactly what it drew
// at the window's last size.
class TwoThreadsOneWindow : public LifeTable {};

TEST_P(TwoThreadsOneWindow, TwoRenderThreadsDrawWhileAnotherResizesTheWindow_Threads) {
  const LifePath path = GetParam();
  for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
    SCOPED_TRACE(format == KVGL_SINGLE_BUFFERED ? "single" : "double");
    LifeScene s;
    s.path = path;
    HDC dc = nullptr;
    HWND hwnd = MakeWindow(&s, kX, kY, kRoundSizes[0][0], kRoundSizes[0][1], format, &dc);
    s.target = hwnd;
    s.targetDc = dc;
    const std::vector<uint16_t> screen = path == kBoard ? ScreenWords() : std::vector<uint16_t>();
    const ULONG engineErrors = KvxErrorCount();
    std::atomic<bool> resizing{true};
    std::atomic<int> frames[2] = {0, 0};
    bool current[2] = {false, false};
    int wrong[2] = {0, 0};
    std::string first[2];
    const int last = (int)(sizeof kRoundSizes / sizeof kRoundSizes[0]) - 2;  // 128x128
    std::barrier settled(3);
    std::thread painters[2];
    for (int side = 0; side < 2; side++) {
      painters[side] = std::thread([&, side] {
        HDC own = GetDC(hwnd);
        HGLRC rc = wglCreateContext(own);
        current[side] = rc && wglMakeCurrent(own, rc);
        glDisable(GL_DITHER);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(format == KVGL_DOUBLE_BUFFERED ? GL_BACK : GL_FRONT);
        std::string ignored;
        while (current[side] && resizing) {
          RECT client = {};
          GetClientRect(hwnd, &client);
          PaintHalf(side, client.right, client.bottom, &ignored);
          if (format == KVGL_DOUBLE_BUFFERED)
            wglSwapBuffers(own);
          frames[side]++;
        }
        settled.arrive_and_wait();
        if (current[side])
          wrong[side] = PaintHalf(side, kRoundSizes[last][0], kRoundSizes[last][1], &first[side]);
        wglMakeCurrent(nullptr, nullptr);
        if (rc)
          wglDeleteContext(rc);
        ReleaseDC(hwnd, own);
      });
    }
    // The place the window takes at its largest, on the screen: nothing may be drawn outside it.
    RECT largest = PlaceOnScreen(hwnd);
    // Paced so that both painters draw many frames between the resizes and across them; a painter
    // that stops drawing fails below once the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int resize = 0; (resize < 200 || frames[0] < 20 || frames[1] < 20) &&
                         std::chrono::steady_clock::now() < deadline;
         resize++) {
      const int *size = kRoundSizes[resize % 7];
      EXPECT_TRUE(MoveWindow(hwnd, kX, kY, size[0], size[1], FALSE));
      const RECT place = PlaceOnScreen(hwnd);
      largest = {std::min(largest.left, place.left), std::min(largest.top, place.top),
                 std::max(largest.right, place.right), std::max(largest.bottom, place.bottom)};
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(MoveWindow(hwnd, kX, kY, kRoundSizes[last][0], kRoundSizes[last][1], FALSE));
    resizing = false;
    settled.arrive_and_wait();
    for (std::thread &t : painters)
      t.join();
    for (int side = 0; side < 2; side++) {
      EXPECT_TRUE(current[side]) << "thread " << side;
      EXPECT_GE(frames[side], 20) << "thread " << side << " drew too few frames while the window was resized";
      EXPECT_EQ(wrong[side], 0) << "thread " << side << " at the last size: first " << first[side];
    }
    if (path == kBoard) {
      VerifyScreenOutside(largest, screen);
      EXPECT_EQ(KvxErrorCount(), engineErrors) << EngineError(engineErrors);
    }
    TakeDown(&s);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowLife, TwoThreadsOneWindow, ::testing::Values(kSoftware, kBoard),
                         [](const ::testing::TestParamInfo<LifePath> &info) {
                           return std::string(info.param == kSoftware ? "software" : "board");
                         });

// The display driver gives a change of a window up when a client holds the window's page for
// longer than it waits (about 10 ms), and writes nothing more until the window changes again. Here
// the page is held while a thread that never called OpenGL resizes the window from 64x48 to
// 128x128: the page still shows the window at 64x48, and the context, told of the new size by its
// viewport change, must still draw and read all of the window's front at 128x128 (both halves, as
// the two-thread storm above paints them).
class BoardWindow : public ::testing::Test {
protected:
  void SetUp() override { BootScreenBoard(&board_, kScreenWidth, kScreenHeight); }
  void TearDown() override { ShutScreenBoard(&board_); }

  ScreenBoard board_;
};

TEST_F(BoardWindow, AResizeTheWindowsPageMissedIsDrawnAtTheNewSize_Threads) {
  LifeScene s;
  s.path = kBoard;
  HDC dc = nullptr;
  Start(&s, KVGL_SINGLE_BUFFERED, &dc);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_FRONT);
  const GlContext *gc = CurrentGlContext();
  SharedWindowInfo *page = gc && gc->bufferSet && gc->bufferSet->drawable ? gc->bufferSet->drawable->sharedInfo : nullptr;
  ASSERT_NE(page, nullptr) << "the window has no page of the display driver's";
  const uint32_t before = __atomic_load_n(&page->changeCount, __ATOMIC_ACQUIRE);
  while (__atomic_exchange_n(&page->lockWord, 1, __ATOMIC_ACQUIRE) == 1) {
  }
  std::thread([&] { EXPECT_TRUE(MoveWindow(s.target, kX, kY, 128, 128, FALSE)); }).join();
  __atomic_store_n(&page->lockWord, 0, __ATOMIC_RELEASE);
  EXPECT_EQ(__atomic_load_n(&page->changeCount, __ATOMIC_ACQUIRE), before) << "the page took the change";
  for (int side = 0; side < 2; side++) {
    std::string first;
    EXPECT_EQ(PaintHalf(side, 128, 128, &first), 0) << "half " << side << ": first " << first;
  }
  TakeDown(&s);
}

}  // namespace

namespace {

// A process's UI thread, running before the process loaded the client driver and never calling
// OpenGL, so the driver never attached it: it makes, changes and destroys windows when told.
struct EarlyUiThread {
  std::mutex lock;
  std::condition_variable told;
  std::function<void()> job;
  bool done = false, quit = false;
  std::thread thread;

  explicit EarlyUiThread(KvProcess *process) {
    thread = std::thread([this, process] {
      KvSetCurrentProcess(process);
      std::unique_lock<std::mutex> g(lock);
      for (;;) {
        told.wait(g, [this] { return job || quit; });
        if (!job)
          break;
        job();
        job = nullptr;
        done = true;
        told.notify_all();
      }
      g.unlock();
      KvSetCurrentProcess(nullptr);
    });
  }
  ~EarlyUiThread() {
    {
      std::lock_guard<std::mutex> g(lock);
      quit = true;
    }
    told.notify_all();
    thread.join();
  }
  // Runs f in the UI thread and waits for it.
  void Run(std::function<void()> f) {
    std::unique_lock<std::mutex> g(lock);
    job = std::move(f);
    done = false;
    told.notify_all();
    told.wait(g, [this] { return done; });
  }
};

// Each row of a window's change crossed with every operation, single- and double-buffered, each
// format in a process of its own whose UI thread runs from before the process loads the driver:
// the UI thread makes a window at (kX, kY), this thread makes a context current on it with both
// buffers black and sets the operation's state for the size the window is about to take; then
// `row` changes the window and checks, and the window and context go (the window by its UI thread
// when it is still there).
template <typename Change, size_t N>
void EveryOperationOnAUiThreadsWindow(DWORD processId, const Change (&changes)[N],
                                      const std::function<void(KvProcess *, EarlyUiThread *, const Change &,
                                                               const Operation &, int format, LifeScene *)> &row) {
  for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
    SCOPED_TRACE(format == KVGL_SINGLE_BUFFERED ? "single" : "double");
    KvProcess *process = KvCreateProcess(processId++);
    KvProcess *previous = KvSetCurrentProcess(process);
    {
      EarlyUiThread ui(process);
      for (const Change &change : changes) {
        for (const Operation &op : kOperations) {
          if (op.check == kReadBack && format == KVGL_SINGLE_BUFFERED)
            continue;
          SCOPED_TRACE(std::string(change.name) + " / " + op.name);
          LifeScene s;
          ui.Run([&] {
            s.target = CreateWindowExA(0, "test", "ui", WS_VISIBLE, kX, kY, kLifeWidth, kLifeHeight, nullptr, nullptr,
                                       nullptr, nullptr);
          });
          s.targetDc = GetDC(s.target);
          s.width = kLifeWidth;
          s.height = kLifeHeight;
          SetPixelFormat(s.targetDc, format, nullptr);
          CurrentOn(&s, s.targetDc);  // the first loads the process's driver, its UI thread already running
          ClearBoth(format == KVGL_DOUBLE_BUFFERED);
          s.width = change.width;
          s.height = change.height;
          glDisable(GL_DITHER);
          if (op.check == kDrawn)
            glDrawBuffer(format == KVGL_DOUBLE_BUFFERED ? GL_BACK : GL_FRONT);
          op.prepare(s);
          row(process, &ui, change, op, format, &s);
          wglMakeCurrent(nullptr, nullptr);
          for (HGLRC rc : s.contexts)
            EXPECT_TRUE(wglDeleteContext(rc));
          if (s.target) {
            ReleaseDC(s.target, s.targetDc);
            ui.Run([&] { EXPECT_TRUE(DestroyWindow(s.target)); });
          }
        }
      }
    }
    KvSetCurrentProcess(previous);
    KvDeleteProcess(process);
  }
}

}  // namespace

// A render thread's context stays current while the window's UI thread, one the driver never
// attached, moves or resizes the window: the render thread's next primitive or read lands in the
// window as it is now, with no make-current or glViewport after the change (software buffers).
TEST(WindowLife, AWindowChangedByAThreadFromBeforeTheDriversLoadIsFollowedAtTheNextPrimitive_Threads) {
  struct Change {
    const char *name;
    int x, y, width, height;
  };
  const Change kChanges[] = {{"resized larger", kX, kY, 96, 80},
                             {"resized smaller", kX, kY, 40, 30},
                             {"moved and resized", 10, 300, 90, 70}};
  EveryOperationOnAUiThreadsWindow<Change>(
      0x6E00, kChanges,
      [](KvProcess *, EarlyUiThread *ui, const Change &change, const Operation &op, int format, LifeScene *s) {
        ui->Run([&] { EXPECT_TRUE(MoveWindow(s->target, change.x, change.y, change.width, change.height, FALSE)); });
        op.run(*s);
        glFinish();
        Verify(*s, op, format == KVGL_DOUBLE_BUFFERED);
      });
}

// The window's UI thread (one the driver never attached) owns it and a render thread draws there,
// while a third thread, which never calls OpenGL and owns no window, resizes, moves or destroys
// it. The change is a message to the window, which the hook of the window's own thread hears, so
// the render thread's next primitive or read lands in the window as it is now, with no
// make-current or glViewport after the change (software buffers). A window destroyed so is drawn
// nowhere, and the window that takes its handle gets no buffer of the render thread's.
TEST(WindowLife, AWindowChangedByAThirdThreadIsFollowedAtTheNextPrimitive_Threads) {
  enum What { kMove, kDestroy, kDestroyAndReuse };
  struct Change {
    const char *name;
    What what;
    int x, y, width, height;
  };
  const Change kChanges[] = {{"resized larger", kMove, kX, kY, 96, 80},
                             {"resized smaller", kMove, kX, kY, 40, 30},
                             {"moved and resized", kMove, 10, 300, 90, 70},
                             {"destroyed", kDestroy, 0, 0, kLifeWidth, kLifeHeight},
                             {"destroyed, its handle reused", kDestroyAndReuse, 0, 0, kLifeWidth, kLifeHeight}};
  EveryOperationOnAUiThreadsWindow<Change>(
      0x6F00, kChanges,
      [](KvProcess *process, EarlyUiThread *, const Change &change, const Operation &op, int format, LifeScene *s) {
        const HWND owned = s->target;
        std::thread third([&] {
          KvSetCurrentProcess(process);
          if (change.what == kMove) {
            EXPECT_TRUE(MoveWindow(owned, change.x, change.y, change.width, change.height, FALSE));
          } else {
            ReleaseDC(owned, s->targetDc);
            EXPECT_TRUE(DestroyWindow(owned));
            if (change.what == kDestroyAndReuse)
              s->bystander = UntilHandleComesBack(owned, kLifeWidth * 2, kLifeHeight * 2);
          }
          KvSetCurrentProcess(nullptr);
        });
        third.join();
        if (change.what != kMove) {
          s->target = nullptr;
          s->targetDc = nullptr;
        }
        op.run(*s);
        glFinish();
        Verify(*s, op, format == KVGL_DOUBLE_BUFFERED);
        if (change.what == kDestroyAndReuse) {
          EXPECT_EQ(s->bystander, owned) << "the handle never came back";
          EXPECT_EQ(GetPropA(s->bystander, KVGL_FRONT_BITMAP_PROP), nullptr)
              << "the gone window's context drew into the window on its handle";
          EXPECT_EQ(GetPropA(s->bystander, KVGL_BACK_BITMAP_PROP), nullptr)
              << "the gone window's context drew into the window on its handle";
          DestroyWindow(s->bystander);
        }
      });
}
