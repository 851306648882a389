// The DirectDraw client runtime on the board at 640x480x16: the COM interfaces over the display
// driver's HAL, locks of rectangles, surfaces lost at a mode change and restored, the injected
// faults, and a clipper's clip list of a partly covered window.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

#include "../exit_teardown.h"
#include "../heap_bytes.h"

#include "ddraw/ddraw.h"
#include "ddraw/ddraw_faults.h"
#include "ddraw/ddraw_host.h"
#include "direct_draw.h"
#include "display_fixture.h"
#include "ddraw/ddraw_runtime.h"
#include "kvx/engine.h"
#include "entry_overlap.h"
#include "opengl32/front.h"
#include "win32/process.h"
#include "process_maps.h"
#include "win32/security.h"
#include "win32/user32.h"

class DdClientTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    KvUserSetScreenSize(640, 480);
    BootAt(GdiDevmode(640, 480, 16, 60));
    GdiConnectEscapes(&board_.driver);
    DdFaultsClear();
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
    ASSERT_EQ(dd_->lpVtbl->SetCooperativeLevel(dd_, nullptr, DDSCL_NORMAL), DD_OK);
  }
  void TearDown() override {
    for (LPDIRECTDRAWSURFACE s : surfaces_) {
      s->lpVtbl->Release(s);
    }
    if (dd_) {
      dd_->lpVtbl->Release(dd_);
    }
    for (HWND w : windows_) {
      DestroyWindow(w);
    }
    DdFaultsClear();
    GdiConnectEscapes(nullptr);
    DisplayTest::TearDown();
  }

  static DDSURFACEDESC Describe(DWORD caps, DWORD width = 0, DWORD height = 0) {
    return DdHostDescribe(caps, width, height, 0);
  }
  HRESULT Create(DWORD caps, DWORD width, DWORD height, LPDIRECTDRAWSURFACE *out) {
    DDSURFACEDESC d = Describe(caps, width, height);
    HRESULT r = dd_->lpVtbl->CreateSurface(dd_, &d, out, nullptr);
    if (r == DD_OK) {
      surfaces_.push_back(*out);
    }
    return r;
  }
  LPDIRECTDRAWSURFACE Offscreen(DWORD width = 64, DWORD height = 32) {
    LPDIRECTDRAWSURFACE s = nullptr;
    EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, width, height, &s), DD_OK);
    return s;
  }
  void Release(LPDIRECTDRAWSURFACE s) {
    surfaces_.erase(std::find(surfaces_.begin(), surfaces_.end(), s));
    s->lpVtbl->Release(s);
  }
  static HRESULT Lock(LPDIRECTDRAWSURFACE s, RECT *rect, DDSURFACEDESC *d, DWORD flags = DDLOCK_WAIT) {
    *d = {};
    d->dwSize = sizeof(*d);
    return s->lpVtbl->Lock(s, rect, d, flags, nullptr);
  }
  HWND Window(int x, int y, int width, int height) {
    HWND w = CreateWindowExA(0, "c", "w", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  // The mode change the engine makes; the runtime hears of it before the old mode goes.
  void ChangeMode(DWORD width, DWORD height, DWORD bpp) {
    DEVMODEW mode = GdiDevmode(width, height, bpp, 60);
    ASSERT_TRUE(GdiChangeMode(&board_.driver, &mode));
  }

  LPDIRECTDRAW dd_ = nullptr;
  std::vector<LPDIRECTDRAWSURFACE> surfaces_;
  std::vector<HWND> windows_;
};

TEST_F(DdClientTest, InterfacesShareOneObject) {
  LPDIRECTDRAW2 dd2 = nullptr;
  ASSERT_EQ(dd_->lpVtbl->QueryInterface(dd_, IID_IDirectDraw2, (void **)&dd2), S_OK);
  ASSERT_NE((void *)dd2, (void *)dd_);
  void *unknown = nullptr;
  EXPECT_EQ(dd2->lpVtbl->QueryInterface(dd2, IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, (void *)dd_) << "IUnknown is the object's identity";
  void *other = (void *)1;
  EXPECT_EQ(dd_->lpVtbl->QueryInterface(dd_, IID_IDirectDrawSurface, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // What one interface sets the other sees: the cooperative level allows a surface through IDirectDraw2.
  DDSURFACEDESC d = Describe(DDSCAPS_OFFSCREENPLAIN, 16, 16);
  LPDIRECTDRAWSURFACE s = nullptr;
  ASSERT_EQ(dd2->lpVtbl->CreateSurface(dd2, &d, &s, nullptr), DD_OK);
  void *same = nullptr;
  EXPECT_EQ(s->lpVtbl->QueryInterface(s, IID_IDirectDrawSurface, &same), S_OK);
  EXPECT_EQ(same, (void *)s);
  EXPECT_EQ(s->lpVtbl->Release(s), 1u);
  EXPECT_EQ(s->lpVtbl->Release(s), 0u);
  EXPECT_EQ(dd2->lpVtbl->Release(dd2), 2u);
  EXPECT_EQ(dd_->lpVtbl->Release(dd_), 1u);
  EXPECT_TRUE(Pdev()->ddFlags & DD_OWNS_HEAP) << "one reference left";
  dd_->lpVtbl->Release(dd_);
  dd_ = nullptr;
  EXPECT_FALSE(Pdev()->ddFlags & DD_OWNS_HEAP) << "the last release gives the memory back to GDI";
  EXPECT_EQ(Pdev()->ddHeap, nullptr);
}

TEST_F(DdClientTest, RequestsRefusedBeforeTheHal) {
  LPDIRECTDRAW fresh = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &fresh, nullptr), DD_OK);
  LPDIRECTDRAWSURFACE s = (LPDIRECTDRAWSURFACE)1;
  DDSURFACEDESC d = Describe(DDSCAPS_OFFSCREENPLAIN, 16, 16);
  EXPECT_EQ(fresh->lpVtbl->CreateSurface(fresh, &d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
  EXPECT_EQ(s, nullptr);
  struct Level {
    HWND window;
    DWORD flags;
    HRESULT result;
  } levels[] = {
      {nullptr, 0, DDERR_INVALIDPARAMS},
      {nullptr, DDSCL_NORMAL | DDSCL_EXCLUSIVE, DDERR_INVALIDPARAMS},
      {nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
      {nullptr, 0x1000, DDERR_INVALIDPARAMS},
      {nullptr, DDSCL_NORMAL, DD_OK},
  };
  for (const Level &l : levels) {
    EXPECT_EQ(fresh->lpVtbl->SetCooperativeLevel(fresh, l.window, l.flags), l.result) << l.flags;
  }
  fresh->lpVtbl->Release(fresh);

  struct Request {
    DWORD size, flags, caps, width, height;
    HRESULT result;
  } requests[] = {
      {sizeof(DDSURFACEDESC) - 4, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 8, 8, DDERR_INVALIDPARAMS},
      {sizeof(DDSURFACEDESC), DDSD_CAPS | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN, 8, 8, DDERR_INVALIDPARAMS},
      {sizeof(DDSURFACEDESC), DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 0, 8, DDERR_INVALIDPARAMS},
      {sizeof(DDSURFACEDESC), DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
       DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY, 8, 8, DDERR_INVALIDCAPS},
      {sizeof(DDSURFACEDESC), DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_PRIMARYSURFACE, 8, 8, DDERR_INVALIDPARAMS},
  };
  for (const Request &q : requests) {
    DDSURFACEDESC r = Describe(q.caps, q.width, q.height);
    r.dwSize = q.size;
    r.dwFlags = q.flags;
    s = (LPDIRECTDRAWSURFACE)1;
    EXPECT_EQ(dd_->lpVtbl->CreateSurface(dd_, &r, &s, nullptr), q.result) << q.flags << " " << q.caps;
    EXPECT_EQ(s, nullptr);
  }
  GUID other = IID_IDirectDraw;
  EXPECT_EQ(DirectDrawCreate(&other, &fresh, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
  EXPECT_EQ(DirectDrawCreate(nullptr, &fresh, (LPUNKNOWN)dd_), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(DdClientTest, PrimaryAndDisplayModeDescribeTheScreen) {
  DDSURFACEDESC mode = {};
  mode.dwSize = sizeof(mode);
  ASSERT_EQ(dd_->lpVtbl->GetDisplayMode(dd_, &mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, 640u);
  EXPECT_EQ(mode.dwHeight, 480u);
  EXPECT_EQ(mode.lPitch, (LONG)Pdev()->screenPitch);
  EXPECT_EQ(mode.ddpfPixelFormat.dwSize, sizeof(DDPIXELFORMAT));
  EXPECT_EQ(mode.ddpfPixelFormat.dwFlags, (DWORD)DDPF_RGB);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
  mode.dwSize = 4;
  EXPECT_EQ(dd_->lpVtbl->GetDisplayMode(dd_, &mode), DDERR_INVALIDPARAMS);

  LPDIRECTDRAWSURFACE primary = nullptr, second = (LPDIRECTDRAWSURFACE)1;
  ASSERT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &primary), DD_OK);
  EXPECT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &second), DDERR_PRIMARYSURFACEALREADYEXISTS);
  DDSURFACEDESC d = {};
  d.dwSize = sizeof(d);
  ASSERT_EQ(primary->lpVtbl->GetSurfaceDesc(primary, &d), DD_OK);
  EXPECT_EQ(d.dwWidth, 640u);
  EXPECT_EQ(d.dwHeight, 480u);
  EXPECT_EQ(d.lPitch, mode.lPitch);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
  EXPECT_EQ(d.ddsCaps.dwCaps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY),
            (DWORD)(DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY));
  EXPECT_EQ(d.lpSurface, nullptr);
  // A window's rectangle of the primary starts at its pixel of the frame buffer.
  RECT window = {100, 50, 164, 114};
  ASSERT_EQ(Lock(primary, &window, &d), DD_OK);
  EXPECT_EQ(d.lpSurface, (BYTE *)Pdev()->frameBuffer + 50 * Pdev()->screenPitch + 100 * 2);
  EXPECT_EQ(d.dwFlags & DDSD_LPSURFACE, (DWORD)DDSD_LPSURFACE);
  EXPECT_EQ(primary->lpVtbl->Unlock(primary, d.lpSurface), DD_OK);
  Release(primary);
  ASSERT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &primary), DD_OK) << "the primary may be made again";
}

TEST_F(DdClientTest, LocksOfRectanglesShareThePitch) {
  LPDIRECTDRAWSURFACE s = Offscreen(64, 32);
  ASSERT_NE(s, nullptr);
  DDSURFACEDESC whole, part, reading;
  ASSERT_EQ(Lock(s, nullptr, &whole), DD_OK);
  EXPECT_EQ(whole.dwWidth, 64u);
  EXPECT_EQ(whole.dwHeight, 32u);
  EXPECT_GE(whole.lPitch, 128);
  EXPECT_EQ(whole.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), (DWORD)DDSCAPS_VIDEOMEMORY);
  BYTE *frame = (BYTE *)Pdev()->frameBuffer;
  BYTE *memoryEnd = frame + (size_t)Pdev()->screenPitch * Pdev()->memoryLines;
  EXPECT_TRUE((BYTE *)whole.lpSurface >= frame + 480 * Pdev()->screenPitch && (BYTE *)whole.lpSurface < memoryEnd)
      << "in the board's memory below the screen";
  RECT r = {8, 4, 24, 12};
  ASSERT_EQ(Lock(s, &r, &part), DD_OK) << "locks of the same surface may overlap in time";
  EXPECT_EQ(part.lpSurface, (BYTE *)whole.lpSurface + 4 * whole.lPitch + 8 * 2);
  EXPECT_EQ(part.lPitch, whole.lPitch);
  *(uint16_t *)part.lpSurface = 0x7C1F;
  ASSERT_EQ(Lock(s, &r, &reading, DDLOCK_WAIT | DDLOCK_READONLY), DD_OK);
  EXPECT_EQ(reading.lpSurface, part.lpSurface);
  EXPECT_EQ(*(uint16_t *)reading.lpSurface, 0x7C1F);
  EXPECT_EQ(s->lpVtbl->Unlock(s, part.lpSurface), DD_OK);
  EXPECT_EQ(s->lpVtbl->Unlock(s, (BYTE *)whole.lpSurface + 2), DDERR_NOTLOCKED) << "no lock answered that";
  EXPECT_EQ(s->lpVtbl->Unlock(s, nullptr), DD_OK);
  EXPECT_EQ(s->lpVtbl->Unlock(s, nullptr), DD_OK);
  EXPECT_EQ(s->lpVtbl->Unlock(s, nullptr), DDERR_NOTLOCKED);

  RECT bad[] = {{-1, 0, 8, 8}, {0, 0, 65, 8}, {0, 0, 8, 33}, {8, 0, 8, 8}, {0, 9, 8, 8}};
  for (RECT &b : bad) {
    EXPECT_EQ(Lock(s, &b, &part), DDERR_INVALIDRECT) << b.left << "," << b.top << "," << b.right << "," << b.bottom;
  }
  part.dwSize = 4;
  EXPECT_EQ(s->lpVtbl->Lock(s, nullptr, &part, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s->lpVtbl->Unlock(s, nullptr), DDERR_NOTLOCKED) << "failed locks hold nothing";
}

TEST_F(DdClientTest, SystemMemorySurfacesHaveDwordRows) {
  struct Case {
    DWORD width;
    LONG pitch;
  } cases[] = {{10, 20}, {11, 24}, {1, 4}};
  for (const Case &c : cases) {
    LPDIRECTDRAWSURFACE s = nullptr;
    ASSERT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, c.width, 3, &s), DD_OK);
    DDSURFACEDESC d;
    RECT r = {(LONG)(1 % c.width), 2, (LONG)c.width, 3};
    DDSURFACEDESC whole;
    ASSERT_EQ(Lock(s, nullptr, &whole), DD_OK);
    ASSERT_EQ(Lock(s, &r, &d), DD_OK);
    EXPECT_EQ(d.lPitch, c.pitch) << c.width;
    EXPECT_EQ(d.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), (DWORD)DDSCAPS_SYSTEMMEMORY);
    EXPECT_EQ(d.lpSurface, (BYTE *)whole.lpSurface + 2 * c.pitch + r.left * 2);
    memset(d.lpSurface, 0xAB, (size_t)(c.width - r.left) * 2);
    s->lpVtbl->Unlock(s, nullptr);
    s->lpVtbl->Unlock(s, nullptr);
  }
}

