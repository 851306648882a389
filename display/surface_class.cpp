// Where a surface a drawing entry gets lies, and the steps every drawing entry shares: the
// hardware semaphore while an OpenGL client may own the FIFO, the destination and source surface
// objects, and device bitmaps described to the engine through the wrappers.
#include "display.h"

// The device's record when the surface is one of its own.
DisplayPdev *SurfaceOwner(const SURFOBJ *so) {
  DisplayPdev *pdev = so ? (DisplayPdev *)so->dhpdev : nullptr;
  return pdev && so->hdev && pdev->hdev == so->hdev ? pdev : nullptr;
}

DeviceSurface *DeviceSurfaceOf(const SURFOBJ *so) { return so ? (DeviceSurface *)so->dhsurf : nullptr; }

bool IsScreen(const DisplayPdev *pdev, const SURFOBJ *so) {
  return so && !so->dhsurf && so->pvScan0 == pdev->frameBuffer;
}

bool InVideoMemory(const DisplayPdev *pdev, const SURFOBJ *so) {
  DeviceSurface *d = DeviceSurfaceOf(so);
  return d ? d->kind == DFB_IN_VIDEO_MEMORY : IsScreen(pdev, so);
}

// Offset and pitch of a surface in video memory.
void SurfacePlace(const DisplayPdev *pdev, const SURFOBJ *so, uint32_t *offset, uint32_t *pitch) {
  DeviceSurface *d = DeviceSurfaceOf(so);
  if (d) {
    OffscreenNode *node = (OffscreenNode *)d->data;
    *offset = (uint32_t)(node->address - (uintptr_t)pdev->frameBuffer);
    *pitch = node->pitch;
  } else {
    *offset = 0;
    *pitch = pdev->screenPitch;
  }
}

void SetDestFor(DisplayPdev *pdev, const SURFOBJ *so) {
  uint32_t offset, pitch;
  SurfacePlace(pdev, so, &offset, &pitch);
  SetDestSurface(pdev, offset, pitch);
}

void SetSourceFor(DisplayPdev *pdev, const SURFOBJ *so) {
  uint32_t offset, pitch;
  SurfacePlace(pdev, so, &offset, &pitch);
  SetSourceSurface(pdev, offset, pitch);
}

// Describes a device bitmap to the engine in a wrapper surface; other surfaces pass unchanged.
SURFOBJ *DescribeForEngine(DisplayPdev *pdev, SURFOBJ *so, SURFOBJ *wrapper) {
  DeviceSurface *d = DeviceSurfaceOf(so);
  if (!d || !wrapper) {
    return so;
  }
  wrapper->hsurf = nullptr;
  if (d->kind == DFB_IN_VIDEO_MEMORY) {
    OffscreenNode *node = (OffscreenNode *)d->data;
    wrapper->sizlBitmap = {(LONG)node->width, (LONG)node->height};
    wrapper->cjBits = node->pitch * node->height;
    wrapper->pvBits = wrapper->pvScan0 = (void *)node->address;
    wrapper->lDelta = (LONG)node->pitch;
    wrapper->iBitmapFormat = pdev->bitmapFormat;
  } else {
    SURFOBJ *dib = (SURFOBJ *)d->data;
    wrapper->sizlBitmap = dib->sizlBitmap;
    wrapper->cjBits = (ULONG)(dib->lDelta * dib->sizlBitmap.cy);
    wrapper->pvBits = dib->pvBits;
    wrapper->pvScan0 = dib->pvScan0;
    wrapper->lDelta = dib->lDelta;
    wrapper->iBitmapFormat = dib->iBitmapFormat;
  }
  return wrapper;
}

// The hardware semaphore, held while an OpenGL client may own the FIFO.
bool TakeHardware(DisplayPdev *pdev) {
  if (!pdev->clientAttach) {
    return false;
  }
  EngAcquireSemaphore(pdev->hsemHardware);
  pdev->fifoFree = 0;
  pdev->functions.regainFifo(pdev);
  return true;
}

void GiveHardware(DisplayPdev *pdev, bool taken) {
  if (taken) {
    EngReleaseSemaphore(pdev->hsemHardware);
  }
}

