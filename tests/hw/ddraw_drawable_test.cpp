// A window's buffer set on the board at 640x480x16: DirectDraw surfaces for the front (primary),
// back and depth, memory for the rest; the lock protocol through mode changes, busy and lost
// surfaces and moved windows; the memory fallback when video memory runs out.
#include <gtest/gtest.h>

#include "ddraw/ddraw_faults.h"
#include "frame/wgl.h"
#include "gdi/display_driver.h"
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"
#include "raster/buffer.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"
#include "win32/screen.h"

namespace {

struct BoardDrawables : ::testing::Test {
  GdiBoard board = {};
  std::vector<HWND> windows;
  std::vector<ULONG_PTR> contexts;

  void SetUp() override {
    RegistryStoreClear();
    RmCoreReset(nullptr);
    DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
    ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board), GdiBoardReady);
    KvUserSetScreenSize(640, 480);
    KvGdiSetScreenFormat(16, FALSE);
    DdFaultsClear();
    KvUserClearInvalidations();
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    DrvReleaseContext(0);
    for (ULONG_PTR id : contexts)
      DrvDeleteContext(id);
    for (HWND w : windows)
      DestroyWindow(w);
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(__wglDDraw.users, 0);
    DdFaultsClear();
    KvGdiSetScreenFormat(16, FALSE);
    GdiBoardShutdown(&board);
    RegistryStoreClear();
  }

  // A double-buffered window (the display's format 2) with a current context.
  WglDrawable *Open(int x, int y, int width, int height) {
    HWND hwnd = CreateWindowExA(0, "gl", "gl", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    windows.push_back(hwnd);
    HDC hdc = GetDC(hwnd);
    SetPixelFormat(hdc, 2, nullptr);
    ULONG_PTR id = DrvCreateContext(hdc);
    contexts.push_back(id);
    if (!id || !DrvSetContext(hdc, id, nullptr))
      return nullptr;
    return __wglFindContextHandle((DWORD)id)->drawable;
  }

  static DDSURFACEDESC Describe(const DrawableSurface &s) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    LPDIRECTDRAWSURFACE dds = (LPDIRECTDRAWSURFACE)s.handle;
    if (dds)
      IDirectDrawSurface_GetSurfaceDesc(dds, &desc);
    return desc;
  }
  static bool InVideoMemory(const DrawableSurface &s) {
    return s.handle && (Describe(s).ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
  }
  static int Invalidations(HWND hwnd) {
    KvInvalidation seen[8];
    int n = KvUserInvalidations(seen, 8);
    int whole = 0;
    for (int i = 0; i < n && i < 8; i++)
      whole += seen[i].hwnd == hwnd && seen[i].whole && !seen[i].erase;
    return whole;
  }
};

TEST_F(BoardDrawables, ADoubleBufferedWindowLivesInVideoMemory) {
  WglDrawable *d = Open(32, 16, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *s = d->priv.surfaces;
  EXPECT_EQ(s[SURFACE_FRONT].handle, (void *)__wglDDraw.primary);
  EXPECT_EQ(s[SURFACE_FRONT].bitsPerPixel, 16);
  EXPECT_TRUE(InVideoMemory(s[SURFACE_BACK]));
  EXPECT_TRUE(InVideoMemory(s[SURFACE_DEPTH]));
  EXPECT_EQ(Describe(s[SURFACE_BACK]).dwWidth, 64u);
  EXPECT_EQ(s[SURFACE_ACCUM].update, __wglUpdateMemBuffer);
  EXPECT_NE(s[SURFACE_ACCUM].base, nullptr);
  EXPECT_EQ(s[SURFACE_MASK].bitsPerPixel, 1);
  EXPECT_EQ(d->swap, __wglSwapByBlit);
  EXPECT_EQ(d->priv.yInverted, 1);
  // The front lock points at the window's first pixel inside the screen.
  DrawableSurface *front = &s[SURFACE_FRONT];
  ASSERT_TRUE(front->lock(front, &d->priv));
  EXPECT_EQ(front->base, __wglDDraw.frameBase + 16 * front->pitch + 32 * 2);
  EXPECT_EQ(front->pitch, 1280);
  front->unlock(front, &d->priv);
}

TEST_F(BoardDrawables, LocksNestAndOnlyTheOutermostLocksTheSurface) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  for (GLint kind : {SURFACE_FRONT, SURFACE_BACK, SURFACE_DEPTH}) {
    SCOPED_TRACE(kind);
    DrawableSurface *s = &d->priv.surfaces[kind];
    ASSERT_TRUE(s->lock(s, &d->priv));
    DdFaultBusyLocks(1000);  // any further lock of the DirectDraw surface would fail
    EXPECT_TRUE(s->lock(s, &d->priv));
    EXPECT_EQ(s->lockCount, 2);
    s->unlock(s, &d->priv);
    EXPECT_EQ(s->lockCount, 1);
    s->unlock(s, &d->priv);
    EXPECT_EQ(s->lockCount, 0);
    DdFaultsClear();
  }
}