TEST_F(DdClientTest, ModeChangeLosesSurfacesUntilTheModeReturns) {
  LPDIRECTDRAWSURFACE primary = nullptr, system = nullptr;
  ASSERT_EQ(Create(DDSCAPS_PRIMARYSURFACE, 0, 0, &primary), DD_OK);
  LPDIRECTDRAWSURFACE video = Offscreen(64, 64);
  ASSERT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 8, &system), DD_OK);
  DDSURFACEDESC d;
  ASSERT_EQ(Lock(video, nullptr, &d), DD_OK);
  ChangeMode(640, 480, 32);
  for (LPDIRECTDRAWSURFACE s : {primary, video}) {
    EXPECT_EQ(s->lpVtbl->IsLost(s), DDERR_SURFACELOST);
    EXPECT_EQ(Lock(s, nullptr, &d), DDERR_SURFACELOST);
    EXPECT_EQ(s->lpVtbl->Restore(s), DDERR_WRONGMODE) << "made at 16 bpp, the screen is at 32";
  }
  EXPECT_EQ(video->lpVtbl->Unlock(video, nullptr), DDERR_SURFACELOST) << "the lock from before ends lost";
  EXPECT_EQ(system->lpVtbl->IsLost(system), DD_OK) << "the runtime's own memory stays";
  DDSURFACEDESC mode = {};
  mode.dwSize = sizeof(mode);
  ASSERT_EQ(dd_->lpVtbl->GetDisplayMode(dd_, &mode), DD_OK);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
  // New surfaces are made in the new mode.
  LPDIRECTDRAWSURFACE wide = Offscreen(8, 8);
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(Lock(wide, nullptr, &d), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 32u);
  wide->lpVtbl->Unlock(wide, nullptr);

  ChangeMode(640, 480, 16);
  EXPECT_EQ(wide->lpVtbl->Restore(wide), DDERR_WRONGMODE);
  for (LPDIRECTDRAWSURFACE s : {primary, video}) {
    EXPECT_EQ(s->lpVtbl->IsLost(s), DDERR_SURFACELOST) << "lost until restored";
    ASSERT_EQ(s->lpVtbl->Restore(s), DD_OK);
    EXPECT_EQ(s->lpVtbl->IsLost(s), DD_OK);
    ASSERT_EQ(Lock(s, nullptr, &d), DD_OK);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(s->lpVtbl->Unlock(s, nullptr), DD_OK);
  }
  ASSERT_EQ(video->lpVtbl->GetSurfaceDesc(video, &d), DD_OK);
  EXPECT_EQ(d.dwWidth, 64u);
  EXPECT_EQ(d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY, (DWORD)DDSCAPS_VIDEOMEMORY);
}

