// The video port with a small miniport: start-up on the simulated PCI bus, requests sent the way
// the display driver sends them, per-process mappings, registry parameters and BIOS calls.
#include <string.h>

#include "../nt/kernel_fixture.h"
#include "miniport/test_miniport.h"
#include "videoport/vp_system.h"
#include "win32/kernel32.h"
#include "win32/registry_store.h"

namespace {

// Tests load the miniport through the simulated kernel, and those that send requests first open
// the display in kernel mode and then go through VpSendRequest. Loading runs find_adapter, so chip
// configuration and registry values under this key must be in place before Load. The adapter is
// initialised later, at the open. The fixture keeps the driver and the open file, and TearDown
// releases them in the reverse order even when an assertion ends a test early.
const char *kDeviceKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\KvTestMp\\Device0";

// Clears the registry store both before and after a test, so that neither a setting nor a value
// written by the miniport carries over to another one.
class VideoPortTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    RegistryStoreClear();
  }
  void TearDown() override {
    // The file is closed before its driver is unloaded. Both pointers start null, so a test that
    // never opened the display or failed to load skips that step.
    if (display_) {
      NtCloseFile(display_);
    }
    if (driver_) {
      NtUnloadDriver(driver_);
    }
    VpReset();
    RegistryStoreClear();
    KernelTest::TearDown();
  }
  NTSTATUS Load() { return NtLoadDriver("KvTestMp.sys", "KvTestMp", &driver_); }

  PDRIVER_OBJECT driver_ = nullptr;
  PFILE_OBJECT display_ = nullptr;
};

TEST_F(VideoPortTest, FindsTheAdapterAndInitialisesItAtTheFirstOpen) {
  // Set before Load, because find_adapter reads DMABuf while the driver loads; a later change
  // would not reach the extension.
  RegistryStoreSetDword(kDeviceKey, "DMABuf", 1);
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  ASSERT_EQ(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display_), STATUS_SUCCESS);
  ULONG state[3], returned = 0;
  ASSERT_EQ(VpSendRequest(display_, TEST_VP_STATE, nullptr, 0, state, sizeof(state), &returned), 0u);
  EXPECT_EQ(returned, sizeof(state));
  EXPECT_EQ(state[0], 1u) << "HwInitialize ran at the open";
  EXPECT_EQ(state[1], 1u) << "the registry setting reached the callback";
  EXPECT_EQ(state[2], sizeof(VIDEO_PORT_CONFIG_INFO));

  // The value the miniport wrote is in the adapter's key, where user mode reads it.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\KvTestMp\\Device0", 0, KEY_READ, &key), 0);
  ULONG size = 0;
  // bytes goes in as the capacity of size. The miniport passes no type with its 4 bytes, and the
  // value is expected back as REG_BINARY holding 4 x 1048576 = 4194304.
  DWORD type, bytes = 4;
  EXPECT_EQ(RegQueryValueExA(key, "HardwareInformation.MemorySize", nullptr, &type, (BYTE *)&size, &bytes), 0);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 4u << 20);
  RegCloseKey(key);
}

TEST_F(VideoPortTest, OnlyKernelModeOpensReachTheMiniport) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  for (const char *name : {"\\\\.\\DISPLAY1", "\\DosDevices\\DISPLAY1", "\\Device\\Video0"}) {
    // Starts non-null, so the null check below proves that the refused open cleared it.
    PFILE_OBJECT user = (PFILE_OBJECT)1;
    EXPECT_EQ(NtOpenFile(name, UserMode, &user), STATUS_ACCESS_DENIED) << name;
    EXPECT_EQ(user, nullptr) << name;
  }
  // The refused opens did not initialise the adapter; the display subsystem's open does.
  ASSERT_EQ(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display_), STATUS_SUCCESS);
  ULONG state[3], returned = 0;
  ASSERT_EQ(VpSendRequest(display_, TEST_VP_STATE, nullptr, 0, state, sizeof(state), &returned), 0u);
  EXPECT_EQ(state[0], 1u);
}

