// Chip addresses reached through the register windows mapped at detection: the emulation and
// the mode set name registers by their place in the chip's register range, as the BIOS does.
#include "bios.h"

// Windows of the register range, searched in order; the frame-buffer rows and the windows
// derived inside them are not part of the register range.
static const int kRegisterRows[] = {0, 8, 7, 9, 10, 11, 12, 13, 14, 1, 20, 28, 29, 30, 32, 33, 35, 24, 25};

static bool locate(MiniportDeviceExtension *ext, ULONG chip, unsigned size, int *row, ULONG *offset) {
  for (int r : kRegisterRows) {
    const WindowRow &w = g_windowTable[r];
    if (ext->windowBase[r] && chip >= w.offset && chip - w.offset + size <= w.size) {
      *row = r;
      *offset = chip - w.offset;
      return true;
    }
  }
  VideoPortDebugPrint(0, (PCHAR) "Vantixm: chip address 0x%x is outside the mapped windows\n", (unsigned)chip);
  return false;
}

ULONG ChipRead32(MiniportDeviceExtension *ext, ULONG chip) {
  int row;
  ULONG offset;
  return locate(ext, chip & ~3u, 4, &row, &offset) ? ReadWindowUlong(ext, row, offset) : 0xFFFFFFFF;
}

void ChipWrite32(MiniportDeviceExtension *ext, ULONG chip, ULONG value) {
  int row;
  ULONG offset;
  if (locate(ext, chip & ~3u, 4, &row, &offset)) {
    WriteWindowUlong(ext, row, offset, value);
  }
}

UCHAR ChipRead8(MiniportDeviceExtension *ext, ULONG chip) {
  int row;
  ULONG offset;
  return locate(ext, chip, 1, &row, &offset) ? ReadWindowUchar(ext, row, offset) : 0xFF;
}

void ChipWrite8(MiniportDeviceExtension *ext, ULONG chip, UCHAR value) {
  int row;
  ULONG offset;
  if (locate(ext, chip, 1, &row, &offset)) {
    WriteWindowUchar(ext, row, offset, value);
  }
}

void ChipWriteIndexed(MiniportDeviceExtension *ext, ULONG chip, UCHAR index, UCHAR value) {
  int row;
  ULONG offset;
  if (locate(ext, chip, 2, &row, &offset)) {
    VideoPortWriteRegisterUshort((volatile USHORT *)((volatile UCHAR *)ext->windowBase[row] + offset), (USHORT)(value << 8 | index));
  }
}

UCHAR ChipReadIndexed(MiniportDeviceExtension *ext, ULONG chip, UCHAR index) {
  ChipWrite8(ext, chip, index);
  return ChipRead8(ext, chip + 1);
}