TEST_F(DdClientTest, LeavingTheModeLosesVideoMemoryOnly) {
  LPDIRECTDRAWSURFACE video = Offscreen(32, 32), system = nullptr;
  ASSERT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 8, &system), DD_OK);
  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  EXPECT_EQ(video->lpVtbl->IsLost(video), DDERR_SURFACELOST);
  EXPECT_EQ(system->lpVtbl->IsLost(system), DD_OK);
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  EXPECT_EQ(video->lpVtbl->Restore(video), DD_OK) << "the same mode again";
  DDSURFACEDESC d;
  EXPECT_EQ(Lock(video, nullptr, &d), DD_OK);
  video->lpVtbl->Unlock(video, nullptr);
}

TEST_F(DdClientTest, InjectedFaults) {
  LPDIRECTDRAWSURFACE s = Offscreen(16, 16);
  DDSURFACEDESC d;
  // Busy: exactly the armed number of locks.
  DdFaultBusyLocks(3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Lock(s, nullptr, &d), DDERR_SURFACEBUSY) << i;
  }
  ASSERT_EQ(Lock(s, nullptr, &d), DD_OK);
  s->lpVtbl->Unlock(s, nullptr);
  // Lost: one surface, then all; Restore makes them again.
  LPDIRECTDRAWSURFACE other = Offscreen(16, 16);
  DdFaultLoseSurface(s);
  EXPECT_EQ(s->lpVtbl->IsLost(s), DDERR_SURFACELOST);
  EXPECT_EQ(other->lpVtbl->IsLost(other), DD_OK);
  DdFaultLoseSurface(nullptr);
  EXPECT_EQ(other->lpVtbl->IsLost(other), DDERR_SURFACELOST);
  // Wrong mode: the armed restores fail, the next succeeds.
  DdFaultWrongMode(1);
  EXPECT_EQ(s->lpVtbl->Restore(s), DDERR_WRONGMODE);
  EXPECT_EQ(s->lpVtbl->Restore(s), DD_OK);
  EXPECT_EQ(other->lpVtbl->Restore(other), DD_OK);
  EXPECT_EQ(Lock(s, nullptr, &d), DD_OK);
  s->lpVtbl->Unlock(s, nullptr);
  // The n-th video-memory creation; system memory is not counted.
  DdFaultVideoMemoryAt(2);
  LPDIRECTDRAWSURFACE t = nullptr;
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 16, 16, &t), DD_OK);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DD_OK);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DD_OK);
  // A budget counts the live video-memory surfaces; a release makes room.
  DdFaultVideoMemoryBudget(5 * 16 * 32);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DD_OK);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 16, 16, &t), DD_OK);
  Release(other);
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DD_OK);
  DdFaultsClear();
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16, &t), DD_OK);
}