TEST_F(VideoPortTest, RequestsCarryTheMiniportsStatusAsTheEnginesErrorCode) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  ASSERT_EQ(NtOpenFile("\\Device\\Video0", KernelMode, &display_), STATUS_SUCCESS);
  // The first three codes have 0 in their low two bits, the buffered transfer method.
  // METHOD_NEITHER sets both bits, turning 0x00232F00 into 0x00232F03, and that request must fail
  // with a different error from the unknown code, which gets start_io's default answer.
  struct Case {
    ULONG code, outputLength;
    DWORD error;
    ULONG returned;
  } cases[] = {
      {TEST_VP_STRAPS, 4, 0, 4},
      {TEST_VP_STRAPS, 2, ERROR_INSUFFICIENT_BUFFER, 0},
      {0x00232FFC, 4, ERROR_INVALID_FUNCTION, 0},
      {TEST_VP_STRAPS | METHOD_NEITHER, 4, ERROR_INVALID_PARAMETER, 0},   // not buffered: refused
  };
  for (const Case &c : cases) {
    // Neither start value is an expected result, so a count that the call leaves untouched shows
    // up as 99.
    ULONG output = 0xFFFFFFFF, returned = 99;
    EXPECT_EQ(VpSendRequest(display_, c.code, nullptr, 0, &output, c.outputLength, &returned), c.error) << std::hex << c.code;
    EXPECT_EQ(returned, c.returned);
    if (c.error == 0) {
      EXPECT_EQ(output, KvxCurrentConfig()->straps) << "read through the device base";
    }
  }
}

TEST_F(VideoPortTest, UserMappingsBelongToTheirProcess) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  // The name is spelt in a different case from the other tests, so this open also needs a lookup
  // that ignores case.
  ASSERT_EQ(NtOpenFile("\\\\.\\Display1", KernelMode, &display_), STATUS_SUCCESS);
  NT_PROCESS *first = NtCreateProcess(300), *second = NtCreateProcess(301);
  // The miniport maps into whichever process is current when the request is sent, so the process
  // is chosen first.
  NtSetCurrentProcess(first);
  BYTE *mapped = nullptr;
  ULONG returned;
  ASSERT_EQ(VpSendRequest(display_, TEST_VP_MAP, nullptr, 0, &mapped, sizeof(mapped), &returned), 0u);
  ASSERT_NE(mapped, nullptr);
  EXPECT_TRUE(NtUserRangeValid(first, mapped, 0x10000, true));
  EXPECT_FALSE(NtUserRangeValid(second, mapped, 16, false));
  // The mapping is the frame buffer itself.
  mapped[0x40] = 0x5A;
  EXPECT_EQ(KvxVideoMemory(nullptr)[0x40], 0x5A);

  // An unmap from the other process must fail and leave the mapping alone, which the owner's
  // successful unmap then confirms. The owner's second attempt fails because the address is no
  // longer mapped.
  NtSetCurrentProcess(second);
  EXPECT_EQ(VpSendRequest(display_, TEST_VP_UNMAP, &mapped, sizeof(mapped), nullptr, 0, &returned), ERROR_INVALID_PARAMETER);
  NtSetCurrentProcess(first);
  EXPECT_EQ(VpSendRequest(display_, TEST_VP_UNMAP, &mapped, sizeof(mapped), nullptr, 0, &returned), 0u);
  EXPECT_FALSE(NtUserRangeValid(first, mapped, 16, false));
  EXPECT_EQ(VpSendRequest(display_, TEST_VP_UNMAP, &mapped, sizeof(mapped), nullptr, 0, &returned), ERROR_INVALID_PARAMETER);
  // No process is current when the two are deleted.
  NtSetCurrentProcess(nullptr);
  NtDeleteProcess(first);
  NtDeleteProcess(second);
}

TEST_F(VideoPortTest, BiosCallsAreRecorded) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  ASSERT_EQ(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display_), STATUS_SUCCESS);
  ULONG mode = 0x111, returned;
  EXPECT_EQ(VpSendRequest(display_, TEST_VP_INT10, &mode, 4, nullptr, 0, &returned), 0u);
  // Exactly one record is expected, so loading and opening must not make BIOS calls of their own.
  // The 4 input bytes arrive in Ebx.
  ASSERT_EQ(VpInt10Count(), 1u);
  VIDEO_X86_BIOS_ARGUMENTS call;
  ASSERT_TRUE(VpInt10At(0, &call));
  EXPECT_EQ(call.Eax, 0x4F02u);
  EXPECT_EQ(call.Ebx, 0x111u);
}

