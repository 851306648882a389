// The OpenGL side as an application sees it: opengl32's wgl* functions and gl* forwards, with the
// client driver loaded by file name behind them.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "opengl32/front.h"
#include "win32/process.h"
#include "window_buffers.h"

namespace {

struct Window {
  HWND hwnd = nullptr;
  HDC hdc = nullptr;
  Window(int width, int height, int format) {
    hwnd = CreateWindowExA(0, "test", "test", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    hdc = GetDC(hwnd);
    if (format)
      SetPixelFormat(hdc, format, nullptr);
  }
  ~Window() {
    ReleaseDC(hwnd, hdc);
    DestroyWindow(hwnd);
  }
};

// Writable bits of a published colour buffer, through GDI as any tool could.
uint16_t *BufferBits(HWND hwnd, const char *prop, LONG *pitch) {
  DIBSECTION ds;
  HGDIOBJ bitmap = GetPropA(hwnd, prop);
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds)
    return nullptr;
  *pitch = ds.dsBm.bmWidthBytes;
  return (uint16_t *)ds.dsBm.bmBits;
}

}  // namespace

TEST(Wgl, CreateMakeCurrentReleaseDelete) {
  Window w(64, 64, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);
  ASSERT_NE(rc, nullptr);
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
  EXPECT_EQ(wglGetCurrentContext(), rc);
  EXPECT_EQ(wglGetCurrentDC(), w.hdc);
  const void *live = KvglCurrentTable();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  ASSERT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  const void *idle = KvglCurrentTable();
  ASSERT_NE(idle, nullptr);
  EXPECT_NE(idle, live);
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);  // the no-context stubs answer 0

  // Current again, then deleted while current: the thread is left without a context.
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
  EXPECT_EQ(KvglCurrentTable(), live);
  EXPECT_TRUE(wglDeleteContext(rc));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(wglDeleteContext(rc));
}

