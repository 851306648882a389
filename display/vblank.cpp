// Variant B's vertical blank and scan line for DirectDraw, read through the VGA windows.
#include "display.h"

#include "nt/ntddk.h"

static uint8_t crtc(DisplayPdev *pdev, uint8_t index) {
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3D4, index);
  return READ_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3D5);
}

BOOL InVBlankB(DisplayPdev *pdev) { return (READ_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3DA) & 8) != 0; }
BOOL NotInVBlankB(DisplayPdev *pdev) { return !InVBlankB(pdev); }

void WaitVBlankEndB(DisplayPdev *pdev) {
  while (InVBlankB(pdev)) {
  }
}

void WaitVBlankStartB(DisplayPdev *pdev) {
  while (NotInVBlankB(pdev)) {
  }
}

static uint32_t scan_line(DisplayPdev *pdev) {
  uint32_t high = crtc(pdev, 0x35);
  uint32_t low = crtc(pdev, 0x34);
  return (high << 8 | low) & 0x7FF;
}

uint32_t GetScanLineB(DisplayPdev *pdev) {
  volatile UCHAR *seq = (volatile UCHAR *)pdev->seqRegs;
  WRITE_REGISTER_UCHAR(seq + 0x3C4, 5);
  uint8_t saved = READ_REGISTER_UCHAR(seq + 0x3C5);
  WRITE_REGISTER_UCHAR(seq + 0x3C5, 0x57);
  uint32_t line = scan_line(pdev);
  if (line == 0) {
    line = scan_line(pdev);
  }
  WRITE_REGISTER_UCHAR(seq + 0x3C4, 5);
  if (saved != 1) {
    WRITE_REGISTER_UCHAR(seq + 0x3C5, 0x99);
  }
  return line;
}