TEST_F(DdClientTest, FullVideoMemoryIsNotReplacedBySystemMemory) {
  // 64 MB: more than the board has, so the HAL cannot place it.
  DWORD lines = 0x7FFF;
  ASSERT_LT((uint64_t)Pdev()->regionSize, 640ull * 2 * lines);
  LPDIRECTDRAWSURFACE s = nullptr;
  EXPECT_EQ(Create(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 640, lines, &s), DDERR_OUTOFVIDEOMEMORY);
  ASSERT_EQ(Create(DDSCAPS_OFFSCREENPLAIN, 640, lines, &s), DD_OK) << "no memory asked: the runtime's choice";
  DDSCAPS caps = {};
  ASSERT_EQ(s->lpVtbl->GetCaps(s, &caps), DD_OK);
  EXPECT_EQ(caps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), (DWORD)DDSCAPS_SYSTEMMEMORY);
}

TEST_F(DdClientTest, ClipListOfAPartlyCoveredWindow) {
  LPDIRECTDRAWCLIPPER clipper = nullptr;
  ASSERT_EQ(dd_->lpVtbl->CreateClipper(dd_, 0, &clipper, nullptr), DD_OK);
  DWORD size = 0;
  EXPECT_EQ(clipper->lpVtbl->GetClipList(clipper, nullptr, nullptr, &size), DDERR_NOCLIPLIST);
  HWND w = Window(100, 100, 64, 64);
  Window(132, 116, 64, 64);   // above it, over its right half from row 16
  ASSERT_EQ(clipper->lpVtbl->SetHWnd(clipper, 0, w), DD_OK);
  EXPECT_EQ(clipper->lpVtbl->SetHWnd(clipper, 1, w), DDERR_INVALIDPARAMS);
  RECT client, rects[8];
  int count = KvUserVisibleRegion(w, &client, rects, 8);
  ASSERT_GE(count, 2);
  ASSERT_EQ(clipper->lpVtbl->GetClipList(clipper, nullptr, nullptr, &size), DD_OK);
  EXPECT_EQ(size, sizeof(RGNDATAHEADER) + count * sizeof(RECT));
  std::vector<BYTE> block(size);
  RGNDATA *data = (RGNDATA *)block.data();
  DWORD small = size - 1;
  EXPECT_EQ(clipper->lpVtbl->GetClipList(clipper, nullptr, data, &small), DDERR_REGIONTOOSMALL);
  EXPECT_EQ(small, size);
  ASSERT_EQ(clipper->lpVtbl->GetClipList(clipper, nullptr, data, &size), DD_OK);
  EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
  EXPECT_EQ(data->rdh.iType, (DWORD)RDH_RECTANGLES);
  ASSERT_EQ(data->rdh.nCount, (DWORD)count);
  EXPECT_EQ(data->rdh.nRgnSize, count * sizeof(RECT));
  const RECT *list = (const RECT *)data->Buffer;
  // Every pixel of the window is listed exactly when the covering window leaves it visible.
  for (int y = 100; y < 164; y += 3) {
    for (int x = 100; x < 164; x += 3) {
      int hits = 0;
      for (int i = 0; i < count; i++) {
        hits += x >= list[i].left && x < list[i].right && y >= list[i].top && y < list[i].bottom;
      }
      EXPECT_EQ(hits, (x >= 132 && y >= 116) ? 0 : 1) << x << "," << y;
    }
  }
  EXPECT_EQ(data->rdh.rcBound.left, 100);
  EXPECT_EQ(data->rdh.rcBound.top, 100);
  EXPECT_EQ(data->rdh.rcBound.right, 164);
  EXPECT_EQ(data->rdh.rcBound.bottom, 164);
  // A limit rectangle cuts the list; one over the covered part leaves nothing.
  RECT limit = {140, 90, 200, 110};
  size = (DWORD)block.size();
  ASSERT_EQ(clipper->lpVtbl->GetClipList(clipper, &limit, data, &size), DD_OK);
  ASSERT_EQ(data->rdh.nCount, 1u);
  EXPECT_EQ(((RECT *)data->Buffer)[0].left, 140);
  EXPECT_EQ(((RECT *)data->Buffer)[0].top, 100);
  EXPECT_EQ(((RECT *)data->Buffer)[0].right, 164);
  EXPECT_EQ(((RECT *)data->Buffer)[0].bottom, 110);
  RECT covered = {140, 120, 160, 160};
  ASSERT_EQ(clipper->lpVtbl->GetClipList(clipper, &covered, data, &size), DD_OK);
  EXPECT_EQ(data->rdh.nCount, 0u);
  EXPECT_EQ(clipper->lpVtbl->Release(clipper), 0u);
}

