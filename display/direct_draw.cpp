// DirectDraw: the HAL information, the enable and disable entries, the per-variant hooks and the
// hand-over of the offscreen memory between GDI's device bitmaps and DirectDraw.
#include "ddi_table.h"
#include "direct_draw.h"

// Describes the device to DirectDraw and moves ownership of offscreen memory in and out.
// EnableDirectDrawHooks has to set DD_HOOKS_READY before DrvGetDirectDrawInfo succeeds;
// DrvEnableDirectDraw then fills the callback tables and takes the memory. Both taking and
// returning it run through SetDirectDrawHeap. DD_OWNS_HEAP remembers the owner across mode
// changes, while ddHeap tells whether a heap exists at the moment.
static const uint32_t kFourCCWithIf09[8] = {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YVU9, FOURCC_IV32,
                                            FOURCC_IV31, FOURCC_IF09, FOURCC_YV12, FOURCC_420i};
static const uint32_t kFourCCWithoutIf09[7] = {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YVU9, FOURCC_IV32,
                                               FOURCC_IV31, FOURCC_YV12, FOURCC_420i};

// Must match the length of the table that ddIf09 selects, since DrvGetDirectDrawInfo uses it as
// the loop bound over that table and ddFourCC.
uint32_t DdFourCCCount(const DisplayPdev *pdev) { return pdev->ddIf09 ? 8 : 7; }

static void fill_hal_info(DisplayPdev *pdev, DD_HALINFO *hal) {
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
  DDNTCORECAPS *caps = &hal->ddCaps;
  caps->dwCaps = 0x04427B40;
  caps->dwCKeyCaps = 0x210;
  caps->dwFXCaps |= 0x02814000;
  // Counts the lines beyond the visible screen. The operands are unsigned, so without the test a
  // smaller memoryLines would wrap to a huge size. With 4096 lines, a height of 768 and a pitch of
  // 1024 this gives 3328 * 1024 = 3407872 bytes.
  caps->dwVidMemTotal = pdev->memoryLines > pdev->screenHeight
                            ? (pdev->memoryLines - pdev->screenHeight) * pdev->screenPitch
                            : 0;
  caps->ddsCaps.dwCaps = 0x001002D0;
  caps->dwMaxVisibleOverlays = 1;
  caps->dwMinOverlayStretch = caps->dwMinLiveVideoStretch = caps->dwMinHwCodecStretch = 0;
  // DirectDraw expresses stretch factors times 1000, so this is just under tenfold.
  caps->dwMaxOverlayStretch = caps->dwMaxLiveVideoStretch = caps->dwMaxHwCodecStretch = 9999;
}

extern "C" BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO *pHalInfo, DWORD *pdwNumHeaps, VIDEOMEMORY *,
                                              DWORD *pdwNumFourCCCodes, DWORD *pdwFourCC) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  uint32_t count = DdFourCCCount(pdev);
  *pdwNumHeaps = 0;
  *pdwNumFourCCCodes = count;
  if (!(pdev->ddFlags & DD_HOOKS_READY)) {
    return FALSE;
  }
  fill_hal_info(pdev, pHalInfo);
  // The engine asks first with a null array to learn the count, then again with an array to fill.
  if (pdwFourCC) {
    const uint32_t *codes = pdev->ddIf09 ? kFourCCWithIf09 : kFourCCWithoutIf09;
    for (uint32_t i = 0; i < count; i++) {
      pdwFourCC[i] = codes[i];
      pdev->ddFourCC[i] = codes[i];
    }
  }
  return TRUE;
}

extern "C" BOOL APIENTRY DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS *cb, DD_SURFACECALLBACKS *scb,
                                             DD_PALETTECALLBACKS *) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  cb->CreateSurface = (PDD_CALLBACK)DdCreateSurface;
  cb->CanCreateSurface = (PDD_CALLBACK)DdCanCreateSurface;
  cb->MapMemory = (PDD_CALLBACK)DdMapMemory;
  cb->WaitForVerticalBlank = (PDD_CALLBACK)DdWaitForVerticalBlank;
  cb->GetScanLine = (PDD_CALLBACK)DdGetScanLine;
  // The flags tell the engine which entries are valid, so a new callback needs both its pointer
  // and its bit.
  cb->dwFlags = DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_CANCREATESURFACE |
                DDHAL_CB32_GETSCANLINE | DDHAL_CB32_MAPMEMORY;
  scb->DestroySurface = (PDD_CALLBACK)DdDestroySurface;
  scb->Lock = (PDD_CALLBACK)DdLock;
  scb->Unlock = (PDD_CALLBACK)DdUnlock;
  scb->SetColorKey = (PDD_CALLBACK)DdSetColorKey;
  scb->Flip = (PDD_CALLBACK)DdFlip;
  scb->GetFlipStatus = (PDD_CALLBACK)DdGetFlipStatus;
  scb->GetBltStatus = (PDD_CALLBACK)DdGetBltStatus;
  scb->UpdateOverlay = (PDD_CALLBACK)DdUpdateOverlay;
  scb->SetOverlayPosition = (PDD_CALLBACK)DdSetOverlayPosition;
  scb->Blt = (PDD_CALLBACK)DdBlt;
  scb->dwFlags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK | DDHAL_SURFCB32_UNLOCK |
                 DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_GETBLTSTATUS |
                 DDHAL_SURFCB32_GETFLIPSTATUS | DDHAL_SURFCB32_UPDATEOVERLAY | DDHAL_SURFCB32_SETOVERLAYPOSITION;
  SetDirectDrawHeap(pdev, 1);
  // From here on DrvCreateDeviceBitmap refuses new bitmaps and AssertModeDirectDraw acts on mode
  // changes.
  pdev->ddFlags |= DD_OWNS_HEAP;
  return TRUE;
}

