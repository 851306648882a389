// Rows of the cross-process table for the client driver's Drv* exports, which a process reaches
// through its own instance of the driver (the loader maps a deliverable once per process, as NT
// maps the image into each). B calls its instance with A's context id, which names nothing there
// (the driver's own code), or with A's DC, which is no DC of B's; A's context still becomes
// current on A's window and is deleted by A. B's own context on A's window draws into buffers of
// its own, and B's swap of A's window leaves A's buffers alone.
#include "cross_process.h"

#include <thread>

#include "opengl32_procs.h"

namespace {

// The driver's codes for a context id it does not know and for the first and second context of a
// share it does not know; its code for an entry it refuses outright; and for a layer plane.
const DWORD kUnknownContext = 0xE03D3D02u, kShareFirst = 0xE03D3D20u, kShareSecond = 0xE03D3D21u,
            kContextCall = 0xE03D3D00u, kPixelFormat = 0xE03D3D09u;

typedef void(APIENTRY *TableChangedProc)(void *table);
void APIENTRY TableChanged(void *) {}

// The Drv* exports of one process's instance of the client driver.
struct Drv {
  ULONG_PTR(WINAPI *createContext)(HDC);
  ULONG_PTR(WINAPI *createLayerContext)(HDC, INT);
  BOOL(WINAPI *deleteContext)(ULONG_PTR);
  void *(WINAPI *setContext)(HDC, ULONG_PTR, TableChangedProc);
  BOOL(WINAPI *releaseContext)(ULONG_PTR);
  BOOL(WINAPI *copyContext)(ULONG_PTR, ULONG_PTR, UINT);
  BOOL(WINAPI *shareLists)(ULONG_PTR, ULONG_PTR);
  BOOL(WINAPI *describeLayerPlane)(HDC, INT, INT, UINT, LPLAYERPLANEDESCRIPTOR);
  INT(WINAPI *setLayerPaletteEntries)(HDC, INT, INT, INT, const COLORREF *);
  INT(WINAPI *getLayerPaletteEntries)(HDC, INT, INT, INT, COLORREF *);
  BOOL(WINAPI *realizeLayerPalette)(HDC, INT, BOOL);
  BOOL(WINAPI *swapLayerBuffers)(HDC, UINT);
};

// A process's window with the double-buffered format, its DC, the context opengl32 made on it,
// its instance of the driver and a context id of that instance's.
struct Drawing {
  HWND hwnd;
  HDC hdc;
  HGLRC rc;
  HMODULE module;
  Drv drv;
  ULONG_PTR id;
};

// ids: how many context ids the process's instance hands out directly; the last is kept.
Drawing Make(KvProcess *process, int ids) {
  Drawing d = {};
  AsProcess(process, [&] {
    d.hwnd = DoubleBufferedWindow(16, &d.hdc);
    d.rc = Opengl32().createContext(d.hdc);
    EXPECT_NE(d.rc, nullptr);
    d.module = GetModuleHandleA("Vnxoglnt.dll");
    ASSERT_NE(d.module, nullptr);
    FindProc(d.module, &d.drv.createContext, "DrvCreateContext");
    FindProc(d.module, &d.drv.createLayerContext, "DrvCreateLayerContext");
    FindProc(d.module, &d.drv.deleteContext, "DrvDeleteContext");
    FindProc(d.module, &d.drv.setContext, "DrvSetContext");
    FindProc(d.module, &d.drv.releaseContext, "DrvReleaseContext");
    FindProc(d.module, &d.drv.copyContext, "DrvCopyContext");
    FindProc(d.module, &d.drv.shareLists, "DrvShareLists");
    FindProc(d.module, &d.drv.describeLayerPlane, "DrvDescribeLayerPlane");
    FindProc(d.module, &d.drv.setLayerPaletteEntries, "DrvSetLayerPaletteEntries");
    FindProc(d.module, &d.drv.getLayerPaletteEntries, "DrvGetLayerPaletteEntries");
    FindProc(d.module, &d.drv.realizeLayerPalette, "DrvRealizeLayerPalette");
    FindProc(d.module, &d.drv.swapLayerBuffers, "DrvSwapLayerBuffers");
    for (int i = 0; i < ids; i++) {
      if (d.id) {
        EXPECT_TRUE(d.drv.deleteContext(d.id));
      }
      d.id = d.drv.createLayerContext(d.hdc, 0);
      EXPECT_NE(d.id, 0u);
    }
  });
  return d;
}

// A's context id still becomes current on A's window, is released and is deleted, by A.
void ExpectAContext(KvProcess *a, const Drawing &d) {
  AsProcess(a, [&] {
    EXPECT_NE(d.drv.setContext(d.hdc, d.id, TableChanged), nullptr) << "A's context is no longer A's";
    EXPECT_TRUE(d.drv.releaseContext(d.id));
    EXPECT_TRUE(d.drv.deleteContext(d.id)) << "A's context is gone";
  });
}

void Close(KvProcess *process, const Drawing &d) {
  AsProcess(process, [&] {
    ReleaseDC(d.hwnd, d.hdc);
    DestroyWindow(d.hwnd);
  });
}

// The end of a row: A's context is still A's, and both windows go.
void Finish(const CrossProcessPair &p, const Drawing &a, const Drawing &b) {
  ExpectAContext(p.a, a);
  Close(p.a, a);
  Close(p.b, b);
}

// A's drawing with the id its instance handed out third, and B's with the second: A's id is one B's
// instance never handed out, so only another process's instance could know it.
template <typename Step>
void Row(const CrossProcessPair &p, DWORD error, Step step) {
  Drawing a = Make(p.a, 3), b = Make(p.b, 1);
  ASSERT_NE(a.module, b.module) << "A and B share one instance of the driver";
  ASSERT_NE(a.id, b.id);
  AsProcess(p.b, [&] {
    SetLastError(0);
    EXPECT_FALSE(step(a, b)) << "B's call acted on A's context or DC";
    EXPECT_EQ(GetLastError(), error);
  });
  Finish(p, a, b);
}

struct Pixel {
  GLubyte rgba[4];
  bool operator==(const Pixel &o) const { return memcmp(rgba, o.rgba, 4) == 0; }
};

// The pixel at (1, 1) of the current context's buffer.
Pixel Read(GLenum buffer) {
  Pixel px = {};
  Opengl32().readBuffer(buffer);
  Opengl32().readPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.rgba);
  return px;
}