// The runtime holds the device lock around the HAL's entries as the engine does: two threads
// locking their own surfaces at once never meet inside the driver's DdLock, and each reads back
// what it wrote.
static EntryOverlap g_lockOverlap;
static PDD_CALLBACK g_driverLock;

static DWORD APIENTRY CountedLock(PVOID data) {
  EntryOverlapEnter(&g_lockOverlap);
  DWORD answer = g_driverLock(data);
  EntryOverlapLeave(&g_lockOverlap);
  return answer;
}

TEST_F(DdClientTest, TwoThreadsLockingAtOnceAreServedOneAtATime_Threads) {
  LPDIRECTDRAWSURFACE surfaces[2] = {Offscreen(64, 32), Offscreen(64, 32)};
  ASSERT_NE(surfaces[0], nullptr);
  ASSERT_NE(surfaces[1], nullptr);
  ASSERT_NE(g_ddRuntime.host.surfaceCallbacks.Lock, nullptr);
  g_lockOverlap.most = 0;
  g_lockOverlap.calls = 0;
  g_driverLock = g_ddRuntime.host.surfaceCallbacks.Lock;
  g_ddRuntime.host.surfaceCallbacks.Lock = CountedLock;
  const int kRounds = 40;
  auto locker = [&](int side) {
    LPDIRECTDRAWSURFACE s = surfaces[side];
    for (int round = 0; round < kRounds; round++) {
      DDSURFACEDESC d;
      ASSERT_EQ(Lock(s, nullptr, &d), DD_OK);
      uint16_t word = (uint16_t)(side << 12 | round);
      ((uint16_t *)d.lpSurface)[round] = word;
      EXPECT_EQ(((uint16_t *)d.lpSurface)[round], word);
      EXPECT_EQ(s->lpVtbl->Unlock(s, d.lpSurface), DD_OK);
    }
  };
  std::thread other(locker, 1);
  locker(0);
  other.join();
  g_ddRuntime.host.surfaceCallbacks.Lock = g_driverLock;
  EXPECT_EQ(g_lockOverlap.calls, 2 * kRounds);
  EXPECT_EQ(g_lockOverlap.most, 1) << "DdLock ran in two threads at once";
  for (int side = 0; side < 2; side++) {
    DDSURFACEDESC d;
    ASSERT_EQ(Lock(surfaces[side], nullptr, &d), DD_OK);
    for (int round = 0; round < kRounds; round++) {
      EXPECT_EQ(((uint16_t *)d.lpSurface)[round], (uint16_t)(side << 12 | round));
    }
    EXPECT_EQ(surfaces[side]->lpVtbl->Unlock(surfaces[side], d.lpSurface), DD_OK);
  }
}