extern "C" VOID APIENTRY DrvDisableDirectDraw(DHPDEV dhpdev) { DisableDirectDrawHooks((DisplayPdev *)dhpdev); }

// Leaves DD_HOOKS_READY set, so DirectDraw can be queried and enabled again later.
void DisableDirectDrawHooks(DisplayPdev *pdev) {
  SetDirectDrawHeap(pdev, 0);
  pdev->ddFlags &= ~(uint32_t)DD_OWNS_HEAP;
}

// Only a device whose DirectDraw owns the offscreen memory hands it over at mode changes; the
// mode change itself already moved the counter for everyone else.
void AssertModeDirectDraw(DisplayPdev *pdev, BOOL enable) {
  // The flag outlives the heap across a mode disable, which is what lets the later enable build
  // the heap again.
  if (pdev->ddFlags & DD_OWNS_HEAP) {
    SetDirectDrawHeap(pdev, enable);
  }
}

// Giving while ddHeap is set, or taking back while it is null, leaves the heap alone but still
// advances modeCounter and stamps the window records.
void SetDirectDrawHeap(DisplayPdev *pdev, BOOL give) {
  bool taken = TakeHardware(pdev);
  pdev->modeCounter++;
  StampWindowRecords(pdev);
  if (give && !pdev->ddHeap) {
    // The new heap starts at offset 0 and spans the memory device bitmaps live in, so they have to
    // move out first.
    MoveAllDfbsToDib(pdev);
    if (OffscreenHeapInit(0, OffscreenMemoryEnd(pdev), &pdev->ddHeapRoot)) {
      pdev->ddHeap = &pdev->ddHeapRoot;
      // The first allocation from an empty first-fit heap lands at its start, which reserves the
      // visible screen. A pitch of 1024 and 768 lines take 786432 bytes, or 49152 granules.
      OffscreenAlloc(pdev->screenPitch * pdev->screenHeight, pdev->ddHeap);
    }
  } else if (!give && pdev->ddHeap) {
    OffscreenHeapDestroy(pdev->ddHeap);
    pdev->ddHeap = nullptr;
  }
  GiveHardware(pdev, taken);
}

// ---- Hooks ----

static uint32_t is_busy_b(DisplayPdev *pdev) { return IsBusyB(pdev) ? 1 : 0; }
static uint32_t in_vblank_b(DisplayPdev *pdev) { return InVBlankB(pdev) ? 1 : 0; }
// The hook type returns uint32_t, so the void waits are wrapped and answer a fixed 0.
static uint32_t wait_vblank_end_b(DisplayPdev *pdev) {
  WaitVBlankEndB(pdev);
  return 0;
}
static uint32_t wait_vblank_start_b(DisplayPdev *pdev) {
  WaitVBlankStartB(pdev);
  return 0;
}

// Variant C has no vertical-blank or scan-line procedures of its own, so it offers no DirectDraw
// rather than leave the flip, status and blank callbacks calling empty slots.
BOOL EnableDirectDrawHooks(DisplayPdev *pdev) {
  // Other variants get TRUE as well; the lack of DirectDraw shows as DD_HOOKS_READY staying clear,
  // which makes DrvGetDirectDrawInfo answer FALSE.
  if (pdev->attributeFlags & 0x20) {
    pdev->ddHooks.IsBusy = is_busy_b;
    pdev->ddHooks.InVBlank = in_vblank_b;
    pdev->ddHooks.WaitVBlankEnd = wait_vblank_end_b;
    pdev->ddHooks.WaitVBlankStart = wait_vblank_start_b;
    pdev->ddHooks.GetScanLine = GetScanLineB;
    pdev->ddHooks.FifoReady = DdHookFifoReady;
    pdev->ddFlags |= DD_HOOKS_READY;
  }
  return TRUE;
}
