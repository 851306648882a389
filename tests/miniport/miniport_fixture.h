// The video miniport loaded by its file name on the simulated board, with helpers to send its
// device controls and to look at its adapter record.
#pragma once

#include <string.h>
#include <sys/mman.h>

#include "miniport.h"
#include "miniport_ioctls.h"
#include "../nt/kernel_fixture.h"
#include "videoport/vp_system.h"
#include "win32/kernel32.h"
#include "win32/registry_store.h"

#define MINIPORT_KEY "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Vantixm\\Device0"

class MiniportTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    RegistryStoreClear();
  }
  void TearDown() override {
    if (display_) {
      NtCloseFile(display_);
    }
    if (driver_) {
      NtUnloadDriver(driver_);
    }
    if (recorder_) {
      NtUnloadDriver(recorder_);
    }
    VpReset();
    RegistryStoreClear();
    for (void *block : low_) {
      munmap(block, 4096);
    }
    KernelTest::TearDown();
  }

  // Loads the miniport on a board with these memory straps (and chip, and CRTC 0x28).
  NTSTATUS Boot(KvxChipType chip = KvxChipKVX, ULONG straps = 2, BYTE crtc28 = 0) {
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.chip = chip;
    config.straps = straps;
    config.crtc28 = crtc28;
    return BootWith(config);
  }
  NTSTATUS BootWith(const KvxConfig &config) {
    KvxReset(&config);
    return NtLoadDriver("Vantixm.sys", "Vantixm", &driver_);
  }
  // Closes the display and unloads the miniport, for a test that boots again.
  void Unboot() {
    NtCloseFile(display_);
    display_ = nullptr;
    NtUnloadDriver(driver_);
    driver_ = nullptr;
    VpReset();
  }
  bool Open() { return NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display_) == STATUS_SUCCESS; }
  MiniportDeviceExtension *Extension() { return (MiniportDeviceExtension *)driver_->DeviceObject->DeviceExtension; }

  DWORD Send(ULONG code, const void *input, ULONG inputLength, void *output, ULONG outputLength, ULONG *returned) {
    return VpSendRequest(display_, code, (PVOID)input, inputLength, output, outputLength, returned);
  }

  // A registry value of the adapter's key as raw bytes; empty when absent.
  std::string Value(const char *name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Vantixm\\Device0", 0, KEY_READ, &key) != 0) {
      return "";
    }
    char bytes[128];
    DWORD type, size = sizeof(bytes);
    LONG result = RegQueryValueExA(key, name, nullptr, &type, (BYTE *)bytes, &size);
    RegCloseKey(key);
    return result == 0 ? std::string(bytes, size) : std::string();
  }
  static std::string Wide(const char16_t *text) {
    size_t n = 0;
    while (text[n]) {
      n++;
    }
    return std::string((const char *)text, (n + 1) * 2);
  }

  // Kernel memory whose address fits the 32-bit words of the requests.
  void *LowBlock() {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
    flags |= MAP_32BIT;
#endif
    void *block = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, flags, -1, 0);
    low_.push_back(block);
    return block;
  }
  static ULONG Address(const void *block) { return (ULONG)(ULONG_PTR)block; }

  PDRIVER_OBJECT driver_ = nullptr;
  PDRIVER_OBJECT recorder_ = nullptr;
  PFILE_OBJECT display_ = nullptr;
  std::vector<void *> low_;
};