namespace {

// A process's DirectDraw object with a video-memory surface holding a pattern and a clipper.
struct DdHeld {
  LPDIRECTDRAW dd = nullptr;
  LPDIRECTDRAWSURFACE surface = nullptr;
  LPDIRECTDRAWCLIPPER clipper = nullptr;
};

uint16_t PatternWord(int i) { return (uint16_t)(0x3C5A ^ i * 7); }

DdHeld MakeDdHeld() {
  DdHeld h;
  EXPECT_EQ(DirectDrawCreate(nullptr, &h.dd, nullptr), DD_OK);
  EXPECT_EQ(h.dd->lpVtbl->SetCooperativeLevel(h.dd, nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC d = DdHostDescribe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 32, 0);
  EXPECT_EQ(h.dd->lpVtbl->CreateSurface(h.dd, &d, &h.surface, nullptr), DD_OK);
  EXPECT_EQ(h.dd->lpVtbl->CreateClipper(h.dd, 0, &h.clipper, nullptr), DD_OK);
  DDSURFACEDESC locked = {};
  locked.dwSize = sizeof(locked);
  EXPECT_EQ(h.surface->lpVtbl->Lock(h.surface, nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
  for (int i = 0; i < 64; i++) {
    ((uint16_t *)locked.lpSurface)[i] = PatternWord(i);
  }
  EXPECT_EQ(h.surface->lpVtbl->Unlock(h.surface, locked.lpSurface), DD_OK);
  return h;
}

// Bytes of DirectDraw's heap in use: the video memory its surfaces hold.
uint32_t VideoBytesInUse(DisplayPdev *pdev) {
  uint32_t bytes = 0;
  for (HeapBlock *b = pdev->ddHeap ? pdev->ddHeap->next : nullptr; b && b != pdev->ddHeap; b = b->next) {
    if (b->size && !(b->prev & 1)) {
      bytes += b->size * 16;
    }
  }
  return bytes;
}

}  // namespace

// The DirectDraw runtime's methods called by process B with A's object, surface or clipper: each
// is refused as for a pointer that names nothing of B's (DDERR_INVALIDOBJECT; AddRef and Release
// answer 0) and A's surface keeps its bytes, its references and its video memory.
TEST_F(DdClientTest, AnotherProcesssObjectsAreRefusedToEveryMethod) {
  KvProcess *a = KvCreateProcess(0xA05), *b = KvCreateProcess(0xB05);
  KvProcess *previous = KvSetCurrentProcess(a);
  DdHeld held = MakeDdHeld();
  KvSetCurrentProcess(previous);
  uint32_t video = VideoBytesInUse(Pdev());
  LPDIRECTDRAW dd = held.dd;
  LPDIRECTDRAWSURFACE s = held.surface;
  LPDIRECTDRAWCLIPPER c = held.clipper;
  const HRESULT kRefused = DDERR_INVALIDOBJECT;
  struct Row {
    const char *method;
    std::function<HRESULT()> call;
    HRESULT refused;
  };
  DDSURFACEDESC d = {};
  DDSCAPS caps = {};
  DDPIXELFORMAT format = {};
  void *out = nullptr;
  HWND window = nullptr;
  DWORD bytes = 0;
  const Row rows[] = {
      {"IDirectDraw::QueryInterface", [&] { return dd->lpVtbl->QueryInterface(dd, IID_IDirectDraw2, &out); }, kRefused},
      {"IDirectDraw::AddRef", [&] { return (HRESULT)dd->lpVtbl->AddRef(dd); }, 0},
      {"IDirectDraw::Release", [&] { return (HRESULT)dd->lpVtbl->Release(dd); }, 0},
      {"IDirectDraw::SetCooperativeLevel",
       [&] { return dd->lpVtbl->SetCooperativeLevel(dd, nullptr, DDSCL_NORMAL); }, kRefused},
      {"IDirectDraw::CreateSurface",
       [&] {
         d = DdHostDescribe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 32, 0);
         return dd->lpVtbl->CreateSurface(dd, &d, (LPDIRECTDRAWSURFACE *)&out, nullptr);
       },
       kRefused},
      {"IDirectDraw::CreateClipper",
       [&] { return dd->lpVtbl->CreateClipper(dd, 0, (LPDIRECTDRAWCLIPPER *)&out, nullptr); }, kRefused},
      {"IDirectDraw::GetDisplayMode",
       [&] {
         d = {};
         d.dwSize = sizeof(d);
         return dd->lpVtbl->GetDisplayMode(dd, &d);
       },
       kRefused},
      {"IDirectDrawSurface::QueryInterface",
       [&] { return s->lpVtbl->QueryInterface(s, IID_IDirectDrawSurface, &out); }, kRefused},
      {"IDirectDrawSurface::AddRef", [&] { return (HRESULT)s->lpVtbl->AddRef(s); }, 0},
      {"IDirectDrawSurface::Release", [&] { return (HRESULT)s->lpVtbl->Release(s); }, 0},
      {"IDirectDrawSurface::Lock",
       [&] {
         d = {};
         d.dwSize = sizeof(d);
         return s->lpVtbl->Lock(s, nullptr, &d, DDLOCK_WAIT, nullptr);
       },
       kRefused},
      {"IDirectDrawSurface::Unlock", [&] { return s->lpVtbl->Unlock(s, nullptr); }, kRefused},
      {"IDirectDrawSurface::GetSurfaceDesc",
       [&] {
         d = {};
         d.dwSize = sizeof(d);
         return s->lpVtbl->GetSurfaceDesc(s, &d);
       },
       kRefused},
      {"IDirectDrawSurface::GetCaps", [&] { return s->lpVtbl->GetCaps(s, &caps); }, kRefused},
      {"IDirectDrawSurface::GetPixelFormat",
       [&] {
         format.dwSize = sizeof(format);
         return s->lpVtbl->GetPixelFormat(s, &format);
       },
       kRefused},
      {"IDirectDrawSurface::IsLost", [&] { return s->lpVtbl->IsLost(s); }, kRefused},
      {"IDirectDrawSurface::Restore", [&] { return s->lpVtbl->Restore(s); }, kRefused},
      {"IDirectDrawClipper::QueryInterface",
       [&] { return c->lpVtbl->QueryInterface(c, IID_IDirectDrawClipper, &out); }, kRefused},
      {"IDirectDrawClipper::AddRef", [&] { return (HRESULT)c->lpVtbl->AddRef(c); }, 0},
      {"IDirectDrawClipper::Release", [&] { return (HRESULT)c->lpVtbl->Release(c); }, 0},
      {"IDirectDrawClipper::SetHWnd", [&] { return c->lpVtbl->SetHWnd(c, 0, nullptr); }, kRefused},
      {"IDirectDrawClipper::GetHWnd", [&] { return c->lpVtbl->GetHWnd(c, &window); }, kRefused},
      {"IDirectDrawClipper::GetClipList", [&] { return c->lpVtbl->GetClipList(c, nullptr, nullptr, &bytes); }, kRefused},
  };
  KvSetCurrentProcess(b);
  for (const Row &row : rows) {
    out = nullptr;
    EXPECT_EQ(row.call(), row.refused) << row.method;
    EXPECT_EQ(out, nullptr) << row.method << " handed B an interface";
  }
  KvSetCurrentProcess(a);
  // A's surface as A made it, unlocked, its references A's own: one Release each ends them.
  d = {};
  d.dwSize = sizeof(d);
  ASSERT_EQ(s->lpVtbl->Lock(s, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(((uint16_t *)d.lpSurface)[i], PatternWord(i)) << i;
  }
  EXPECT_EQ(s->lpVtbl->Unlock(s, d.lpSurface), DD_OK);
  EXPECT_EQ(VideoBytesInUse(Pdev()), video);
  EXPECT_EQ(c->lpVtbl->Release(c), 0u);
  EXPECT_EQ(s->lpVtbl->Release(s), 0u);
  EXPECT_EQ(dd->lpVtbl->Release(dd), 0u);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);
  KvDeleteProcess(b);
}

namespace {

// What one process holds when it ends without giving anything back.
struct Holdings {
  DWORD process;
  DdHeld dd;
  LPDIRECTDRAWSURFACE more[3];
  HWND window;
  HDC dc;
  HGLRC current, idle;
};

// One row per kind of thing a process holds: made as the process, then, after its end, nothing of
// it left. Every process of the test holds all of them, but for the costly rows, which a process's
// own instance of the client driver takes (it is loaded from a copy of its file and unloaded again:
// 20 ms a process in the sanitizer build) and which only some of the later processes hold.
struct ProcessEndRow {
  const char *what;
  void (*make)(Holdings *h);
  void (*gone)(const Holdings &h);
  bool costly;
};

// A window's or context's handle keeps the slot of its record in its low bits, below the count of
// the slot's reuses.
uintptr_t SlotOf(const void *handle) { return (uintptr_t)handle & 0x3FFF; }

const ProcessEndRow kProcessEndRows[] = {
    {"DirectDraw object, video-memory surfaces (one locked) and a clipper",
     [](Holdings *h) {
       h->dd = MakeDdHeld();
       for (LPDIRECTDRAWSURFACE &s : h->more) {
         DDSURFACEDESC d = DdHostDescribe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 128, 64, 0);
         EXPECT_EQ(h->dd.dd->lpVtbl->CreateSurface(h->dd.dd, &d, &s, nullptr), DD_OK);
       }
       DDSURFACEDESC d = {};
       d.dwSize = sizeof(d);
       EXPECT_EQ(h->more[0]->lpVtbl->Lock(h->more[0], nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
     },
     [](const Holdings &h) {
       for (const DdSurface *s = g_ddRuntime.surfaces; s; s = s->next) {
         EXPECT_NE(s->process, h.process) << "a surface of the ended process";
       }
       for (const DdObject *o = g_ddRuntime.objects; o; o = o->next) {
         EXPECT_NE(o->process, h.process) << "a DirectDraw object of the ended process";
       }
       for (const DdClipper *c = g_ddRuntime.clippers; c; c = c->next) {
         EXPECT_NE(c->process, h.process) << "a clipper of the ended process";
       }
       // The pointers the ended process held name nothing now, for whichever process calls: its
       // methods refuse them without reading freed memory (the sanitizer build checks).
       DDSURFACEDESC d = {};
       d.dwSize = sizeof(d);
       LPDIRECTDRAWSURFACE s = h.more[0];
       EXPECT_EQ(s->lpVtbl->Lock(s, nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDOBJECT);
       EXPECT_EQ(d.lpSurface, nullptr);
       EXPECT_EQ(h.dd.surface->lpVtbl->Release(h.dd.surface), 0u);
       HWND window = nullptr;
       EXPECT_EQ(h.dd.clipper->lpVtbl->GetHWnd(h.dd.clipper, &window), DDERR_INVALIDOBJECT);
       EXPECT_EQ(h.dd.dd->lpVtbl->AddRef(h.dd.dd), 0u);
     }},
    {"window and a DC of it",
     [](Holdings *h) {
       h->window = CreateWindowExA(0, "c", "gl", WS_VISIBLE, 32, 32, 160, 120, nullptr, nullptr, nullptr, nullptr);
       ASSERT_NE(h->window, nullptr);
       h->dc = GetDC(h->window);
       ASSERT_NE(h->dc, nullptr);
     },
     [](const Holdings &h) {
       EXPECT_FALSE(IsWindow(h.window));
       // Its slot goes to the next window, which its handle does not name.
       HWND next = CreateWindowExA(0, "c", "next", 0, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
       ASSERT_NE(next, nullptr);
       EXPECT_EQ(SlotOf(next), SlotOf(h.window)) << "the window's slot was not taken again";
       EXPECT_FALSE(IsWindow(h.window));
       SetLastError(0);
       EXPECT_FALSE(DestroyWindow(h.window));
       EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
       EXPECT_TRUE(DestroyWindow(next));
     }},
    {"GL drawable on the window, a current context and one not current",
     [](Holdings *h) {
       EXPECT_TRUE(SetPixelFormat(h->dc, KVGL_DOUBLE_BUFFERED, nullptr));
       h->current = wglCreateContext(h->dc);
       h->idle = wglCreateContext(h->dc);
       ASSERT_NE(h->current, nullptr);
       ASSERT_NE(h->idle, nullptr);
       ASSERT_TRUE(wglMakeCurrent(h->dc, h->current));
       glClearColor(0, 1, 0, 1);
       glClear(GL_COLOR_BUFFER_BIT);
       EXPECT_TRUE(wglSwapBuffers(h->dc));
     },
     [](const Holdings &h) {
       EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the thread still names the ended process's context";
       // The context made next takes a slot one of the ended process's gave back, and neither of
       // their handles names anything.
       HWND window = CreateWindowExA(0, "c", "next", 0, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
       HDC dc = GetDC(window);
       ASSERT_TRUE(SetPixelFormat(dc, KVGL_DOUBLE_BUFFERED, nullptr));
       HGLRC next = wglCreateContext(dc);
       ASSERT_NE(next, nullptr);
       EXPECT_TRUE(SlotOf(next) == SlotOf(h.current) || SlotOf(next) == SlotOf(h.idle))
           << "no slot of the ended process's contexts was taken again";
       for (HGLRC stale : {h.current, h.idle}) {
         SetLastError(0);
         EXPECT_FALSE(wglMakeCurrent(dc, stale));
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
         SetLastError(0);
         EXPECT_FALSE(wglDeleteContext(stale));
         EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
       }
       EXPECT_TRUE(wglMakeCurrent(dc, next));
       EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
       EXPECT_TRUE(wglDeleteContext(next));
       EXPECT_EQ(ReleaseDC(window, dc), 1);
       EXPECT_TRUE(DestroyWindow(window));
     },
     true},
    {"SID",
     [](Holdings *) {
       SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
       PSID sid = nullptr;
       EXPECT_TRUE(AllocateAndInitializeSid(&nt, 1, 0x20, 0, 0, 0, 0, 0, 0, 0, &sid));
     },
     [](const Holdings &) { EXPECT_EQ(KvSecurityLiveSids(), 0u); }},
};

}  // namespace

// The records kept for tests whoever calls (the chip's method trace and log of starts, the board's
// write log, the core's call log, this fixture's log of requests) grow toward their bounds with any
// process's drawing, which is no process's. Cleared, they hold nothing at either measure.
static void ClearTestRecords() {
  KvxTraceClear();
  KvxPusherRunsClear();
  KvxLogClear();
  RmCoreClearCalls();
  std::vector<DWORD>().swap(Log().codes);
  std::vector<DWORD>().swap(Log().inputSizes);
}

// NT's process rundown: a process that ends holding one of everything gives it all back through
// each owner's destroy path (the HAL's destroy for surfaces, the window's end for its drawable, the
// client driver's delete for contexts). 40 such processes leave the video memory in use exactly
// where it was, no mapping of a file, descriptor or kernel handle more, and the heap as it was:
// nothing of an ended process stays (its window's, hook's and contexts' slots go to the next ones,
// whose handles differ in the slots' reuse counts, and the kernel's record of it goes once nothing
// names it), and 360 more leave the heap where the 40 left it. Before, 40 processes grew it by
// 28 KB in the sanitizer build and 66 KB in the i386 one, 400 by 237 and 232 KB; a window's
// drawable alone held 3.3 MB before its process's end took it. Of the 360, one in 3 holds the
// costly rows: 120 of them, so that what a process's instance of the client driver leaves behind,
// 48 bytes a process, is over the bound below in either count.
//
// The first 40 fill what is kept for reuse whoever uses it (the kernel's pool of range records, 4.2
// KB), and what the test's own process keeps of the contexts it makes: 4.4 KB in the sanitizer build
// the first time a program runs this, 0 in later rounds. The sanitizers' count is of the blocks in
// use alone, so there the 360 leave the heap exactly where it was. The C library's count takes in
// the freed blocks its per-thread cache keeps (up to 7 of each size), and settles only the first
// time a program runs this: in a fresh program the first 40 add 17.8 KB and the next 360 352 bytes
// (2.4 and 1.2 KB with that cache turned off), in every later round 0 and 0 bytes. The bounds are
// for that first round, whatever the count.
TEST_F(DdClientTest, AnEndedProcessGivesBackEverythingItHeld) {
  const int kProcesses = 40, kMore = 360;
#if defined(KORA_SANITIZE)
  const size_t kFirstFill = 8 << 10, kCacheNoise = 0;
#else
  const size_t kFirstFill = 32 << 10, kCacheNoise = 2048;
#endif
  DWORD id = 0x600;
  auto run = [&](bool light) {
    KvProcess *process = KvCreateProcess(id);
    KvProcess *previous = KvSetCurrentProcess(process);
    Holdings h = {};
    h.process = id++;
    for (const ProcessEndRow &row : kProcessEndRows) {
      SCOPED_TRACE(row.what);
      if (!light || !row.costly)
        row.make(&h);
    }
    KvSetCurrentProcess(previous);
    KvDeleteProcess(process);
    for (const ProcessEndRow &row : kProcessEndRows) {
      SCOPED_TRACE(row.what);
      if (!light || !row.costly)
        row.gone(h);
    }
  };
  run(false);   // the first loads what every later one uses (the client driver, its code)
  uint32_t video = VideoBytesInUse(Pdev());
  ClearTestRecords();
  size_t heap = HeapBytes();
  int mappings = FileMappingCount(), descriptors = DescriptorCount();
  ASSERT_GT(mappings, 0);
  DWORD handles = KvKernelHandleCount();
  for (int i = 1; i <= kProcesses && !HasFatalFailure(); i++) {
    run(false);
    ASSERT_EQ(VideoBytesInUse(Pdev()), video) << "after process " << i;
  }
  ClearTestRecords();
  size_t after = HeapBytes();
  EXPECT_LE(after, heap + kFirstFill) << "grew by " << (after - heap);
  EXPECT_EQ(FileMappingCount(), mappings);
  EXPECT_EQ(DescriptorCount(), descriptors);
  EXPECT_EQ(KvKernelHandleCount(), handles);

  for (int i = 1; i <= kMore && !HasFatalFailure(); i++) {
    run(i % 3 != 0);
    ASSERT_EQ(VideoBytesInUse(Pdev()), video) << "after process " << kProcesses + i;
  }
  ClearTestRecords();
  EXPECT_LE(HeapBytes(), after + kCacheNoise) << "400 processes left " << (long long)(HeapBytes() - after)
                                              << " bytes more than 40";
  EXPECT_GE(HeapBytes() + kCacheNoise, after);
  EXPECT_EQ(FileMappingCount(), mappings);
  EXPECT_EQ(DescriptorCount(), descriptors);
  EXPECT_EQ(KvKernelHandleCount(), handles);
}

// A program that returns from main while three threads draw on the board, each in its own window
// and context (a clear and a finish over and over): as NT ends the other threads before the drivers
// detach, their calls stop before anything they use is freed, and the program exits 0, every time.
// A hang ends the child by its alarm.
TEST_F(DdClientTest, AProgramEndingWhileThreadsDrawExitsZero_Threads) {
  // A child of its own each time (re-run under the threadsafe style, forked under qemu-i386), which
  // ends like a program that never takes the emulated system down (see below).
  GTEST_FLAG_SET(death_test_style, std::string(KORA_TEST_ROUTE) == "qemu" ? "fast" : "threadsafe");
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (int repeat = 0; repeat < 20 && !HasFailure(); repeat++) {
    SCOPED_TRACE(repeat);
    EXPECT_EXIT(
        {
          alarm(60);
          const int kThreads = 3;
          std::atomic<int> drawing{0};
          for (int i = 0; i < kThreads; i++) {
            std::thread([&drawing, i] {
              HWND hwnd = CreateWindowExA(0, "c", "t", WS_VISIBLE, 16 + 80 * i, 16, 64, 64, nullptr, nullptr, nullptr,
                                          nullptr);
              HDC hdc = GetDC(hwnd);
              SetPixelFormat(hdc, KVGL_DOUBLE_BUFFERED, nullptr);
              HGLRC rc = wglCreateContext(hdc);
              if (!rc || !wglMakeCurrent(hdc, rc))
                _exit(4);
              for (int frame = 0;; frame++) {
                glClearColor((float)(frame & 1), 0, 1, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                glFinish();
                if (frame == 2)
                  drawing++;
                // Until all three draw, one thread's frames could keep the device to itself (its
                // lock is not fair) and the round would wait on the others; then flat out.
                if (frame <= 2)
                  usleep(1000);
              }
            }).detach();
          }
          while (drawing.load() < kThreads)
            usleep(1000);
          exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A program that ends with a window and a current context on the board alive, as programs on NT
// commonly do, or tears them down from its exit handlers or static destructors, registered before
// or after its first context: opengl32's exit handler detaches the driver after all of them, whose
// frees and unlocks reach the kernel's tables after the static destructors of the program have run,
// and the program still exits 0. exit() runs the same handlers as a return from main.
TEST_F(DdClientTest, AProgramEndingWithALiveContextExitsZero) {
  ExpectEveryExitTeardownExitsZero("c", KORA_TEST_ROUTE);
}
