// Finding the chip on the PCI bus and telling its two windows apart.
#include "shim.h"

#define KVGFX_WINDOW_MASK 0xFF000000u

// Both chips of the board family: the core drives the KVZ's channel as it drives the KVX's, and
// without a bound core the display driver has no link on a KVZ board at all.
static const USHORT kChips[2][2] = {{0x1B7C, 0x0018}, {0x1C5E, 0x0020}};

static BOOLEAN is_chip(const USHORT ids[2]) {
  for (const USHORT *chip : kChips) {
    if (ids[0] == chip[0] && ids[1] == chip[1]) {
      return TRUE;
    }
  }
  return FALSE;
}

NTSTATUS KvgfxFindDevice(KvgfxDeviceExtension *extension) {
  BOOLEAN found = FALSE;
  // Scanning down from bus 2 lets the lowest bus win when the chip sits on several.
  for (LONG bus = 2; bus >= 0; bus--) {
    for (ULONG slot = 0; slot < 32; slot++) {
      PCI_SLOT_NUMBER number = {};
      number.u.bits.DeviceNumber = slot;
      USHORT ids[2] = {};
      ULONG bytes = HalGetBusData(PCIConfiguration, (ULONG)bus, number.u.AsULONG, ids, sizeof(ids));
      if (bytes == 0) {
        break;
      }
      if (bytes == 2) {
        continue;
      }
      if (is_chip(ids)) {
        extension->busType = PCIBus;
        extension->busNumber = (ULONG)bus;
        extension->deviceNumber = slot;
        found = TRUE;
        break;
      }
    }
  }
  if (!found) {
    return STATUS_UNSUCCESSFUL;
  }
  PCI_SLOT_NUMBER number = {};
  number.u.bits.DeviceNumber = extension->deviceNumber;
  UCHAR header[256] = {};
  HalGetBusData(PCIConfiguration, extension->busNumber, number.u.AsULONG, header, sizeof(header));
  ULONG bar0 = (ULONG)header[0x10] | (ULONG)header[0x11] << 8 | (ULONG)header[0x12] << 16 | (ULONG)header[0x13] << 24;
  ULONG bar1 = (ULONG)header[0x14] | (ULONG)header[0x15] << 8 | (ULONG)header[0x16] << 16 | (ULONG)header[0x17] << 24;
  if (KvgfxProbeRegisterBar(bar1, extension->busNumber)) {
    extension->registerBase = bar0 & KVGFX_WINDOW_MASK;
    extension->frameBufferBase = bar1 & KVGFX_WINDOW_MASK;
  } else {
    extension->registerBase = bar1 & KVGFX_WINDOW_MASK;
    extension->frameBufferBase = bar0 & KVGFX_WINDOW_MASK;
  }
  extension->interruptLine = header[0x3C];
  extension->interruptPin = header[0x3D];
  if (!extension->registerBase || !extension->frameBufferBase || !extension->interruptLine) {
    return STATUS_UNSUCCESSFUL;
  }
  return STATUS_SUCCESS;
}

// Answers whether BAR1 is the frame buffer: memory keeps a written word, the register window's
// first word (the chip's identification) does not.
BOOLEAN KvgfxProbeRegisterBar(ULONG bar1, ULONG busNumber) {
  PVOID mapped = nullptr;
  if (osMapPhysicalMemory(busNumber, bar1 & KVGFX_WINDOW_MASK, 4, &mapped) != 0 || !mapped) {
    osDbgPrintString("KVRM: *** Cannot map the test address into system memory space\n");
    return FALSE;
  }
  volatile ULONG *word = (volatile ULONG *)mapped;
  ULONG old = READ_REGISTER_ULONG(word);
  WRITE_REGISTER_ULONG(word, 0xAA55);
  ULONG back = READ_REGISTER_ULONG(word);
  WRITE_REGISTER_ULONG(word, old);
  osUnmapMemory(mapped, 4);
  return back == 0xAA55;
}
