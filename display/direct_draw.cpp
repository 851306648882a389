// DirectDraw: the HAL information the runtime asks for and the chip hooks its callbacks use. Until
// the surfaces land the driver enables no callbacks, so the runtime never hands it a surface.
#include <string.h>

#include "ddi_table.h"
#include "ddraw/ddrawint.h"
#include "fifo.h"

#define FOURCC_COUNT_WITH_IF09 8

static uint32_t fourcc_codes(const DisplayPdev *pdev, uint32_t codes[FOURCC_COUNT_WITH_IF09]) {
  uint32_t n = 0;
  codes[n++] = MAKEFOURCC('U', 'Y', 'V', 'Y');
  codes[n++] = MAKEFOURCC('Y', 'U', 'Y', '2');
  codes[n++] = MAKEFOURCC('Y', 'V', 'U', '9');
  codes[n++] = MAKEFOURCC('I', 'V', '3', '2');
  codes[n++] = MAKEFOURCC('I', 'V', '3', '1');
  if (pdev->ddIf09) {
    codes[n++] = MAKEFOURCC('I', 'F', '0', '9');
  }
  codes[n++] = MAKEFOURCC('Y', 'V', '1', '2');
  codes[n++] = MAKEFOURCC('4', '2', '0', 'i');
  return n;
}

static void fill_hal_info(const DisplayPdev *pdev, DD_HALINFO *hal) {
  hal->dwSize = sizeof(DD_HALINFO);
  VIDEOMEMORYINFO *vmi = &hal->vmiData;
  vmi->pvPrimary = pdev->frameBuffer;
  vmi->dwDisplayWidth = pdev->screenWidth;
  vmi->dwDisplayHeight = pdev->screenHeight;
  vmi->lDisplayPitch = (LONG)pdev->screenPitch;
  vmi->ddpfDisplay.dwSize = sizeof(DDPIXELFORMAT);
  vmi->ddpfDisplay.dwFlags = DDPF_RGB | (pdev->bitmapFormat == BMF_8BPP ? DDPF_PALETTEINDEXED8 : 0);
  vmi->ddpfDisplay.dwRGBBitCount = pdev->bitsPerPixel;
  vmi->ddpfDisplay.dwRBitMask = pdev->redMask;
  vmi->ddpfDisplay.dwGBitMask = pdev->greenMask;
  vmi->ddpfDisplay.dwBBitMask = pdev->blueMask;
  vmi->dwOffscreenAlign = 4;
  vmi->dwOverlayAlign = 8;
  DDCORECAPS *caps = &hal->ddCaps;
  caps->dwCaps = DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH | DDCAPS_OVERLAY | DDCAPS_OVERLAYCANTCLIP |
                 DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH | DDCAPS_READSCANLINE | DDCAPS_COLORKEY |
                 DDCAPS_BLTCOLORFILL;
  caps->dwCKeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_DESTOVERLAY;
  caps->dwFXCaps |= DDFXCAPS_OVERLAYSTRETCHX | DDFXCAPS_OVERLAYSTRETCHY | DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
  caps->dwVidMemTotal = (pdev->memoryLines - pdev->screenHeight) * pdev->screenPitch;
  caps->ddsCaps.dwCaps =
      DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_OVERLAY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_HWCODEC;
  caps->dwMaxVisibleOverlays = 1;
  caps->dwMinOverlayStretch = caps->dwMinLiveVideoStretch = caps->dwMinHwCodecStretch = 0;
  caps->dwMaxOverlayStretch = caps->dwMaxLiveVideoStretch = caps->dwMaxHwCodecStretch = 9999;
}

extern "C" BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO *pHalInfo, DWORD *pdwNumHeaps, VIDEOMEMORY *,
                                              DWORD *pdwNumFourCC, DWORD *pdwFourCC) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  uint32_t codes[FOURCC_COUNT_WITH_IF09] = {};
  uint32_t count = fourcc_codes(pdev, codes);
  *pdwNumHeaps = 0;
  *pdwNumFourCC = count;
  if (!(pdev->ddFlags & DD_FLAG_HOOKS_READY) || !pHalInfo) {
    return FALSE;
  }
  fill_hal_info(pdev, pHalInfo);
  if (pdwFourCC) {
    memcpy(pdwFourCC, codes, count * sizeof(codes[0]));
    memcpy(pdev->ddFourCC, codes, count * sizeof(codes[0]));
  }
  return TRUE;
}

extern "C" BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS *, DD_SURFACECALLBACKS *, DD_PALETTECALLBACKS *) {
  return FALSE;
}
extern "C" VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}

uint32_t DdHookFifoReady(DisplayPdev *pdev) {
  volatile uint8_t *subchannel1 = (volatile uint8_t *)pdev->fifo + 0x2000;
  return READ_REGISTER_USHORT((volatile USHORT *)(subchannel1 + 0x10)) >= 124;
}

// Variant C has no hooks of its own, so it offers no DirectDraw: its callbacks would find empty
// slots.
BOOL EnableDirectDrawHooks(DisplayPdev *pdev) {
  if (!(pdev->attributeFlags & DISPLAY_VARIANT_B)) {
    memset(&pdev->ddHooks, 0, sizeof(pdev->ddHooks));
    return TRUE;
  }
  pdev->ddHooks.isBusy = IsBusyB;
  pdev->ddHooks.inVBlank = InVBlankB;
  pdev->ddHooks.waitVBlankEnd = WaitVBlankEndB;
  pdev->ddHooks.waitVBlankStart = WaitVBlankStartB;
  pdev->ddHooks.getScanLine = GetScanLineB;
  pdev->ddHooks.fifoReady = DdHookFifoReady;
  pdev->ddFlags |= DD_FLAG_HOOKS_READY;
  return TRUE;
}

void DisableDirectDrawHooks(DisplayPdev *) {}
void AssertModeDirectDraw(DisplayPdev *, BOOL) {}
