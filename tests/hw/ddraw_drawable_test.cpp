// A window's buffer set on the board at 640x480x16: DirectDraw surfaces for the front (primary),
// back and depth, memory for the rest; the lock protocol through mode changes, busy and lost
// surfaces and moved windows; the memory fallback when video memory runs out.
#include <atomic>
#include <thread>

#include "board_fixture.h"
#include "hw/hw_surface.h"
#include "raster/buffer.h"

namespace {

struct BoardDrawables : BoardWindows {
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

// The memory buffer was made for the size the update asked for, not the window's size at the
// time: the swap copies that much and no more.
TEST_F(BoardDrawables, AMemoryBackBufferKeepsTheSizeItWasMadeFor) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
  DrawableSurface *front = &d->priv.surfaces[SURFACE_FRONT];
  DdFaultVideoMemoryAt(1);
  ASSERT_EQ(back->update(back, &d->priv, 48, 40, BUFFER_BACK), SURFACE_UPDATE_IN_MEMORY);
  EXPECT_EQ(back->width, 48);
  EXPECT_EQ(back->height, 40);
  EXPECT_EQ(back->pitch, 96);
  ASSERT_TRUE(front->lock(front, &d->priv));
  const GLint pitch = front->pitch;
  front->unlock(front, &d->priv);
  GLubyte *screen = __wglDDraw.frameBase;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) ((GLushort *)(screen + y * pitch))[x] = 0x0011;
  for (int i = 0; i < 48 * 40; i++) ((GLushort *)back->base)[i] = 0x7C00;
  ASSERT_TRUE(d->swap(d));
  int copied = 0, other = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const GLushort v = ((const GLushort *)(screen + y * pitch))[x];
      const bool inside = x < 48 && y < 40;
      copied += inside && v == 0x7C00;
      other += !inside && v != 0x0011;
    }
  EXPECT_EQ(copied, 48 * 40);
  EXPECT_EQ(other, 0);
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
  // Ten busy answers, then the primary is made again and the lock starts over.
  DdFaultBusyLocks(10);
  ASSERT_TRUE(front->lock(front, &d->priv));
  EXPECT_EQ(front->base, __wglDDraw.frameBase);
  EXPECT_EQ(front->handle, (void *)__wglDDraw.primary);
  front->unlock(front, &d->priv);
  // Nine busy answers need no restore: the same primary is locked at the tenth try.
  LPDIRECTDRAWSURFACE primary = __wglDDraw.primary;
  DdFaultBusyLocks(9);
  ASSERT_TRUE(front->lock(front, &d->priv));
  EXPECT_EQ(__wglDDraw.primary, primary);
  front->unlock(front, &d->priv);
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
  // Front, back, depth and stencil, and the context's chip channel while its bring-up holds one.
  const HwContext *hc = (const HwContext *)__wglFindContextHandle((DWORD)contexts.back())->context;
  EXPECT_EQ(users, 4 + ((hc->hw.progress & HW_PROGRESS_DIRECT_DRAW) ? 1 : 0));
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

TEST_F(BoardDrawables, TheClippersListGivesTheVisiblePartAndTheMask) {
  WglDrawable *d = Open(0, 0, 64, 64);
  ASSERT_NE(d, nullptr);
  HWND cover = CreateWindowExA(0, "c", "c", WS_VISIBLE, 32, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  windows.push_back(cover);
  PrimarySide *side = (PrimarySide *)d->priv.surfaces[SURFACE_FRONT].side;
  ASSERT_NE(side->clipper, nullptr);
  __wglUpdateClipList(d, side->clipper);
  ASSERT_EQ(d->priv.visibleRectCount, 1);
  RECT left = {0, 0, 32, 64};
  EXPECT_EQ(memcmp(&d->priv.visibleRects[0], &left, sizeof left), 0);
  EXPECT_EQ(d->priv.windowClip, 1);
  ASSERT_NE(d->clipData, nullptr);
  ASSERT_EQ(d->clipData->rdh.nCount, 1u);
  EXPECT_EQ(memcmp(d->clipData->Buffer, &left, sizeof left), 0);
  const DrawableSurface *mask = &d->priv.surfaces[SURFACE_MASK];
  EXPECT_EQ(mask->base[0] & 0x80, 0x80);               // (0, 0) visible
  EXPECT_EQ(mask->base[40 / 8] & (0x80 >> (40 % 8)), 0);  // (40, 0) covered
  // Covered entirely: nothing visible, and the stored data holds the whole area.
  SetWindowPos(cover, nullptr, 0, 0, 100, 100, SWP_NOZORDER);
  __wglUpdateClipList(d, side->clipper);
  EXPECT_EQ(d->priv.visibleRectCount, 0);
  ASSERT_EQ(d->clipData->rdh.nCount, 1u);
  RECT whole = {0, 0, 64, 64};
  EXPECT_EQ(memcmp(d->clipData->Buffer, &whole, sizeof whole), 0);
}

// Two threads meeting after each step: the second to arrive lets both go on.
struct Meeting {
  std::atomic<int> arrived{0};
  void Wait(int step) {
    arrived++;
    while (arrived.load() < 2 * step)
      std::this_thread::yield();
  }
};

// Two threads open windows with contexts at once, meet, and close them at once: the shared
// object counts every surface and context of both and goes with the last.
TEST_F(BoardDrawables, TwoThreadsOpeningWindowsAndContextsAtOnceShareOneObject_Threads) {
  const int kRounds = 8;
  ULONG_PTR ids[2] = {};
  Meeting meeting;
  auto worker = [&](int side) {
    for (int round = 0; round < kRounds; round++) {
      HWND hwnd = CreateWindowExA(0, "gl", "gl", WS_VISIBLE, 80 * side, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
      HDC hdc = GetDC(hwnd);
      SetPixelFormat(hdc, 2, nullptr);
      ULONG_PTR id = DrvCreateContext(hdc);
      EXPECT_NE(id, 0u);
      EXPECT_NE(DrvSetContext(hdc, id, nullptr), nullptr) << "side " << side << " round " << round;
      ids[side] = id;
      meeting.Wait(4 * round + 1);
      if (side == 0) {
        // Front, back, depth and stencil of each window, and each context's chip channel while
        // its bring-up holds one.
        GLint expected = 0;
        for (ULONG_PTR each : ids) {
          ContextHandle *h = __wglFindContextHandle((DWORD)each);
          EXPECT_NE(h, nullptr);
          if (h)
            expected += 4 + ((((const HwContext *)h->context)->hw.progress & HW_PROGRESS_DIRECT_DRAW) ? 1 : 0);
        }
        EXPECT_EQ(__wglDDraw.users, expected) << "round " << round;
      }
      meeting.Wait(4 * round + 2);
      EXPECT_TRUE(DrvReleaseContext(id));
      EXPECT_TRUE(DrvDeleteContext(id));
      ReleaseDC(hwnd, hdc);
      DestroyWindow(hwnd);
      meeting.Wait(4 * round + 3);
      if (side == 0) {
        EXPECT_EQ(__wglDDraw.users, 0) << "round " << round;
      }
      meeting.Wait(4 * round + 4);
    }
    DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
  };
  std::thread other(worker, 1);
  worker(0);
  other.join();
  EXPECT_EQ(__wglDDraw.ddraw, nullptr);
  EXPECT_EQ(__wglDDraw.primary, nullptr);
}

}  // namespace
