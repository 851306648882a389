// A small video miniport for the video port's tests: finds the KVX, claims and maps its ranges,
// keeps a registry setting, writes a hardware-information value and answers a few requests.
#include <string.h>

#include "kvx/kvx.h"
#include "test_miniport.h"
#include "videoport/video.h"

// DriverEntry gives the video port three callbacks and the size of TestExtension, the block each
// of them receives as its first argument. find_adapter has to fill that block before start_io can
// serve a request from it: ranges[0] leads to the strap register and ranges[1] is what TEST_VP_MAP
// maps. initialize only sets a flag, which TEST_VP_STATE reports so that a test can tell whether
// it ran. A request's outcome travels in the packet's status block, not in start_io's return
// value.
struct TestExtension {
  VIDEO_ACCESS_RANGE ranges[2];
  volatile ULONG *straps;
  PUCHAR portBase;
  ULONG dmaBuf;
  ULONG configLength;
  BOOLEAN initialized;
};

// The context is the address of the caller's ULONG, so a value longer than 4 bytes is refused
// before it can overrun it. A shorter value replaces only the leading bytes.
static VP_STATUS NTAPI dword_setting(PVOID extension, PVOID context, PWSTR name, PVOID data, ULONG length) {
  if (length > 4) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(context, data, length);
  return NO_ERROR;
}

static VP_STATUS NTAPI find_adapter(PVOID hw, PVOID context, PWSTR arguments, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
  TestExtension *ext = (TestExtension *)hw;
  ext->configLength = config->Length;
  USHORT vendor = KVX_VENDOR_KVX, device = KVX_DEVICE_KVX;
  ULONG slot = 0;
  if (VideoPortGetAccessRanges(hw, 0, nullptr, 2, ext->ranges, &vendor, &device, &slot) != NO_ERROR) {
    return ERROR_DEV_NOT_EXIST;
  }
  // Besides the two ranges found on the bus, the claim covers the VGA ports 0x3B0 to 0x3BB (12
  // ports) and 0x3C0 to 0x3DF (32 ports).
  VIDEO_ACCESS_RANGE claims[4] = {ext->ranges[0], ext->ranges[1], {}, {}};
  claims[2].RangeStart.QuadPart = 0x3B0;
  claims[2].RangeLength = 12;
  claims[2].RangeInIoSpace = claims[2].RangeVisible = claims[2].RangeShareable = 1;
  claims[3].RangeStart.QuadPart = 0x3C0;
  claims[3].RangeLength = 32;
  claims[3].RangeInIoSpace = claims[3].RangeVisible = claims[3].RangeShareable = 1;
  if (VideoPortVerifyAccessRanges(hw, 4, claims) != NO_ERROR) {
    return ERROR_DEV_NOT_EXIST;
  }
  PHYSICAL_ADDRESS at = ext->ranges[0].RangeStart;
  at.QuadPart += KVX_REG_STRAPS;
  ext->straps = (volatile ULONG *)VideoPortGetDeviceBase(hw, at, 4, FALSE);
  PHYSICAL_ADDRESS dac;
  dac.QuadPart = 0x3C8;
  PUCHAR dacPorts = (PUCHAR)VideoPortGetDeviceBase(hw, dac, 2, TRUE);
  if (!ext->straps || !dacPorts) {
    return ERROR_INVALID_PARAMETER;
  }
  // Biased so that portBase plus a port number gives the mapped address: portBase + 0x3C8 is
  // dacPorts again. Only 0x3C8 and 0x3C9 were requested.
  ext->portBase = dacPorts - 0x3C8;
  ULONG memory = 4u << 20;
  VideoPortSetRegistryParameters(hw, KTEXT("HardwareInformation.MemorySize"), &memory, 4);
  // Zero is the default and stands unless dword_setting writes over it.
  ext->dmaBuf = 0;
  VideoPortGetRegistryParameters(hw, KTEXT("DMABuf"), FALSE, dword_setting, &ext->dmaBuf);
  *again = FALSE;
  return NO_ERROR;
}

static BOOLEAN NTAPI initialize(PVOID hw) {
  ((TestExtension *)hw)->initialized = TRUE;
  return TRUE;
}

static BOOLEAN NTAPI start_io(PVOID hw, PVIDEO_REQUEST_PACKET packet) {
  TestExtension *ext = (TestExtension *)hw;
  PSTATUS_BLOCK status = packet->StatusBlock;
  // Cleared first, so the branches that refuse a short buffer report no bytes returned.
  status->Information = 0;
  switch (packet->IoControlCode) {
  case TEST_VP_STRAPS: {
    if (packet->OutputBufferLength < 4) {
      status->Status = ERROR_INSUFFICIENT_BUFFER;
      break;
    }
    ULONG straps = VideoPortReadRegisterUlong(ext->straps);
    memcpy(packet->OutputBuffer, &straps, 4);
    status->Information = 4;
    status->Status = NO_ERROR;
    break;
  }
  case TEST_VP_MAP: {
    if (packet->OutputBufferLength < sizeof(PVOID)) {
      status->Status = ERROR_INSUFFICIENT_BUFFER;
      break;
    }
    PVOID address = nullptr;
    // Asks for the first 64 KB only, at an address in the calling process.
    ULONG length = 0x10000, space = VIDEO_MEMORY_SPACE_MEMORY | VIDEO_MEMORY_SPACE_USER_MODE;
    status->Status = VideoPortMapMemory(hw, ext->ranges[1].RangeStart, &length, &space, &address);
    memcpy(packet->OutputBuffer, &address, sizeof(address));
    status->Information = sizeof(address);
    break;
  }
  case TEST_VP_UNMAP: {
    if (packet->InputBufferLength < sizeof(PVOID)) {
      status->Status = ERROR_INSUFFICIENT_BUFFER;
      break;
    }
    PVOID address;
    memcpy(&address, packet->InputBuffer, sizeof(address));
    status->Status = VideoPortUnmapMemory(hw, address, nullptr);
    break;
  }
  case TEST_VP_INT10: {
    VIDEO_X86_BIOS_ARGUMENTS bios = {};
    bios.Eax = 0x4F02;
    // Without 4 bytes of input, Ebx stays 0 and the call is still made.
    if (packet->InputBufferLength >= 4) {
      memcpy(&bios.Ebx, packet->InputBuffer, 4);
    }
    status->Status = VideoPortInt10(hw, &bios);
    break;
  }
  case TEST_VP_STATE: {
    // Tests index this array by position, so its order is part of the request's contract.
    ULONG state[3] = {ext->initialized, ext->dmaBuf, ext->configLength};
    if (packet->OutputBufferLength < sizeof(state)) {
      status->Status = ERROR_INSUFFICIENT_BUFFER;
      break;
    }
    memcpy(packet->OutputBuffer, state, sizeof(state));
    status->Information = sizeof(state);
    status->Status = NO_ERROR;
    break;
  }
  default: status->Status = ERROR_INVALID_FUNCTION; break;
  }
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  VIDEO_HW_INITIALIZATION_DATA init;
  // Callbacks not set below stay null.
  memset(&init, 0, sizeof(init));
  init.HwInitDataSize = sizeof(init);
  init.AdapterInterfaceType = PCIBus;
  init.HwFindAdapter = find_adapter;
  init.HwInitialize = initialize;
  init.HwStartIO = start_io;
  init.HwDeviceExtensionSize = sizeof(TestExtension);
  return (NTSTATUS)VideoPortInitialize(driver, path, &init, nullptr);
}
