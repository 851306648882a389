// The client driver's chip channel on the booted board: a hardware context record with imports
// the test controls, brought up and torn down directly, with the display driver answering its
// escapes and the resource-manager core and the simulator observing what it made. The requests
// carry 32-bit addresses, so the board tests run in the i386 build only.
#pragma once

#include <algorithm>
#include <map>

#include "../nt/kernel_fixture.h"
#include "escapes.h"
#include "gdi/display_driver.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"
#include "hw/hw_context.h"
#include "hw/hw_ddraw.h"
#include "hw/hw_objects.h"
#include "hw/hw_push.h"
#include "kvx/engine.h"
#include "win32/gdi32.h"
#include "win32/process.h"
#include "administrator.h"

#define CHANNEL_SETTINGS "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvra Corporation\\OpenGL"

// Imports whose zero-filling allocation fails at one call (counted from 1; 0: never).
struct ChannelImports {
  static int &FailAt() {
    static int at;
    return at;
  }
  static int &Calls() {
    static int calls;
    return calls;
  }
  static void *Calloc(GlContext *, size_t count, size_t size) {
    if (++Calls() == FailAt())
      return nullptr;
    return (void *)GlobalAlloc(GMEM_ZEROINIT, count * size);
  }
  static void *Alloc(GlContext *gc, size_t bytes) { return Calloc(gc, 1, bytes); }
  static void Free(GlContext *, void *block) { GlobalFree((HGLOBAL)block); }
  // Where the shared DirectDraw object's primary lock found the frame buffer, as the drawables
  // hand it over.
  static void *FrameBase(GlContext *) { return __wglDDraw.frameBase; }
};

// A value of the client driver's registry key.
inline void SetSetting(const char *name, DWORD value) {
  AsAdministrator([&] {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvra Corporation\\OpenGL", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value), ERROR_SUCCESS);
    RegCloseKey(key);
  });
}

class ChannelTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    if (sizeof(void *) != 4)
      GTEST_SKIP() << "the resource manager's blocks carry 32-bit addresses: i386 build only";
    RegistryStoreClear();
    RmCoreConfig config = RmCoreDefaultConfig();
    RmCoreReset(&config);
    KvKernelSetPhysicalMemory(64u << 20);
    DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
    ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board_), GdiBoardReady);
    ChannelImports::FailAt() = 0;
    ChannelImports::Calls() = 0;
    baseContexts_ = RmCoreContextCount();
    baseChannels_ = RmCoreChannelCount();
    baseRegions_ = RmCoreRegionCount();
    baseHandles_ = KvKernelHandleCount();
  }
  void TearDown() override {
    while (!contexts_.empty())
      Destroy(contexts_.back());
    GdiBoardShutdown(&board_);
    RegistryStoreClear();
    KernelTest::TearDown();
  }

  // Makes the process current as a test that plays two processes does. On NT each process maps its
  // own instance of the client driver, with its own process-wide DirectDraw object (which answers
  // only the process that made it); these tests link one copy of the driver's code for every
  // process they play, so that record goes with the process played.
  void PlayProcess(KvProcess *process) {
    ddraws_[playing_] = __wglDDraw;
    auto saved = ddraws_.find(process);
    __wglDDraw = saved != ddraws_.end() ? saved->second : WglDDrawShared{};
    KvSetCurrentProcess(process);
    playing_ = process;
  }

  // A zeroed hardware context record as the creator makes it, not yet brought up.
  HwContext *NewContext() {
    HwContext *hc = (HwContext *)GlobalAlloc(GMEM_ZEROINIT, sizeof(HwContext));
    hc->hw.context = hc;
    GlImports &imports = hc->gc.imports;
    imports.alloc = ChannelImports::Alloc;
    imports.calloc = ChannelImports::Calloc;
    imports.free = ChannelImports::Free;
    imports.getFrameBase = ChannelImports::FrameBase;
    contexts_.push_back(hc);
    return hc;
  }
  HwContext *BringUp() {
    HwContext *hc = NewContext();
    hc->hw.ready = __glHwInit(hc);
    hc->hw.lost = hc->hw.ready ? 0 : 1;
    return hc;
  }
  void Destroy(HwContext *hc) {
    if (!hc)
      return;
    __glHwShutdown(hc);
    GlobalFree((HGLOBAL)hc);
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), hc), contexts_.end());
  }

  static GLuint Handle(const HwContext *hc, GLuint low) { return __glHwHandle(&hc->hw, low); }
  static GLuint Channel(const HwContext *hc) { return Handle(hc, HW_HANDLE_CHANNEL); }

  // Pusher starts from this index on.
  static std::vector<KvxPusherRun> Runs(ULONG from) {
    std::vector<KvxPusherRun> runs;
    KvxPusherRun run;
    for (ULONG i = from; KvxPusherRunAt(i, &run); i++)
      runs.push_back(run);
    return runs;
  }

  // The display driver's gamma ramp, red entries.
  std::vector<int> RedRamp() {
    GammaRamp ramp = {};
    DWORD request = 0;
    GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, sizeof request, &request, sizeof ramp, &ramp);
    std::vector<int> red;
    for (int i = 0; i < 256; i++)
      red.push_back(ramp.red[i] >> 8);
    return red;
  }

  // Nothing of a client is left: no context, channel or region in the core, no handle open, the
  // section gone.
  void ExpectNothingHeld() {
    EXPECT_EQ(RmCoreContextCount(), baseContexts_);
    EXPECT_EQ(RmCoreChannelCount(), baseChannels_);
    EXPECT_EQ(RmCoreRegionCount(), baseRegions_);
    EXPECT_EQ(KvKernelHandleCount(), baseHandles_);
    EXPECT_EQ(KvKernelObjectReferences("KvOglNT_SharedMemoryNotifier"), 0);
    EXPECT_EQ(KvKernelObjectReferences("KvOglNT_SharedMutex"), 0);
  }

  GdiBoard board_ = {};
  std::vector<HwContext *> contexts_;
  std::map<KvProcess *, WglDDrawShared> ddraws_;   // the DirectDraw record of each process played
  KvProcess *playing_ = nullptr;
  ULONG baseContexts_ = 0, baseChannels_ = 0, baseRegions_ = 0;
  DWORD baseHandles_ = 0;
};
