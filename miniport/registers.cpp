// Register windows and VGA ports, reached only through the video port's accessors.
#include "miniport.h"

// Adding to the base as a UCHAR pointer makes the offset count bytes, even for the ULONG
// accessors, which cast afterwards. Neither row nor offset is checked here.
static volatile UCHAR *at(MiniportDeviceExtension *ext, int row, ULONG offset) {
  return (volatile UCHAR *)ext->windowBase[row] + offset;
}

ULONG ReadWindowUlong(MiniportDeviceExtension *ext, int row, ULONG offset) {
  return VideoPortReadRegisterUlong((volatile ULONG *)at(ext, row, offset));
}

void WriteWindowUlong(MiniportDeviceExtension *ext, int row, ULONG offset, ULONG value) {
  VideoPortWriteRegisterUlong((volatile ULONG *)at(ext, row, offset), value);
}

UCHAR ReadWindowUchar(MiniportDeviceExtension *ext, int row, ULONG offset) {
  return VideoPortReadRegisterUchar(at(ext, row, offset));
}

void WriteWindowUchar(MiniportDeviceExtension *ext, int row, ULONG offset, UCHAR value) {
  VideoPortWriteRegisterUchar(at(ext, row, offset), value);
}

// Selects CRTC register 0x1F through the index port, then reads and writes it through the data
// port. The index is left at 0x1F, so later CRTC access must select its own register.
static void write_crtc_1f(MiniportDeviceExtension *ext, UCHAR value) {
  VideoPortWritePortUchar(ext->portBase + 0x3D4, 0x1F);
  (void)VideoPortReadPortUchar(ext->portBase + 0x3D5);
  VideoPortWritePortUchar(ext->portBase + 0x3D5, value);
}

void KvzUnlockExtRegs(MiniportDeviceExtension *ext) { write_crtc_1f(ext, 0x57); }

void KvzLockExtRegs(MiniportDeviceExtension *ext) { write_crtc_1f(ext, 0x99); }
