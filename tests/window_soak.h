// The soak: an interactive program's windows and contexts for a while. An interface thread makes,
// moves, resizes and destroys windows; render threads make contexts current on them, draw, swap,
// share and delete. The same round runs in software and on the board.
#pragma once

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
#include "heap_bytes.h"
#include "window_buffers.h"

// How long the soak runs: a few seconds by default, longer with KORA_SOAK_SECONDS.
inline double SoakSeconds() {
  const char *text = getenv("KORA_SOAK_SECONDS");
  const double seconds = text ? atof(text) : 0;
  return seconds > 0 ? seconds : 3;
}

// The windows of the soak: made, moved, resized and destroyed by the interface thread only; the
// render threads look them up under the lock and get their own DCs, which fail once a window went.
// Any number of render threads may draw on one window at once, each with its own context: their
// buffers are shared, so which thread's pixels a read finds is theirs to order, as in OpenGL, but
// the driver's own records of the drawable stay consistent whatever they do.
struct SoakWindows {
  std::mutex lock;
  std::vector<HWND> live;
  HWND Pick(std::mt19937 &random) {
    std::lock_guard<std::mutex> g(lock);
    return live.empty() ? nullptr : live[random() % live.size()];
  }
};

// The contexts not current anywhere; a render thread takes one out for its own use and gives it
// back (or deletes it). A program keeps a handful: one given back to a full pool is deleted, so
// the soak's busiest moment, and the memory the stand-ins keep for it, does not grow with its
// length.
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
    {
      std::lock_guard<std::mutex> g(lock);
      if (idle.size() < 6) {
        idle.push_back(rc);
        return;
      }
    }
    EXPECT_TRUE(wglDeleteContext(rc));
  }
};

// On the board the windows' fronts are one screen: a front read of a pixel that another window
// covers (or took since the clip list was read) is undefined in OpenGL and races with that
// window's thread over the same video memory, as on the real board; so there only back buffers
// are read. The window-life table reads fronts on the board, one window at a time.
inline void SoakFrame(std::mt19937 &random, bool swap, HDC dc, bool readsTheFront) {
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
  if (swap || readsTheFront)
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  if (swap)
    wglSwapBuffers(dc);
  else
    glFinish();
}

// A render thread's life: contexts taken, made current on windows of the moment, drawn with,
// swapped, shared, given back or deleted.
inline void SoakRender(SoakWindows *windows, SoakContexts *contexts, unsigned seed, int rounds, bool readsFronts) {
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; round++) {
    HWND hwnd = windows->Pick(random);
    if (!hwnd)
      continue;
    HDC dc = GetDC(hwnd);
    if (!dc)
      continue;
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
          SoakFrame(random, GetPixelFormat(dc) == KVGL_DOUBLE_BUFFERED, dc, readsFronts);
        wglMakeCurrent(nullptr, nullptr);
      }
      if (random() % 5 == 0)
        EXPECT_TRUE(wglDeleteContext(rc));
      else
        contexts->Give(rc);
    }
    ReleaseDC(hwnd, dc);
  }
}

// Where the soak's windows are placed: their top-left corners anywhere in the rectangle from
// (left, top), `width` by `height`.
struct SoakPlaces {
  int left, top, width, height;
  bool frontsShareOneScreen;  // the board's: no front is read (SoakFrame)
};

// Anywhere on and around a 640x480 screen: windows partly or wholly off it too.
const SoakPlaces kAroundTheScreen = {-100, -100, 900, 700, false};
const SoakPlaces kAroundTheBoardsScreen = {-100, -100, 900, 700, true};

// One round of an interactive program: an interface thread making, moving, resizing and
// destroying windows of random places (in `places`), sizes and formats (3 to 12 at a time);
// three render threads, replaced as they end, drawing with random contexts on random windows, for
// `seconds`. At its end every window is destroyed and every context left is deleted (each must be
// deletable).
inline void SoakRound(double seconds, const SoakPlaces &places) {
  SoakWindows windows;
  SoakContexts contexts;
  std::atomic<bool> stop{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

  std::thread ui([&] {
    std::mt19937 random(7);
    std::vector<HWND> mine;
    while (!stop) {
      const unsigned what = random() % 8;
      if (mine.size() < 3 || (what == 0 && mine.size() < 12)) {
        const int x = places.left + (int)(random() % places.width);
        const int y = places.top + (int)(random() % places.height);
        HWND hwnd = CreateWindowExA(0, "test", "soak", WS_VISIBLE, x, y, 1 + (int)(random() % 220),
                                    1 + (int)(random() % 180), nullptr, nullptr, nullptr, nullptr);
        HDC dc = GetDC(hwnd);
        SetPixelFormat(dc, random() % 2 ? KVGL_SINGLE_BUFFERED : KVGL_DOUBLE_BUFFERED, nullptr);
        ReleaseDC(hwnd, dc);
        mine.push_back(hwnd);
      } else if (what <= 3) {
        MoveWindow(mine[random() % mine.size()], places.left + (int)(random() % places.width),
                   places.top + (int)(random() % places.height), 1 + (int)(random() % 220),
                   1 + (int)(random() % 180), FALSE);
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
    render.emplace_back(SoakRender, &windows, &contexts, seed++, 20, !places.frontsShareOneScreen);
  while (std::chrono::steady_clock::now() < deadline) {
    // A thread that has ended is replaced by a new one.
    for (std::thread &t : render) {
      t.join();
      t = std::thread(SoakRender, &windows, &contexts, seed++, 20, !places.frontsShareOneScreen);
    }
  }
  for (std::thread &t : render)
    t.join();
  stop = true;
  ui.join();
  for (HGLRC rc : contexts.idle)
    EXPECT_TRUE(wglDeleteContext(rc)) << "a context could not be deleted at the end";
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // The interface thread never called OpenGL, so the driver heard of none of its windows' ends:
  // it lets go of their buffers at its next make-current, as a program's own next window brings.
  HWND last = CreateWindowExA(0, "test", "soak", WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(last);
  SetPixelFormat(dc, KVGL_SINGLE_BUFFERED, nullptr);
  HGLRC rc = wglCreateContext(dc);
  EXPECT_TRUE(rc && wglMakeCurrent(dc, rc));
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
  ReleaseDC(last, dc);
  DestroyWindow(last);
}

// A warm-up round, then the soak: after its clean-up the heap holds what it held after the
// warm-up's. What may stay is what the stand-ins keep at their busiest moment, which the warm-up
// has most often reached already: the kernel's free list of user-range nodes (one for each block
// lent at once), the DirectDraw runtime's retired surface and clipper records, and the grown
// capacity of the window and GDI object tables. The soak bounds them (at most 12 windows, 6 idle
// contexts), but with render threads sharing windows the busiest moment is not always reached in
// the warm-up (170 KB seen once in twenty runs on the board), so 256 KB holds them; one context left
// behind (its record alone is over 400 KB) would not fit. `clearLogs`, when given, empties the
// test's own logs of the stand-ins before each reading (they grow toward their bounds with every
// call, whoever makes it).
inline void SoakWithAFlatHeap(const SoakPlaces &places, void (*clearLogs)() = nullptr) {
  SoakRound(1, places);
  if (clearLogs)
    clearLogs();
  const size_t warm = HeapBytes();
  SoakRound(SoakSeconds(), places);
  if (clearLogs)
    clearLogs();
  const size_t after = HeapBytes();
  EXPECT_LE(after > warm ? after - warm : 0, 256u << 10) << "bytes left after the soak's clean-up";
}