TEST_F(BoardDrawables, FullVideoMemoryMovesTheBackBufferToMemoryUntilRoomReturns) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
  // A new size needs a new surface, and video memory refuses it.
  DdFaultVideoMemoryAt(1);
  EXPECT_EQ(back->update(back, &d->priv, 48, 48, BUFFER_BACK), SURFACE_UPDATE_IN_MEMORY);
  EXPECT_EQ(back->update, __wglUpdateFallbackBuffer);
  EXPECT_NE(back->handle, nullptr);  // the memory block
  EXPECT_EQ(back->pitch, 96);
  EXPECT_EQ(d->swap, __wglSwapByCopy);
  // The swap copies the memory back buffer onto the screen.
  ((GLushort *)back->base)[0] = 0x7C00;
  EXPECT_TRUE(d->swap(d));
  EXPECT_EQ(*(GLushort *)__wglDDraw.frameBase, 0x7C00);
  // The next update finds video memory again.
  EXPECT_EQ(back->update(back, &d->priv, 64, 64, BUFFER_BACK), SURFACE_UPDATE_OK);
  EXPECT_TRUE(InVideoMemory(*back));
  EXPECT_EQ(back->update, __wglUpdateDDrawBackBuffer);
  EXPECT_EQ(d->swap, __wglSwapByBlit);
}

TEST_F(BoardDrawables, AModeChangeFailsOneLockRebuildsAndInvalidates) {
  HWND hwnd;
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  hwnd = d->hwnd;
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT], *depth = &d->priv.surfaces[SURFACE_DEPTH];
  DEVMODEW mode = GdiDevmode(800, 600, 16, 60);
  ASSERT_TRUE(GdiChangeMode(&board.driver, &mode));
  KvUserSetScreenSize(800, 600);
  d->sharedInfo->modeStamp++;  // as the display driver stamps the window's page
  KvUserClearInvalidations();
  EXPECT_FALSE(depth->lock(depth, &d->priv));
  EXPECT_EQ(d->drawableFlags, 0u);
  EXPECT_EQ(Invalidations(hwnd), 1);
  for (DrawableSurface *s : {front, depth}) {
    ASSERT_TRUE(s->lock(s, &d->priv));
    s->unlock(s, &d->priv);
  }
  EXPECT_EQ(front->pitch, 1600);
  EXPECT_TRUE(InVideoMemory(*depth));
}

TEST_F(BoardDrawables, AnotherDepthFailsLocksUntilItReturns) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  KvGdiSetScreenFormat(32, FALSE);
  d->sharedInfo->modeStamp++;
  EXPECT_FALSE(front->lock(front, &d->priv));
  EXPECT_EQ(d->drawableFlags, (GLuint)SURF_DEPTH_DIFFERS);
  EXPECT_FALSE(front->lock(front, &d->priv));
  KvGdiSetScreenFormat(16, FALSE);
  d->sharedInfo->modeStamp++;
  EXPECT_FALSE(front->lock(front, &d->priv));  // the first lock after the change rebuilds
  EXPECT_EQ(d->drawableFlags, 0u);
  ASSERT_TRUE(front->lock(front, &d->priv));
  front->unlock(front, &d->priv);
}

