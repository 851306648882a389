// A program that tears its OpenGL down at its exit, as GLUT-style programs and test frameworks
// do: an exit handler or a static object's destructor releases or deletes the context, releases
// the DC and destroys the window, or still draws, while the context is current. Each row runs as
// a program of its own (a death-test child) and must exit 0; a step that fails ends it with 3.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "opengl32/front.h"

enum class ExitWhen { HandlerBeforeContext, HandlerAfterContext, StaticDestructor };
enum class ExitDoes { Nothing, Release, Delete, DestroyWindow, GlCall };

struct ExitTeardown {
  ExitDoes does;
  HWND hwnd;
  HDC hdc;
  HGLRC rc;
};
inline ExitTeardown gExitTeardown;

inline void TearDownAtExit() {
  const ExitTeardown &t = gExitTeardown;
  // The exiting thread keeps its context: no thread detach reached the driver before this.
  bool ok = wglGetCurrentContext() == t.rc && wglGetCurrentDC() == t.hdc;
  switch (t.does) {
    case ExitDoes::Nothing:
      break;
    case ExitDoes::Release:
      ok = ok && wglMakeCurrent(nullptr, nullptr) && !wglGetCurrentContext() && wglDeleteContext(t.rc);
      break;
    case ExitDoes::Delete:
      ok = ok && wglDeleteContext(t.rc) && !wglGetCurrentContext();
      break;
    case ExitDoes::DestroyWindow:
      ok = ok && ReleaseDC(t.hwnd, t.hdc) == 1 && DestroyWindow(t.hwnd);
      break;
    case ExitDoes::GlCall:
      glClearColor(0, 1, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glFinish();
      ok = ok && glGetError() == GL_NO_ERROR && glGetString(GL_VENDOR) != nullptr;
      break;
  }
  if (!ok)
    _exit(3);
}

struct TeardownAtDestruction {
  ~TeardownAtDestruction() { TearDownAtExit(); }
};

// The child's program: a window of the class, a context current on it and drawn, the teardown
// registered at its time, then exit (what a return from main does).
inline void ProgramTearingDownAtExit(ExitWhen when, ExitDoes does, const char *windowClass) {
  gExitTeardown.does = does;
  if (when == ExitWhen::HandlerBeforeContext)
    atexit(TearDownAtExit);
  if (when == ExitWhen::StaticDestructor) {
    static TeardownAtDestruction object;
    (void)object;
  }
  ExitTeardown &t = gExitTeardown;
  t.hwnd = CreateWindowExA(0, windowClass, "exit", WS_VISIBLE, 16, 16, 64, 64, nullptr, nullptr, nullptr, nullptr);
  t.hdc = GetDC(t.hwnd);
  SetPixelFormat(t.hdc, KVGL_DOUBLE_BUFFERED, nullptr);
  t.rc = wglCreateContext(t.hdc);
  bool drawn = t.rc && wglMakeCurrent(t.hdc, t.rc);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  drawn = drawn && wglSwapBuffers(t.hdc) && glGetError() == GL_NO_ERROR;
  if (when == ExitWhen::HandlerAfterContext)
    atexit(TearDownAtExit);
  exit(drawn ? 0 : 2);
}

// Every row of when x what, each a fresh program that must exit 0.
inline void ExpectEveryExitTeardownExitsZero(const char *windowClass, const char *route) {
  // The threadsafe style re-runs the program for the row alone, as a fresh program. Under
  // qemu-i386 the child is forked instead; CTest runs every test in a process of its own, so the
  // fork is as fresh.
  GTEST_FLAG_SET(death_test_style, std::string(route) == "qemu" ? "fast" : "threadsafe");
  // The child ends like a program that never takes the emulated system down: what the system keeps
  // to the end would be reported as the child's leaks in a sanitizer build (the re-run child reads
  // this at its start).
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  static const struct {
    ExitWhen when;
    const char *whenName;
  } kWhen[] = {{ExitWhen::HandlerBeforeContext, "handler registered before the first context"},
               {ExitWhen::HandlerAfterContext, "handler registered after the first context"},
               {ExitWhen::StaticDestructor, "static object's destructor"}};
  static const struct {
    ExitDoes does;
    const char *doesName;
  } kDoes[] = {{ExitDoes::Nothing, "leaves the context current"},
               {ExitDoes::Release, "releases and deletes the context"},
               {ExitDoes::Delete, "deletes the current context"},
               {ExitDoes::DestroyWindow, "releases the DC and destroys the window"},
               {ExitDoes::GlCall, "clears and finishes"}};
  for (const auto &w : kWhen) {
    for (const auto &d : kDoes) {
      SCOPED_TRACE(std::string(w.whenName) + ", " + d.doesName);
      EXPECT_EXIT(ProgramTearingDownAtExit(w.when, d.does, windowClass), ::testing::ExitedWithCode(0), "");
    }
  }
}
