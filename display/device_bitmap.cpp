// Device bitmaps: the engine's bitmaps that the driver keeps in video memory, where the chip can
// draw into them and copy from them, until memory runs short and they move to DIBs.
#include "ddi_table.h"

extern "C" HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  LONG w = sizl.cx, h = sizl.cy;
  if (!pdev->surfaceEnabled || iFormat != pdev->bitmapFormat || pdev->clientAttach || (pdev->ddFlags & 0x08)) {
    return nullptr;
  }
  // Tiny bitmaps are cheaper for the engine; one nearly the screen's size would crowd out the
  // rest unless evicting it can go through the DMA buffer.
  if (w <= 8 && h <= 8) {
    return nullptr;
  }
  if (!(w < (LONG)pdev->screenWidth - 32 || h < (LONG)pdev->screenHeight - 32 || pdev->dmaBuffer)) {
    return nullptr;
  }
  if (w > (LONG)pdev->screenWidth || h > (LONG)pdev->screenHeight || w <= 0 || h <= 0) {
    return nullptr;
  }
  OffscreenNode *node = AllocOffscreenBitmap(pdev, (uint32_t)w, (uint32_t)h, FALSE);
  if (!node) {
    return nullptr;
  }
  DeviceSurface *dsurf = (DeviceSurface *)EngAllocMem(0, sizeof(DeviceSurface), DISPLAY_POOL_TAG);
  HBITMAP hbm = dsurf ? EngCreateDeviceBitmap((DHSURF)dsurf, sizl, iFormat) : nullptr;
  FLONG hooks = (pdev->hookFlags & ~(FLONG)HOOK_SYNCHRONIZE) | HOOK_SYNCHRONIZEACCESS;
  if (!hbm || !EngAssociateSurface((HSURF)hbm, pdev->hdev, hooks)) {
    if (hbm) {
      EngDeleteSurface((HSURF)hbm);
    }
    EngFreeMem(dsurf);
    FreeOffscreenBitmap(pdev, node);
    return nullptr;
  }
  dsurf->kind = DFB_IN_VIDEO_MEMORY;
  dsurf->width = (uint32_t)w;
  dsurf->height = (uint32_t)h;
  dsurf->pdev = pdev;
  dsurf->data = node;
  node->owner = dsurf;
  return hbm;
}

extern "C" VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF dhsurf) {
  DeviceSurface *dsurf = (DeviceSurface *)dhsurf;
  DisplayPdev *pdev = dsurf->pdev;
  if (dsurf->kind == DFB_IN_VIDEO_MEMORY) {
    FreeOffscreenBitmap(pdev, (OffscreenNode *)dsurf->data);
  } else {
    SURFOBJ *dib = (SURFOBJ *)dsurf->data;
    if (InDmaBuffer(pdev, dib->pvScan0)) {
      DmaBufferFree((uintptr_t)dib->pvScan0);
    }
    DeleteLockedSurface(dib, dib->hsurf);
  }
  EngFreeMem(dsurf);
}