TEST_F(VideoPortTest, AdapterIsNotFoundWithoutTheChip) {
  KvxConfig config;
  KvxDefaultConfig(&config);
  // With another chip on the bus, find_adapter gets no access ranges for its vendor and device
  // numbers and gives up. Load then fails, driver_ stays null and no display name exists to open.
  config.chip = KvxChipKVZ;
  KvxReset(&config);
  EXPECT_EQ(Load(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(driver_, nullptr);
  PFILE_OBJECT none;
  EXPECT_EQ(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &none), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(VideoPortTest, VerificationRefusesRangesOutsideTheAdapter) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  // The miniport's extension is the device's; verify a few ranges against it directly.
  PVOID extension = driver_->DeviceObject->DeviceExtension;
  const KvxConfig *config = KvxCurrentConfig();
  // Accepted are the adapter's own ranges or parts of them, the VGA memory window from 0xA0000 to
  // 0xBFFFF and the VGA ports. The last case starts inside the registers but ends beyond them:
  // 0xFFF000 + 0x2000 = 0x1001000, which is 0x1000 past the 0x1000000 bytes of the first case. A
  // check of the start address alone would let it through.
  struct Case {
    LONGLONG start;
    ULONG length;
    UCHAR io;
    VP_STATUS result;
  } cases[] = {
      {config->registerBase, 0x1000000, 0, NO_ERROR},
      {config->frameBufferBase + 0x1000, 0x1000, 0, NO_ERROR},
      {0xA0000, 0x20000, 0, NO_ERROR},
      {0x3C0, 0x20, 1, NO_ERROR},
      {0x10000000, 0x1000, 0, ERROR_INVALID_PARAMETER},
      {0x3F8, 8, 1, ERROR_INVALID_PARAMETER},
      {config->registerBase + 0xFFF000, 0x2000, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    VIDEO_ACCESS_RANGE range = {};
    range.RangeStart.QuadPart = c.start;
    range.RangeLength = c.length;
    range.RangeInIoSpace = c.io;
    range.RangeShareable = TRUE;
    EXPECT_EQ(VideoPortVerifyAccessRanges(extension, 1, &range), c.result) << std::hex << c.start;
  }
}

}   // namespace

#include "nt/fuzz.h"

namespace {

TEST_F(VideoPortTest, FuzzedRequestsThroughTheVideoPortLeaveNothingBehind) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  const ULONG catalogue[] = {TEST_VP_STRAPS, TEST_VP_MAP, TEST_VP_UNMAP, TEST_VP_INT10, TEST_VP_STATE};
  // The 5 is the number of catalogue entries and has to follow the array; 2000 is the number of
  // requests, checked against result.sent below. The device is given by name, so display_ stays
  // null here.
  NtFuzzConfig config = {"\\\\.\\DISPLAY1", catalogue, 5, 2000, 77, 32};
  NtFuzzResult result;
  ASSERT_EQ(NtFuzzDeviceControls(&config, &result), STATUS_SUCCESS);
  EXPECT_EQ(result.userOpen, STATUS_ACCESS_DENIED);
  EXPECT_EQ(result.sent, 2000u);
  // Requiring both outcomes shows that the run got past the argument checks at times and was also
  // refused at times.
  EXPECT_GT(result.succeeded, 0u);
  EXPECT_GT(result.failed, 0u);
}

}   // namespace

namespace {

TEST_F(VideoPortTest, BusDataReadsTheAdaptersConfigurationSpace) {
  ASSERT_EQ(Load(), STATUS_SUCCESS);
  PVOID extension = driver_->DeviceObject->DeviceExtension;
  // Configuration space begins with the 16-bit vendor number followed by the 16-bit device number,
  // so 4 bytes from offset 0 fill both elements.
  USHORT ids[2] = {};
  EXPECT_EQ(VideoPortGetBusData(extension, PCIConfiguration, KvxCurrentConfig()->device, ids, 0, 4), 4u);
  EXPECT_EQ(ids[0], KVX_VENDOR_KVX);
  EXPECT_EQ(ids[1], KVX_DEVICE_KVX);
  // An empty slot gives 2, not 0, so a caller has to compare the result with the length it asked
  // for instead of testing for non-zero.
  EXPECT_EQ(VideoPortGetBusData(extension, PCIConfiguration, 30, ids, 0, 4), 2u) << "empty slot";
}

}   // namespace
