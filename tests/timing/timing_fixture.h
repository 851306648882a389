// The timing library on the simulated board: the miniport loaded by its file name, its display
// device opened as the engine's device handle, and a context sized and initialised through
// VEMTAB2 as the display driver does.
#pragma once

#include <string.h>

#include <functional>
#include <string>

#include "../nt/kernel_fixture.h"
#include "gdi/gdi_system.h"
#include "timing.h"
#include "videoport/vp_system.h"
#include "win32/kernel32.h"
#include "win32/registry_store.h"

#define TIMING_TEST_KEY "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Vantixm\\Device0"

#include "miniport_ioctls.h"

class TimingTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    RegistryStoreClear();
    GdiResetCounts();
  }
  void TearDown() override {
    if (context_) {
      EngFreeMem(context_);
      context_ = nullptr;
    }
    if (display_) {
      NtCloseFile(display_);
      display_ = nullptr;
    }
    if (driver_) {
      NtUnloadDriver(driver_);
      driver_ = nullptr;
    }
    VpReset();
    RegistryStoreClear();
    EXPECT_EQ(GdiLiveBlocks(), 0u);
    KernelTest::TearDown();
  }

  // Boots the board (the default one, changed by the caller) with the miniport and allocates a
  // context; the context is not initialised yet.
  void Boot(const std::function<void(KvxConfig &)> &change = nullptr) {
    KvxConfig config;
    KvxDefaultConfig(&config);
    if (change) {
      change(config);
    }
    KvxReset(&config);
    ASSERT_EQ(NtLoadDriver("Vantixm.sys", "Vantixm", &driver_), STATUS_SUCCESS);
    ASSERT_EQ(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display_), STATUS_SUCCESS);
    LONG size = VEMTAB2(nullptr, 0, 0, nullptr);
    context_ = (TimingContext *)EngAllocMem(FL_ZERO_MEMORY, (ULONG)size, TIMING_POOL_TAG);
    ASSERT_NE(context_, nullptr);
  }
  // Boots and initialises as the display driver does (handle, no info block; reserved 0 lines
  // and 64 KB).
  void Start(const std::function<void(KvxConfig &)> &change = nullptr) {
    Boot(change);
    ASSERT_EQ(Call(1, (ULONG_PTR)Handle(), nullptr), 0x20000);
    uint32_t reserved[2] = {0, 0x10000};
    ASSERT_EQ(Call(3, 0, reserved), 0);
  }
  HANDLE Handle() { return GdiDeviceHandle(display_); }
  LONG Call(ULONG command, ULONG_PTR argument, void *data) { return VEMTAB2(context_, command, argument, data); }

  // Sets a mode through commands 5 and 6 as the display driver does; the result of command 6.
  LONG SetMode(uint32_t width, uint32_t height, uint32_t depth, uint32_t refresh, ModeRequest *out = nullptr) {
    ModeRequest request = {width, height, depth, 0, 0, 0, refresh};
    Call(5, 0, &request);
    LONG result = Call(6, 0, &request);
    if (out) {
      *out = request;
    }
    return result;
  }

  // A TV-out control with one operation; *answer receives the answer block.
  LONG Control(uint32_t id, uint16_t operation, int32_t value = 0, int32_t value2 = 0, int32_t *answer = nullptr) {
    // The display driver always hands the library a 32-byte block: the refresh-rate control
    // reads all eight words of it.
    struct {
      TvControlRequest request;
      int32_t tail[4];
    } block = {};
    static_assert(sizeof block == 32);
    block.request.operation = operation;
    block.request.value = value;
    block.request.value2 = value2;
    int32_t local[8] = {};
    void *blocks[2] = {&block, answer ? answer : local};
    return Call(0x1002, id, blocks);
  }
  int32_t ControlAnswer(uint32_t id, uint16_t operation, LONG *result = nullptr) {
    int32_t answer[8] = {};
    LONG r = Control(id, operation, 0, 0, answer);
    if (result) {
      *result = r;
    }
    return answer[0];
  }

  static void SetDword(const char *name, uint32_t value) { RegistryStoreSetDword(TIMING_TEST_KEY, name, value); }
  static void SetBytes(const char *name, const void *data, uint32_t bytes) {
    RegistryStoreSetValue(TIMING_TEST_KEY, name, REG_BINARY, data, bytes);
  }
  // A value's raw bytes; empty when absent.
  static std::string Value(const char *name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Vantixm\\Device0", 0, KEY_READ,
                      &key) != 0) {
      return "";
    }
    char bytes[256];
    DWORD type, size = sizeof(bytes);
    LONG result = RegQueryValueExA(key, name, nullptr, &type, (BYTE *)bytes, &size);
    RegCloseKey(key);
    return result == 0 ? std::string(bytes, size) : std::string();
  }
  static uint32_t Dword(const char *name) {
    std::string v = Value(name);
    uint32_t value = 0xDEADBEEF;
    if (v.size() == 4) {
      memcpy(&value, v.data(), 4);
    }
    return value;
  }

  uint32_t Reg32(uint32_t offset) {
    ULONG value = 0;
    KvxPhysRead(KvxCurrentConfig()->registerBase + offset, 4, &value);
    return value;
  }

  PDRIVER_OBJECT driver_ = nullptr;
  PFILE_OBJECT display_ = nullptr;
  TimingContext *context_ = nullptr;
};
