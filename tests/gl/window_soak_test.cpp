// The soak: an interactive program's windows and contexts for a while. An interface thread makes,
// moves, resizes and destroys windows; render threads make contexts current on them, draw, swap,
// share and delete. Nothing may crash, hang or be written outside a buffer, and every context is
// deletable at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdlib.h>
#include <thread>
#include <vector>

#include "opengl32/front.h"
#include "window_buffers.h"

namespace {

// How long the soak runs: a few seconds by default, longer with KORA_SOAK_SECONDS.
double SoakSeconds() {
  const char *text = getenv("KORA_SOAK_SECONDS");
  const double seconds = text ? atof(text) : 0;
  return seconds > 0 ? seconds : 3;
}

// The windows of the soak: made, moved, resized and destroyed by the interface thread only; the
// render threads look them up under the lock and get their own DCs, which fail once a window went.
// A window is drawn on by one render thread at a time: two threads' contexts current on one window
// at once (their buffers shared, resized under the driver's lock) are the two-thread test's above;
// here both would clear and show the same pixels, which nothing orders between the threads short
// of a lock of the drawable around each primitive, and the thread sanitizer would say so.
struct SoakWindows {
  std::mutex lock;
  std::vector<HWND> live;
  std::vector<HWND> claimed;
  HWND Pick(std::mt19937 &random) {
    std::lock_guard<std::mutex> g(lock);
    if (live.empty())
      return nullptr;
    HWND hwnd = live[random() % live.size()];
    if (std::find(claimed.begin(), claimed.end(), hwnd) != claimed.end())
      return nullptr;
    claimed.push_back(hwnd);
    return hwnd;
  }
  void Done(HWND hwnd) {
    std::lock_guard<std::mutex> g(lock);
    claimed.erase(std::find(claimed.begin(), claimed.end(), hwnd));
  }
};

// The contexts not current anywhere; a render thread takes one out for its own use and gives it
// back (or deletes it).
struct SoakContexts {
  std::mutex lock;
  std::vector<HGLRC> idle;
  HGLRC Take(std::mt19937 &random) {
    std::lock_guard<std::mutex> g(lock);
    if (idle.empty())
      return nullptr;
    size_t i = random() % idle.size();
    HGLRC rc = idle[i];
    idle.erase(idle.begin() + i);
    return rc;
  }
  void Give(HGLRC rc) {
    std::lock_guard<std::mutex> g(lock);
    idle.push_back(rc);
  }
};

void SoakFrame(std::mt19937 &random, bool swap, HDC dc) {
  glDisable(GL_DITHER);
  glClearColor((random() & 1) * 1.0f, (random() & 1) * 1.0f, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(0, 1);
  glEnd();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glViewport(0, 0, viewport[2] / 2 + 1, viewport[3] / 2 + 1);
  GLubyte pixel[4];
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  if (swap)
    wglSwapBuffers(dc);
  else
    glFinish();
}

// A render thread's life: contexts taken, made current on windows of the moment, drawn with,
// swapped, shared, given back or deleted.
void SoakRender(SoakWindows *windows, SoakContexts *contexts, unsigned seed, int rounds) {
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; round++) {
    HWND hwnd = windows->Pick(random);
    if (!hwnd)
      continue;
    HDC dc = GetDC(hwnd);
    if (!dc) {
      windows->Done(hwnd);
      continue;
    }
    HGLRC rc = random() % 4 ? contexts->Take(random) : nullptr;
    if (!rc) {
      rc = wglCreateContext(dc);  // fails once the window went: its DC names no format
      if (rc && random() % 2) {
        HGLRC other = contexts->Take(random);
        if (other) {
          wglShareLists(other, rc);
          contexts->Give(other);
        }
      }
    }
    if (rc) {
      if (wglMakeCurrent(dc, rc)) {
        for (int frame = (int)(random() % 4); frame >= 0; frame--)
          SoakFrame(random, GetPixelFormat(dc) == KVGL_DOUBLE_BUFFERED, dc);
        wglMakeCurrent(nullptr, nullptr);
      }
      if (random() % 5 == 0)
        EXPECT_TRUE(wglDeleteContext(rc));
      else
        contexts->Give(rc);
    }
    ReleaseDC(hwnd, dc);
    windows->Done(hwnd);
  }
}

// An interactive program for a while: an interface thread making, moving, resizing and destroying
// windows of random places, sizes and formats; three render threads, replaced as they end, drawing
// with random contexts on random windows. It ends, and every context is deletable at the end.
TEST(WindowLife, AnInteractiveProgramsWindowsAndContextsForAWhile_Threads) {
  SoakWindows windows;
  SoakContexts contexts;
  std::atomic<bool> stop{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(SoakSeconds());

  std::thread ui([&] {
    std::mt19937 random(7);
    std::vector<HWND> mine;
    while (!stop) {
      const unsigned what = random() % 8;
      if (mine.size() < 3 || what == 0) {
        HWND hwnd = CreateWindowExA(0, "test", "soak", 0, (int)(random() % 900) - 100, (int)(random() % 700) - 100,
                                    1 + (int)(random() % 220), 1 + (int)(random() % 180), nullptr, nullptr,
                                    nullptr, nullptr);
        HDC dc = GetDC(hwnd);
        SetPixelFormat(dc, random() % 2 ? KVGL_SINGLE_BUFFERED : KVGL_DOUBLE_BUFFERED, nullptr);
        ReleaseDC(hwnd, dc);
        mine.push_back(hwnd);
      } else if (what <= 3) {
        MoveWindow(mine[random() % mine.size()], (int)(random() % 900) - 100, (int)(random() % 700) - 100,
                   1 + (int)(random() % 220), 1 + (int)(random() % 180), FALSE);
      } else if (what == 4 && mine.size() > 3) {
        const size_t i = random() % mine.size();
        HWND hwnd = mine[i];
        mine.erase(mine.begin() + i);
        {
          std::lock_guard<std::mutex> g(windows.lock);
          windows.live = mine;
        }
        DestroyWindow(hwnd);
      } else {
        MoveWindow(mine[random() % mine.size()], (int)(random() % 600), (int)(random() % 400), 40, 30, FALSE);
      }
      {
        std::lock_guard<std::mutex> g(windows.lock);
        windows.live = mine;
      }
      std::this_thread::yield();
    }
    std::lock_guard<std::mutex> g(windows.lock);
    windows.live.clear();
    for (HWND hwnd : mine)
      DestroyWindow(hwnd);
  });

  std::vector<std::thread> render;
  unsigned seed = 1;
  for (int i = 0; i < 3; i++)
    render.emplace_back(SoakRender, &windows, &contexts, seed++, 20);
  while (std::chrono::steady_clock::now() < deadline) {
    // A thread that has ended is replaced by a new one.
    for (std::thread &t : render) {
      t.join();
      t = std::thread(SoakRender, &windows, &contexts, seed++, 20);
    }
  }
  for (std::thread &t : render)
    t.join();
  stop = true;
  ui.join();
  for (HGLRC rc : contexts.idle)
    EXPECT_TRUE(wglDeleteContext(rc)) << "a context could not be deleted at the end";
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

}  // namespace
