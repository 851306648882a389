// The display driver Vantix loaded by its file name on the emulated board, through the GDI engine
// stand-in's harness. The fixture records the device controls the driver sends and can make
// chosen ones fail; it reads the driver's device record through the handle the driver returned.
#pragma once

#include <string.h>
#include <sys/mman.h>

#include <map>
#include <string>
#include <vector>

#include "../nt/kernel_fixture.h"
#include "display.h"
#include "gdi/display_driver.h"
#include "gdi/gdi_system.h"
#include "miniport_ioctls.h"
#include "nt/nt_system.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"
#include "videoport/vp_system.h"
#include "win32/registry_store.h"

#define DISPLAY_TEST_KEY "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Vantixm\\Device0"

struct IoctlLog {
  PFILE_OBJECT display = nullptr;       // where answers the fixture completes itself are sent
  std::vector<DWORD> codes;
  std::vector<std::string> deviceNames; // answers to the device-name request by index, when given
  uint32_t regionSize = 0;              // answered for "frame buffer" when nonzero
  uint16_t regionStatus = 0;
  std::vector<VIDEO_MODE_INFORMATION> modes;   // the miniport's mode list, when given
  std::map<DWORD, uint32_t> words;      // one-word answers given instead of the miniport's
  std::vector<DWORD> failing;           // answered with an error before reaching the miniport
  std::vector<DWORD> inputSizes;
  DWORD overlayBytes = 1;               // bytes answered by a set-mode request with a 1-byte output
  bool shortOverlay = false;
  int failContextAt = -1;               // this context request (counted from 0) is refused
  int contextRequests = 0;
  void *frameView = nullptr;            // answered as the frame buffer's mapping when set
  ULONG frameViewBytes = 0;
};

// Never destroyed: a program's exit detaches the client driver, whose teardown still reaches the
// display driver's controls, after the C library has begun destroying static objects.
inline IoctlLog &Log() {
  static IoctlLog &log = *new IoctlLog;
  return log;
}

// A FIFO area in plain memory below 4 GB for channels the fixture answers itself: writes land in
// it unseen and its free count always covers a run.
inline uint32_t FakeFifoArea() {
  static uint8_t *area = nullptr;
  if (!area) {
    void *p = mmap(nullptr, 8 * 0x2000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS
#if defined(__x86_64__)
                                                                   | MAP_32BIT
#endif
                   , -1, 0);
    area = (uint8_t *)p;
  }
  *(uint16_t *)(area + 0x10) = 0xFFFC;
  return (uint32_t)(uintptr_t)area;
}

inline bool RecordIoctl(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize, LPDWORD returned,
                        DWORD *result) {
  IoctlLog &log = Log();
  log.codes.push_back(code);
  log.inputSizes.push_back(inputSize);
  *returned = 0;
  *result = 0;
  for (DWORD failing : log.failing) {
    if (failing == code) {
      *result = 87;   // ERROR_INVALID_PARAMETER
      return true;
    }
  }
  if (code == RM_ALLOC_CONTEXT_DMA && log.contextRequests++ == log.failContextAt) {
    ((RmAllocContextDma *)output)->status = 3;   // as the core refuses a handle in use
    return true;
  }
  auto word = log.words.find(code);
  if (word != log.words.end() && outputSize >= 4) {
    memcpy(output, &word->second, 4);
    *returned = 4;
    return true;
  }
  if (code == RM_GET_DEVICE_NAME && !log.deviceNames.empty()) {
    RmGetDeviceName *block = (RmGetDeviceName *)output;
    const std::string &name = block->deviceIndex < log.deviceNames.size() ? log.deviceNames[block->deviceIndex] : "";
    block->status = name.empty() ? 4 : 0;
    memcpy((void *)(uintptr_t)block->nameBuffer, name.c_str(), name.size() + 1);
    return true;
  }
  if ((code == RM_OPEN_CHANNEL || code == RM_CLOSE_CHANNEL) && !log.deviceNames.empty()) {
    // A channel on a device the core does not have: an area outside the simulated chip.
    RmOpenChannel *block = (RmOpenChannel *)output;
    if (code == RM_OPEN_CHANNEL) {
      block->fifoArea = FakeFifoArea();
      block->status = 0;
    } else {
      ((RmCloseChannel *)output)->status = 0;
    }
    return true;
  }
  if (code == RM_GET_REGION && (log.regionSize || log.regionStatus) &&
      strcmp((const char *)(uintptr_t)((RmGetRegion *)output)->name, "frame buffer") == 0) {
    RmGetRegion *block = (RmGetRegion *)output;
    block->address = 0x12345000;
    block->size = log.regionSize;
    block->status = log.regionStatus;
    return true;
  }
  if (code == IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES && !log.modes.empty()) {
    VIDEO_NUM_MODES num = {(ULONG)log.modes.size(), sizeof(VIDEO_MODE_INFORMATION)};
    memcpy(output, &num, sizeof(num));
    *returned = sizeof(num);
    return true;
  }
  if (code == IOCTL_VIDEO_QUERY_AVAIL_MODES && !log.modes.empty()) {
    size_t bytes = log.modes.size() * sizeof(VIDEO_MODE_INFORMATION);
    if (outputSize < bytes) {
      *result = 122;   // ERROR_INSUFFICIENT_BUFFER
      return true;
    }
    memcpy(output, log.modes.data(), bytes);
    *returned = (DWORD)bytes;
    return true;
  }
  if (code == IOCTL_VIDEO_MAP_VIDEO_MEMORY && log.frameView && outputSize >= sizeof(VIDEO_MEMORY_INFORMATION)) {
    VIDEO_MEMORY_INFORMATION info = {log.frameView, log.frameViewBytes, log.frameView, log.frameViewBytes};
    memcpy(output, &info, sizeof(info));
    *returned = sizeof(info);
    return true;
  }
  if (code == IOCTL_VIDEO_UNMAP_VIDEO_MEMORY && log.frameView && inputSize >= sizeof(VIDEO_MEMORY) &&
      ((VIDEO_MEMORY *)input)->RequestedVirtualAddress == log.frameView) {
    return true;
  }
  if (code == IOCTL_VIDEO_SET_CURRENT_MODE && outputSize == 1 && log.shortOverlay) {
    ULONG ignored = 0;
    *result = VpSendRequest(log.display, code, input, inputSize, output, outputSize, &ignored);
    return true;   // answered with no bytes
  }
  return false;
}