TEST(Wgl, AThreadFromBeforeTheLoadIsAttachedOnItsFirstCall) {
  std::atomic<int> phase{0};
  const void *threadTable = nullptr;
  FARPROC threadProc = (FARPROC)1;
  DWORD threadError = 0;
  std::thread early([&] {
    while (phase != 1)
      std::this_thread::yield();
    SetLastError(0);
    threadProc = wglGetProcAddress("glLockArraysEXT");
    threadError = GetLastError();
    wglMakeCurrent(nullptr, nullptr);
    threadTable = KvglCurrentTable();
  });

  Window w(32, 32, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);  // loads the driver while the thread exists
  phase = 1;
  early.join();
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(threadProc, nullptr);
  EXPECT_EQ(threadError, 0xE03D3D02u);

  // The thread got the table of the global context: the same no-context table as any idle thread.
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));
  ASSERT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_NE(threadTable, nullptr);
  EXPECT_EQ(threadTable, KvglCurrentTable());
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST(Wgl, FailuresCarryTheirCodes) {
  Window none(32, 32, 0), single(32, 32, KVGL_SINGLE_BUFFERED), twice(32, 32, KVGL_DOUBLE_BUFFERED);

  SetLastError(0);
  EXPECT_EQ(wglCreateContext(none.hdc), nullptr);
  EXPECT_EQ(GetLastError(), 0xE03D3D09u);

  HGLRC rc = wglCreateContext(twice.hdc);
  ASSERT_NE(rc, nullptr);
  SetLastError(0);
  EXPECT_FALSE(wglMakeCurrent(single.hdc, rc));
  EXPECT_EQ(GetLastError(), 0xE03D3D1Au);

  ASSERT_TRUE(wglMakeCurrent(twice.hdc, rc));
  DWORD otherError = 0;
  BOOL otherResult = TRUE;
  std::thread other([&] {
    SetLastError(0);
    otherResult = wglMakeCurrent(twice.hdc, rc);
    otherError = GetLastError();
  });
  other.join();
  EXPECT_FALSE(otherResult);
  EXPECT_EQ(otherError, 0xE03D3D19u);

  HGLRC second = wglCreateContext(twice.hdc);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(wglShareLists(rc, second));
  ASSERT_TRUE(wglDeleteContext(second));
  SetLastError(0);
  EXPECT_FALSE(wglShareLists(second, rc));
  EXPECT_EQ(GetLastError(), 0xE03D3D20u);
  SetLastError(0);
  EXPECT_FALSE(wglShareLists(rc, second));
  EXPECT_EQ(GetLastError(), 0xE03D3D21u);

  EXPECT_TRUE(wglMakeCurrent(twice.hdc, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST(Wgl, ExtensionNamesResolveToTheirThunks) {
  Window w(16, 16, KVGL_DOUBLE_BUFFERED);
  HGLRC rc = wglCreateContext(w.hdc);
  ASSERT_TRUE(wglMakeCurrent(w.hdc, rc));

  const char *names[] = {
      "glArrayElementEXT", "glDrawArraysEXT", "glVertexPointerEXT", "glNormalPointerEXT", "glColorPointerEXT",
      "glIndexPointerEXT", "glTexCoordPointerEXT", "glEdgeFlagPointerEXT", "glGetPointervEXT",
      "glLockArraysSGI", "glUnlockArraysSGI", "glCullParameterdvSGI", "glCullParameterfvSGI",
      "glAddSwapHintRectWIN", "glLockArraysEXT", "glUnlockArraysEXT", "glCullParameterdvEXT",
      "glCullParameterfvEXT", "glPointParameterfEXT", "glPointParameterfvEXT", "glMTexCoord2fSGIS",
      "glMultiTexCoordPointerSGIS", "glSelectTextureCoordSetSGIS", "glSelectTextureSGIS",
      "wglSetDeviceGammaRampKelvra", "wglGetDeviceGammaRampKelvra"};
  int resolved = 0;
  for (const char *name : names) {
    EXPECT_NE(wglGetProcAddress(name), nullptr) << name;
    resolved++;
  }
  for (char n : {'1', '2', '3', '4'}) {
    for (const char *t : {"d", "dv", "f", "fv", "i", "iv", "s", "sv"}) {
      std::string name = std::string("glMultiTexCoord") + n + t + "SGIS";
      EXPECT_NE(wglGetProcAddress(name.c_str()), nullptr) << name;
      resolved++;
    }
  }
  EXPECT_EQ(resolved, 58);

  const char *twins[][2] = {{"glLockArraysSGI", "glLockArraysEXT"},
                            {"glUnlockArraysSGI", "glUnlockArraysEXT"},
                            {"glCullParameterdvSGI", "glCullParameterdvEXT"},
                            {"glCullParameterfvSGI", "glCullParameterfvEXT"},
                            {"glMTexCoord2fSGIS", "glMultiTexCoord2fSGIS"}};
  for (auto &twin : twins)
    EXPECT_EQ(wglGetProcAddress(twin[0]), wglGetProcAddress(twin[1])) << twin[0];
  EXPECT_NE(wglGetProcAddress("glLockArraysEXT"), wglGetProcAddress("glUnlockArraysEXT"));
  for (const char *missing : {"glColorTableEXT", "glGetColorTableEXT", "gllockarraysext", "glBegin"})
    EXPECT_EQ(wglGetProcAddress(missing), nullptr) << missing;

  ASSERT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  SetLastError(0);
  EXPECT_EQ(wglGetProcAddress("glLockArraysEXT"), nullptr);
  EXPECT_EQ(GetLastError(), 0xE03D3D02u);
  wglDeleteContext(rc);
}

// An ending process's instance of the client driver detaches and goes with it, as at its
// opengl32's detach: its contexts, even one still current on the thread that played it, and their
// drawables go through the driver's own destroy path (the drawable's buffers leave the window).
// The program's own instance and context stay.
TEST(Wgl, AnEndedProcessDriverGoesWithItsContexts) {
  Window w(32, 32, KVGL_DOUBLE_BUFFERED);
  HGLRC mine = wglCreateContext(w.hdc);   // loads the program's instance of the driver
  ASSERT_NE(mine, nullptr);
  HMODULE icd = GetModuleHandleA("Vnxoglnt.dll");
  ASSERT_NE(icd, nullptr);

  KvProcess *a = KvCreateProcess(0x61A);
  KvProcess *previous = KvSetCurrentProcess(a);
  HWND aWindow = CreateWindowExA(0, "test", "a", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
  HDC aDC = GetDC(aWindow);
  SetPixelFormat(aDC, KVGL_DOUBLE_BUFFERED, nullptr);
  HGLRC rc = wglCreateContext(aDC);
  EXPECT_NE(rc, nullptr);
  EXPECT_TRUE(wglMakeCurrent(aDC, rc));
  HMODULE aIcd = GetModuleHandleA("Vnxoglnt.dll");
  EXPECT_NE(aIcd, nullptr);
  EXPECT_NE(aIcd, icd) << "A reaches the program's instance";
  EXPECT_NE(GetPropA(aWindow, KVGL_BACK_BITMAP_PROP), nullptr);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);

  EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the thread still names the ended process's context";
  EXPECT_EQ(GetPropA(aWindow, KVGL_BACK_BITMAP_PROP), nullptr) << "A's drawable outlived A";
  a = KvCreateProcess(0x61A);
  KvSetCurrentProcess(a);
  EXPECT_EQ(GetModuleHandleA("Vnxoglnt.dll"), nullptr) << "A's instance outlived A";
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);
  EXPECT_FALSE(IsWindow(aWindow)) << "the ended process's window stays";
  EXPECT_EQ(GetModuleHandleA("Vnxoglnt.dll"), icd);
  ASSERT_TRUE(wglMakeCurrent(w.hdc, mine));
  EXPECT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_TRUE(wglDeleteContext(mine));
}

TEST(Wgl, SwapBuffersCopiesBackToFrontAndGlFinishAloneDoesNot) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 16, 16, KVGL_DOUBLE_BUFFERED, &w));
  LONG backPitch = 0, frontPitch = 0;
  uint16_t *back = BufferBits(w.hwnd, KVGL_BACK_BITMAP_PROP, &backPitch);
  uint16_t *front = BufferBits(w.hwnd, KVGL_FRONT_BITMAP_PROP, &frontPitch);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(front, nullptr);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      back[y * backPitch / 2 + x] = (uint16_t)(0x7C00 | (y << 5) | x);

  uint16_t pixels[16 * 16];
  glFinish();
  ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels, 16 * 16));
  EXPECT_EQ(pixels[5 * 16 + 3], 0);

  EXPECT_TRUE(wglSwapBuffers(w.hdc));
  ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels, 16 * 16));
  EXPECT_EQ(pixels[5 * 16 + 3], 0x7C00 | (5 << 5) | 3);
  EXPECT_EQ(pixels[15 * 16 + 15], 0x7C00 | (15 << 5) | 15);
  uint16_t backPixels[16 * 16];
  ASSERT_TRUE(KvglReadPixels(&w, KVGL_BACK, backPixels, 16 * 16));
  EXPECT_EQ(memcmp(pixels, backPixels, sizeof pixels), 0);

  uint8_t rgb[3];
  KvglUnpackPixel(0x7C00 | (5 << 5) | 3, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], (5 << 3) | (5 >> 2));
  EXPECT_EQ(rgb[2], (3 << 3) | (3 >> 2));

  EXPECT_FALSE(KvglReadPixels(&w, KVGL_FRONT, pixels, 16 * 16 - 1));
  KvglDestroyWindow(&w);
}

TEST(Wgl, FrontReadBackNeedsTheBuffer) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 8, 8, KVGL_SINGLE_BUFFERED, &w));
  uint16_t pixels[64];
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels, 64));
  EXPECT_FALSE(KvglReadPixels(&w, KVGL_BACK, pixels, 64));
  KvglDestroyWindow(&w);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

TEST(Opengl32, ExportsEveryStandardFunctionAndNoExtension) {
  HMODULE opengl32 = LoadLibraryA("opengl32.dll");
  ASSERT_NE(opengl32, nullptr);
  int exported = 0;
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk)                  \
  {                                                                                \
    bool found = GetProcAddress(opengl32, "gl" #name) != nullptr;                  \
    EXPECT_EQ(found, (slot) < 336) << "gl" #name;                                  \
    exported += found;                                                             \
  }
#include "gl/glfuncs.inc"
  EXPECT_EQ(exported, 336);
  FreeLibrary(opengl32);
}
