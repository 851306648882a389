// Variant B's vertical blank and scan line for DirectDraw, read through the VGA windows, and the
// DirectDraw callbacks that wait for the blank and read the scan line through the hooks.
#include "direct_draw.h"

#include "nt/ntddk.h"

// Reads the blanking state and the current line from VGA-style index and data registers, and
// answers two DirectDraw callbacks with them. The callbacks go through the hooks in the device
// record, not straight to the functions here. An index write must come directly before its data
// access, since the pair shares one selected index.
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
  // A zero is read once more, and the second answer stands even if it is zero again.
  if (line == 0) {
    line = scan_line(pdev);
  }
  // The index is selected again so that the closing write reaches register 5.
  WRITE_REGISTER_UCHAR(seq + 0x3C4, 5);
  if (saved != 1) {
    WRITE_REGISTER_UCHAR(seq + 0x3C5, 0x99);
  }
  return line;
}

extern "C" DWORD APIENTRY DdWaitForVerticalBlank(PVOID p) {
  DD_WAITFORVERTICALBLANKDATA *data = (DD_WAITFORVERTICALBLANKDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  const DirectDrawHooks &hooks = pdev->ddHooks;
  switch (data->dwFlags) {
    case DDWAITVB_BLOCKBEGIN:
      // Waiting out a blank already under way makes the call return at the start of the next one,
      // not in the middle of this one.
      hooks.WaitVBlankEnd(pdev);
      hooks.WaitVBlankStart(pdev);
      break;
    case DDWAITVB_BLOCKEND:
      hooks.WaitVBlankStart(pdev);
      hooks.WaitVBlankEnd(pdev);
      break;
    case DDWAITVB_I_TESTVB:
      data->bIsInVB = hooks.InVBlank(pdev) ? 1 : 0;
      break;
    default:
      return DDHAL_DRIVER_NOTHANDLED;
  }
  data->ddRVal = DD_OK;
  return DDHAL_DRIVER_HANDLED;
}

extern "C" DWORD APIENTRY DdGetScanLine(PVOID p) {
  DD_GETSCANLINEDATA *data = (DD_GETSCANLINEDATA *)p;
  DisplayPdev *pdev = DdDevice(data->lpDD);
  // During the blank dwScanLine is left unwritten, so callers must check ddRVal first.
  if (pdev->ddHooks.InVBlank(pdev)) {
    data->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
  } else {
    data->dwScanLine = pdev->ddHooks.GetScanLine(pdev);
    data->ddRVal = DD_OK;
  }
  return DDHAL_DRIVER_HANDLED;
}