// As the process, with its context on hdc: clears the back buffer to the colour, or reads a buffer.
Pixel ClearBack(KvProcess *process, HDC hdc, HGLRC rc, GLclampf r, GLclampf g, GLclampf b) {
  Pixel px = {};
  AsProcess(process, [&] {
    EXPECT_TRUE(Opengl32().makeCurrent(hdc, rc));
    Opengl32().clearColor(r, g, b, 1);
    Opengl32().clear(GL_COLOR_BUFFER_BIT);
    px = Read(GL_BACK);
    EXPECT_TRUE(Opengl32().makeCurrent(hdc, nullptr));
  });
  return px;
}

Pixel ReadAs(KvProcess *process, HDC hdc, HGLRC rc, GLenum buffer) {
  Pixel px = {};
  AsProcess(process, [&] {
    EXPECT_TRUE(Opengl32().makeCurrent(hdc, rc));
    px = Read(buffer);
    EXPECT_TRUE(Opengl32().makeCurrent(hdc, nullptr));
  });
  return px;
}

const Pixel kRed = {{255, 0, 0, 255}};
const Pixel kBlue = {{0, 0, 255, 255}};

// One thread plays A, then B, each with its own context current through opengl32 (A's clears red,
// B's blue); as B it makes the call naming A's objects, which B's instance refuses with the error.
// B's context still clears blue (nothing of A's context was copied into it) and A's is still current
// on the thread as A, its back buffer red: the call reached neither A's context nor the thread's
// state in A's instance.
template <typename Step>
void CurrentOnTheThreadRow(const CrossProcessPair &p, DWORD error, Step step) {
  Drawing a = Make(p.a, 3), b = Make(p.b, 1);
  AsProcess(p.a, [&] {
    EXPECT_TRUE(Opengl32().makeCurrent(a.hdc, a.rc));
    Opengl32().clearColor(1, 0, 0, 1);
  });
  AsProcess(p.b, [&] {
    EXPECT_TRUE(Opengl32().makeCurrent(b.hdc, b.rc));
    Opengl32().clearColor(0, 0, 1, 1);
    SetLastError(0);
    EXPECT_FALSE(step(a, b)) << "B's call acted on A's context or DC";
    EXPECT_EQ(GetLastError(), error);
    Opengl32().clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Read(GL_BACK), kBlue) << "B's context took A's state";
    EXPECT_TRUE(Opengl32().makeCurrent(b.hdc, nullptr));
  });
  AsProcess(p.a, [&] {
    Opengl32().clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Read(GL_BACK), kRed) << "A's context is no longer current on the thread as A";
    EXPECT_TRUE(Opengl32().makeCurrent(a.hdc, nullptr));
  });
  Finish(p, a, b);
}

}  // namespace