// A notifier wait that began at `start` on the virtual clock and ended at its time-out: it lasted
// at least the time-out and less than twice it, and reported the engine hung once more than the
// `hangsBefore` counted before it.
inline void ExpectEndedAtTheTimeOut(LONGLONG start, const DisplayPdev *pdev, ULONG hangsBefore) {
  const LONGLONG timeOut = (LONGLONG)NOTIFIER_TIMEOUT_MS * 10000;   // in 100 ns units
  LONGLONG waited = NtClockNow() - start;
  EXPECT_GE(waited, timeOut);
  EXPECT_LT(waited, 2 * timeOut);
  EXPECT_EQ(pdev->engineHangs, hangsBefore + 1);
}

class DisplayTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    RegistryStoreClear();
    RmCoreConfig config = RmCoreDefaultConfig();
    RmCoreReset(&config);
    GdiResetCounts();
    GdiClearImageRedirects();
    Log() = IoctlLog();
    previousFilter_ = GdiSetDeviceIoControlFilter(RecordIoctl);
    blocks_ = GdiLiveBlocks();
  }
  void TearDown() override {
    GdiBoardShutdown(&board_);
    GdiSetDeviceIoControlFilter(previousFilter_);
    GdiClearImageRedirects();
    GdiFailAllocations(0, 0);
    RegistryStoreClear();
    KernelTest::TearDown();
  }

  // The system without the display driver, then the driver loaded (DrvEnableDriver called).
  void BootSystem(ULONG engineVersion = DDI_DRIVER_VERSION_NT4, const KvxConfig *config = nullptr) {
    ASSERT_EQ(GdiBoardBootSystem(config, &board_), GdiBoardReady);
    Log().display = board_.display;
    ASSERT_TRUE(GdiLoadDisplayDriver("Vantix.dll", engineVersion, &board_.driver));
    Log().codes.clear();
    Log().inputSizes.clear();
  }
  DHPDEV EnablePdev(const DEVMODEW &mode, ULONG gdiInfoSize = 0, ULONG devInfoSize = 0) {
    return GdiEnablePdev(&board_.driver, board_.device, &mode, gdiInfoSize, devInfoSize);
  }
  DisplayPdev *Pdev() { return (DisplayPdev *)board_.driver.pdev; }
  // The system and the driver, with its PDEV and surface at this mode.
  void BootAt(const DEVMODEW &mode, const KvxConfig *config = nullptr) {
    BootSystem(DDI_DRIVER_VERSION_NT4, config);
    ASSERT_NE(EnablePdev(mode), nullptr);
    ASSERT_NE(GdiEnableSurface(&board_.driver), nullptr);
  }
  static void Clear() {
    Log().codes.clear();
    Log().inputSizes.clear();
  }
  // The timing library as the driver's loader finds it.
  static void WithoutTimingLibrary() { GdiRedirectImage("VantixWT.dll", nullptr); }

  // The codes of this set that were sent, in order.
  static std::vector<DWORD> Sent(std::initializer_list<DWORD> of) {
    std::vector<DWORD> seen;
    for (DWORD code : Log().codes) {
      for (DWORD wanted : of) {
        if (code == wanted) {
          seen.push_back(code);
        }
      }
    }
    return seen;
  }
  static std::vector<ULONG> RmRequests() {
    std::vector<ULONG> codes;
    for (ULONG i = 0; i < RmCoreCallCount(); i++) {
      RmCoreCall call = RmCoreCallAt(i);
      if (call.entry == RmCoreRequest) {
        codes.push_back(call.code);
      }
    }
    return codes;
  }

  GdiBoard board_ = {};
  ULONG blocks_ = 0;
  GdiDeviceIoControlFilter previousFilter_ = nullptr;
};