TEST_F(BoardDrawables, AWindowMovedBetweenLocksIsLockedAtItsNewPlace) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  d->positionCheck = 1;
  ASSERT_TRUE(front->lock(front, &d->priv));
  front->unlock(front, &d->priv);
  // Moved where this thread's hook did not see it: the drawable still has the old origin.
  SetWindowPos(d->hwnd, nullptr, 100, 50, 64, 64, SWP_NOZORDER);
  d->originX = d->originY = 0;
  d->priv.procs.free(d->priv.visibleRects);
  d->priv.visibleRects = nullptr;
  d->priv.visibleRectCount = 0;
  ASSERT_TRUE(front->lock(front, &d->priv));
  EXPECT_EQ(front->base, __wglDDraw.frameBase + 50 * front->pitch + 100 * 2);
  EXPECT_EQ(d->originX, 100);
  EXPECT_EQ(d->clipRefreshPending, 0);
  EXPECT_EQ(d->priv.visibleRectCount, 1);  // reloaded
  front->unlock(front, &d->priv);
}

TEST_F(BoardDrawables, TenBusyAnswersRestoreThePrimary) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  LPDIRECTDRAWSURFACE before = __wglDDraw.primary;
  DdFaultBusyLocks(10);
  ASSERT_TRUE(front->lock(front, &d->priv));
  EXPECT_NE(front->base, nullptr);
  EXPECT_EQ(front->handle, (void *)__wglDDraw.primary);
  EXPECT_NE(__wglDDraw.primary, nullptr);
  front->unlock(front, &d->priv);
  (void)before;
}

TEST_F(BoardDrawables, AZeroSizedDrawableGetsOneByOneSurfaces) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  for (GLint kind : {SURFACE_BACK, SURFACE_DEPTH}) {
    DrawableSurface *s = &d->priv.surfaces[kind];
    ASSERT_EQ(s->update(s, &d->priv, 0, 0, kind == SURFACE_BACK ? BUFFER_BACK : BUFFER_DEPTH), SURFACE_UPDATE_OK);
    DDSURFACEDESC desc = Describe(*s);
    EXPECT_EQ(desc.dwWidth, 1u);
    EXPECT_EQ(desc.dwHeight, 1u);
  }
}

TEST_F(BoardDrawables, TheSharedObjectIsCountedAndLostSurfacesComeBack) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  GLint users = __wglDDraw.users;
  EXPECT_EQ(users, 4);  // front, back, depth and stencil
  LPDIRECTDRAW dd = __wglDDrawAllocate();
  EXPECT_EQ(dd, __wglDDraw.ddraw);
  EXPECT_EQ(__wglDDraw.users, users + 1);
  __wglDDrawFree();
  EXPECT_EQ(__wglDDraw.users, users);
  DrawableSurface *depth = &d->priv.surfaces[SURFACE_DEPTH];
  DdFaultLoseSurface((LPDIRECTDRAWSURFACE)depth->handle);
  EXPECT_EQ(__wglCheckSurfaceLost(depth, &d->priv), DD_OK);
  EXPECT_EQ(IDirectDrawSurface_IsLost((LPDIRECTDRAWSURFACE)depth->handle), DD_OK);
  DdFaultLoseSurface((LPDIRECTDRAWSURFACE)depth->handle);
  DdFaultWrongMode(1);
  EXPECT_EQ(__wglCheckSurfaceLost(depth, &d->priv), DD_OK);  // recreated
  EXPECT_TRUE(InVideoMemory(*depth));
}

}  // namespace
