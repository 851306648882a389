// opengl32's calls as an application reaches them: loaded by file name by the program's own
// process, which outlives every process a test makes and ends (a process's modules go with it).
// Each process's first context loads and attaches that process's own instance of the driver.
#pragma once

#include <gtest/gtest.h>

#include "gl/gl.h"
#include "win32/process.h"
#include "win32/win32.h"

// The module's export of that name into *proc; a missing one fails the test.
template <typename T>
void FindProc(HMODULE module, T *proc, const char *name) {
  *proc = (T)(void *)GetProcAddress(module, name);
  EXPECT_NE((void *)*proc, nullptr) << name;
}

struct Opengl32Procs {
  HGLRC(WINAPI *createContext)(HDC);
  BOOL(WINAPI *deleteContext)(HGLRC);
  BOOL(WINAPI *makeCurrent)(HDC, HGLRC);
  BOOL(WINAPI *shareLists)(HGLRC, HGLRC);
  BOOL(WINAPI *swapBuffers)(HDC);
  HGLRC(WINAPI *currentContext)(void);
  HDC(WINAPI *currentDC)(void);
  void(APIENTRY *clearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
  void(APIENTRY *clear)(GLbitfield);
  void(APIENTRY *readBuffer)(GLenum);
  void(APIENTRY *readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid *);
  GLenum(APIENTRY *getError)(void);
};

// Loaded once, on first use; the same for every test file that includes this.
inline const Opengl32Procs &Opengl32() {
  static Opengl32Procs gl = [] {
    Opengl32Procs g = {};
    KvProcess *previous = KvSetCurrentProcess(nullptr);
    HMODULE module = LoadLibraryA("opengl32.dll");
    EXPECT_NE(module, nullptr);
    FindProc(module, &g.createContext, "wglCreateContext");
    FindProc(module, &g.deleteContext, "wglDeleteContext");
    FindProc(module, &g.makeCurrent, "wglMakeCurrent");
    FindProc(module, &g.shareLists, "wglShareLists");
    FindProc(module, &g.swapBuffers, "wglSwapBuffers");
    FindProc(module, &g.currentContext, "wglGetCurrentContext");
    FindProc(module, &g.currentDC, "wglGetCurrentDC");
    FindProc(module, &g.clearColor, "glClearColor");
    FindProc(module, &g.clear, "glClear");
    FindProc(module, &g.readBuffer, "glReadBuffer");
    FindProc(module, &g.readPixels, "glReadPixels");
    FindProc(module, &g.getError, "glGetError");
    KvSetCurrentProcess(previous);
    return g;
  }();
  return gl;
}