const CrossProcessRow kIcdRows[] = {
    {"DrvSetContext", "Context",
     [](const CrossProcessPair &p) {
       Row(p, kUnknownContext,
           [](const Drawing &a, const Drawing &b) { return b.drv.setContext(b.hdc, a.id, TableChanged) != nullptr; });
     }},
    {"DrvSetContext", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, ERROR_INVALID_HANDLE,
           [](const Drawing &a, const Drawing &b) { return b.drv.setContext(a.hdc, b.id, TableChanged) != nullptr; });
     }},
    {"DrvDeleteContext", "Context",
     [](const CrossProcessPair &p) {
       Row(p, kUnknownContext, [](const Drawing &a, const Drawing &b) { return b.drv.deleteContext(a.id) != FALSE; });
     }},
    {"DrvShareLists", "FirstContext",
     [](const CrossProcessPair &p) {
       Row(p, kShareFirst, [](const Drawing &a, const Drawing &b) { return b.drv.shareLists(a.id, b.id) != FALSE; });
     }},
    {"DrvShareLists", "SecondContext",
     [](const CrossProcessPair &p) {
       Row(p, kShareSecond, [](const Drawing &a, const Drawing &b) { return b.drv.shareLists(b.id, a.id) != FALSE; });
     }},
    // The driver copies no context state; a copy that did would give B's context A's clear colour.
    {"DrvCopyContext", "ContextCurrentOnTheThreadAsA",
     [](const CrossProcessPair &p) {
       CurrentOnTheThreadRow(p, kContextCall, [](const Drawing &a, const Drawing &b) {
         return b.drv.copyContext(a.id, b.id, 0xFFFFFFFFu) != FALSE;
       });
     }},
    // A's DC has no pixel format that B can read.
    {"DrvCreateContext", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, kPixelFormat, [](const Drawing &a, const Drawing &b) { return b.drv.createContext(a.hdc) != 0; });
     }},
    {"DrvCreateLayerContext", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, kPixelFormat,
           [](const Drawing &a, const Drawing &b) { return b.drv.createLayerContext(a.hdc, 0) != 0; });
     }},
    // The board has no layer planes: the descriptor stays unwritten, and the thread's attach to B's
    // instance leaves its state in A's alone.
    {"DrvDescribeLayerPlane", "WindowDCWhileAsContextIsCurrentOnTheThread",
     [](const CrossProcessPair &p) {
       CurrentOnTheThreadRow(p, kPixelFormat, [](const Drawing &a, const Drawing &b) {
         LAYERPLANEDESCRIPTOR plane;
         memset(&plane, 0x5A, sizeof plane);
         BOOL described = b.drv.describeLayerPlane(a.hdc, 2, 1, sizeof plane, &plane);
         EXPECT_EQ(((const BYTE *)&plane)[0], 0x5A) << "the descriptor was written";
         return described != FALSE;
       });
     }},
    {"DrvGetLayerPaletteEntries", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, ERROR_INVALID_HANDLE, [](const Drawing &a, const Drawing &b) {
         COLORREF colors[4] = {};
         return b.drv.getLayerPaletteEntries(a.hdc, 1, 0, 4, colors) != 0;
       });
     }},
    {"DrvSetLayerPaletteEntries", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, ERROR_INVALID_HANDLE, [](const Drawing &a, const Drawing &b) {
         const COLORREF colors[4] = {};
         return b.drv.setLayerPaletteEntries(a.hdc, 1, 0, 4, colors) != 0;
       });
     }},
    {"DrvRealizeLayerPalette", "WindowDC",
     [](const CrossProcessPair &p) {
       Row(p, ERROR_INVALID_HANDLE,
           [](const Drawing &a, const Drawing &b) { return b.drv.realizeLayerPalette(a.hdc, 1, TRUE) != FALSE; });
     }},
    // The driver's release takes the calling thread's current context of the caller's instance, so
    // A's, current on this thread, stays current: another thread of A still cannot delete it.
    {"DrvReleaseContext", "CurrentContext_Threads",
     [](const CrossProcessPair &p) {
       Drawing a = Make(p.a, 3), b = Make(p.b, 1);
       AsProcess(p.a, [&] { ASSERT_NE(a.drv.setContext(a.hdc, a.id, TableChanged), nullptr); });
       AsProcess(p.b, [&] { b.drv.releaseContext(a.id); });
       AsProcess(p.a, [&] {
         BOOL deleted = TRUE;
         std::thread other([&] { deleted = a.drv.deleteContext(a.id); });
         other.join();
         EXPECT_FALSE(deleted) << "B's release took A's context off A's thread";
       });
       Finish(p, a, b);
     }},
    // B's swap of A's window swaps nothing of A's: with A's context current on it, A's front buffer
    // keeps its pixels until A swaps.
    {"DrvSwapLayerBuffers", "WindowDC",
     [](const CrossProcessPair &p) {
       Drawing a = Make(p.a, 1), b = Make(p.b, 1);
       Pixel front = {}, afterB = {}, afterA = {};
       AsProcess(p.a, [&] {
         ASSERT_TRUE(Opengl32().makeCurrent(a.hdc, a.rc));
         front = Read(GL_FRONT);
         Opengl32().clearColor(1, 0, 0, 1);
         Opengl32().clear(GL_COLOR_BUFFER_BIT);
       });
       AsProcess(p.b, [&] { b.drv.swapLayerBuffers(a.hdc, 1); });
       AsProcess(p.a, [&] {
         afterB = Read(GL_FRONT);
         a.drv.swapLayerBuffers(a.hdc, 1);
         afterA = Read(GL_FRONT);
         EXPECT_TRUE(Opengl32().makeCurrent(a.hdc, nullptr));
       });
       EXPECT_NE(front, kRed);
       EXPECT_EQ(afterB, front) << "B swapped A's buffers";
       EXPECT_EQ(afterA, kRed) << "A's own swap";
       Finish(p, a, b);
     }},
    // B's context on A's window (through B's own DC of it) draws into B's own buffers: it never
    // reads A's unswapped back buffer, and A's back buffer keeps A's pixels after B's clear.
    {"DrvSetContext", "OnAnotherProcesssWindow",
     [](const CrossProcessPair &p) {
       Drawing a = Make(p.a, 1), b = Make(p.b, 1);
       EXPECT_EQ(ClearBack(p.a, a.hdc, a.rc, 1, 0, 0), kRed);
       HDC onA = nullptr;
       AsProcess(p.b, [&] { onA = GetDC(a.hwnd); });
       ASSERT_NE(onA, nullptr);
       EXPECT_NE(ReadAs(p.b, onA, b.rc, GL_BACK), kRed) << "B reads A's back buffer";
       EXPECT_EQ(ClearBack(p.b, onA, b.rc, 0, 0, 1), (Pixel{{0, 0, 255, 255}}));
       EXPECT_EQ(ReadAs(p.a, a.hdc, a.rc, GL_BACK), kRed) << "B drew into A's back buffer";
       AsProcess(p.b, [&] { ReleaseDC(a.hwnd, onA); });
       Finish(p, a, b);
     }},
};
const size_t kIcdRowCount = sizeof kIcdRows / sizeof *kIcdRows;
