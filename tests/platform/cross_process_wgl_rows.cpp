// Rows of the cross-process table for opengl32's wgl* calls: B names A's rendering context or A's
// window DC; the call fails (ERROR_INVALID_HANDLE, or the client driver's code for a context it
// does not know) and A's context still becomes current on
// A's window and is deleted by A. opengl32 and the client driver behind it are loaded by file
// name, as an application loads them; once loaded they stay for the program's life (opengl32
// detaches the driver at exit).
#include "cross_process.h"
#include "opengl32_procs.h"

namespace {

// A process's window with a double-buffered format, its DC and a context on it.
struct Drawing {
  HWND hwnd;
  HDC hdc;
  HGLRC rc;
};

Drawing Make(KvProcess *process) {
  Drawing d = {};
  AsProcess(process, [&] {
    d.hwnd = DoubleBufferedWindow(64, &d.hdc);
    d.rc = Opengl32().createContext(d.hdc);
    EXPECT_NE(d.rc, nullptr);
  });
  return d;
}

// The process's context still becomes current on its window, and goes with the window.
void ExpectUsable(KvProcess *process, const Drawing &d) {
  AsProcess(process, [&] {
    EXPECT_TRUE(Opengl32().makeCurrent(d.hdc, d.rc));
    EXPECT_EQ(Opengl32().currentContext(), d.rc);
    EXPECT_TRUE(Opengl32().makeCurrent(d.hdc, nullptr));
    EXPECT_TRUE(Opengl32().deleteContext(d.rc));
    ReleaseDC(d.hwnd, d.hdc);
    DestroyWindow(d.hwnd);
  });
}

// A's drawing and B's; B makes its call, which must fail for want of a handle (with the error
// given); then both are still their owners' to use.
template <typename Step>
void Row(const CrossProcessPair &p, Step step, DWORD error = ERROR_INVALID_HANDLE) {
  Drawing a = Make(p.a), b = Make(p.b);
  AsProcess(p.b, [&] {
    SetLastError(0);
    EXPECT_FALSE(step(a, b)) << "B's call acted on A's context or DC";
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(Opengl32().currentContext(), nullptr);
  });
  ExpectUsable(p.a, a);
  ExpectUsable(p.b, b);
}

// The thread's current context's back buffer at one pixel, as RGBA bytes; 0x55 bytes where the
// call wrote nothing.
uint32_t BackPixel() {
  uint32_t rgba = 0x55555555u;
  Opengl32().readPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
  return rgba;
}

const uint32_t kRed = 0xFF0000FFu;   // bytes R, G, B, A on a little-endian machine

// One thread plays A, then B: A's context is current on it as A, its back buffer cleared red; as B
// the thread makes the call, which must see none of A's context, table or DC and reach nothing of
// A's (B has a context of its own that is not current); back as A, the same context is still current
// on the same DC and its back buffer still red.
template <typename Step>
void ThreadRow(const CrossProcessPair &p, Step step) {
  Drawing a = Make(p.a), b = Make(p.b);
  AsProcess(p.a, [&] {
    ASSERT_TRUE(Opengl32().makeCurrent(a.hdc, a.rc));
    Opengl32().clearColor(1, 0, 0, 1);
    Opengl32().clear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(BackPixel(), kRed);
  });
  AsProcess(p.b, [&] { step(a, b); });
  AsProcess(p.a, [&] {
    EXPECT_EQ(Opengl32().currentContext(), a.rc) << "A's thread lost its context while it played B";
    EXPECT_EQ(Opengl32().currentDC(), a.hdc);
    EXPECT_EQ(BackPixel(), kRed) << "B's call reached A's back buffer";
    EXPECT_EQ(Opengl32().getError(), (GLenum)GL_NO_ERROR);
  });
  ExpectUsable(p.a, a);
  ExpectUsable(p.b, b);
}

}  // namespace

const CrossProcessRow kWglRows[] = {
    {"wglGetCurrentContext", "ContextCurrentOnTheThreadAsA",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &, const Drawing &) { EXPECT_EQ(Opengl32().currentContext(), nullptr); });
     }},
    {"wglGetCurrentDC", "DCCurrentOnTheThreadAsA",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &, const Drawing &) { EXPECT_EQ(Opengl32().currentDC(), nullptr); });
     }},
    {"glReadPixels", "BackBufferCurrentOnTheThreadAsA",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &, const Drawing &) { EXPECT_EQ(BackPixel(), 0x55555555u); });
     }},
    {"glClear", "BackBufferCurrentOnTheThreadAsA",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &, const Drawing &) {
         Opengl32().clearColor(0, 0, 1, 1);
         Opengl32().clear(GL_COLOR_BUFFER_BIT);
       });
     }},
    {"wglSwapBuffers", "NullDCWhileAsContextIsCurrentOnTheThread",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &, const Drawing &) {
         SetLastError(0);
         EXPECT_FALSE(Opengl32().swapBuffers(nullptr));
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
       });
     }},
    {"wglSwapBuffers", "WindowDCCurrentOnTheThreadAsA",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &a, const Drawing &) {
         SetLastError(0);
         EXPECT_FALSE(Opengl32().swapBuffers(a.hdc));
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
       });
     }},
    // B's own context current on the thread: a null DC names none of its windows either.
    {"wglSwapBuffers", "NullDCWithBsContextCurrent",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [](const Drawing &, const Drawing &b) {
         ASSERT_TRUE(Opengl32().makeCurrent(b.hdc, b.rc));
         SetLastError(0);
         EXPECT_FALSE(Opengl32().swapBuffers(nullptr));
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
         EXPECT_TRUE(Opengl32().makeCurrent(b.hdc, nullptr));
       });
     }},
    {"GetLastError", "ErrorSetByTheThreadAsA",
     [](const CrossProcessPair &p) {
       ThreadRow(p, [&](const Drawing &, const Drawing &) {
         AsProcess(p.a, [] { SetLastError(0xA0A0u); });
         EXPECT_EQ(GetLastError(), 0u);
         SetLastError(0xB0B0u);
         AsProcess(p.a, [] { EXPECT_EQ(GetLastError(), 0xA0A0u); });
         EXPECT_EQ(GetLastError(), 0xB0B0u);
       });
     }},
    {"wglCreateContext", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Drawing &a, const Drawing &) { return Opengl32().createContext(a.hdc) != nullptr; });
     }},
    {"wglDeleteContext", "Context",
     [](const CrossProcessPair &p) {
       Row(p, [](const Drawing &a, const Drawing &) { return Opengl32().deleteContext(a.rc) != FALSE; });
     }},
    {"wglMakeCurrent", "Context",
     [](const CrossProcessPair &p) {
       Row(p, [](const Drawing &a, const Drawing &b) { return Opengl32().makeCurrent(b.hdc, a.rc) != FALSE; });
     }},
    {"wglMakeCurrent", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Drawing &a, const Drawing &b) { return Opengl32().makeCurrent(a.hdc, b.rc) != FALSE; });
     }},
    // The client driver answers a first context it does not know with its own code.
    {"wglShareLists", "Context",
     [](const CrossProcessPair &p) {
       Row(p, [](const Drawing &a, const Drawing &b) { return Opengl32().shareLists(a.rc, b.rc) != FALSE; }, 0xE03D3D20u);
     }},
    {"wglSwapBuffers", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Drawing &a, const Drawing &) { return Opengl32().swapBuffers(a.hdc) != FALSE; });
     }},
};
const size_t kWglRowCount = sizeof kWglRows / sizeof *kWglRows;
