// The VGA ports through the video port's accessors.
#include "vga.h"

// Each port access here adds the VGA port number to the adapter's mapped base, so callers pass
// plain numbers such as 0x3C4.
UCHAR VgaIn(MiniportDeviceExtension *ext, USHORT port) { return VideoPortReadPortUchar(ext->portBase + port); }

void VgaOut(MiniportDeviceExtension *ext, USHORT port, UCHAR value) {
  VideoPortWritePortUchar(ext->portBase + port, value);
}

// For example, 0x0F02 at 0x3C4 selects index 2 and writes 0x0F to it.
void VgaOutWord(MiniportDeviceExtension *ext, USHORT port, USHORT value) {
  VideoPortWritePortUshort((PUSHORT)(ext->portBase + port), value);
}

// Leaves the index register changed, so save_state records the old index first.
UCHAR VgaReadIndexed(MiniportDeviceExtension *ext, USHORT port, UCHAR index) {
  VgaOut(ext, port, index);
  return VgaIn(ext, (USHORT)(port + 1));
}

void VgaWriteIndexed(MiniportDeviceExtension *ext, USHORT port, UCHAR index, UCHAR value) {
  VgaOut(ext, port, index);
  VgaOut(ext, (USHORT)(port + 1), value);
}

// Misc 0x67 gives 0x3D4, 0x66 gives 0x3B4.
USHORT VgaCrtcPort(UCHAR misc) { return (misc & 1) ? VGA_CRTC_COLOUR : VGA_CRTC_MONO; }

USHORT VgaStatusPort(UCHAR misc) { return (misc & 1) ? VGA_STATUS_COLOUR : VGA_STATUS_MONO; }
