// The image's entry: registers the miniport's callbacks with the video port.
#include <string.h>

#include "miniport.h"

// Zeroing the block leaves the callbacks not set here null. The video port allocates a device
// extension of HwDeviceExtensionSize bytes, and that is the pointer the callbacks get as hw.
extern "C" ULONG NTAPI MiniportDriverEntry(PVOID argument1, PVOID argument2) {
  VIDEO_HW_INITIALIZATION_DATA init;
  memset(&init, 0, sizeof(init));
  init.HwInitDataSize = sizeof(init);
  init.AdapterInterfaceType = PCIBus;
  init.HwFindAdapter = HwFindAdapter;
  init.HwInitialize = HwInitialize;
  init.HwStartIO = HwStartIO;
  init.HwDeviceExtensionSize = MINIPORT_EXTENSION_SIZE;
  init.StartingDeviceNumber = 0;
  return VideoPortInitialize(argument1, argument2, &init, nullptr);
}

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  return (NTSTATUS)MiniportDriverEntry(driver, path);
}

// Gives the text cursor its starting state and clears the flag bits, among them the one
// IOCTL_KORA_SET_FLAG sets.
BOOLEAN NTAPI HwInitialize(PVOID hw) {
  MiniportDeviceExtension *ext = (MiniportDeviceExtension *)hw;
  ext->cursorColumn = 0;
  ext->cursorRow = 0;
  ext->cursorTop = 0;
  ext->cursorBottom = 31;
  ext->cursorEnabled = 1;
  ext->flags = 0;
  return TRUE;
}
