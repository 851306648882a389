// DirectDraw locks, unlocks, the frame buffer's mapping into a process, and colour keys.
#include "direct_draw.h"
#include "fifo.h"
#include "videoport/ntddvdeo.h"

// Settles when the processor may touch a surface. DdLock waits out or reports a flip away from it,
// then has the engine signal ddIdleNotifier once its queued drawing is done; success is returned
// as not handled, which leaves the runtime to form the address from the mapping DdMapMemory made.
// DdUnlock closes the cycle by rebuilding a planar overlay's shadow from its planes. DdSetColorKey
// only stores keys; an overlay key takes effect at the next DdUpdateOverlay that asks for it.
static DWORD handled(HRESULT *slot, HRESULT r) {
  *slot = r;
  return DDHAL_DRIVER_HANDLED;
}

extern "C" DWORD APIENTRY DdLock(DD_LOCKDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lpDDSurface;
  DD_SURFACE_GLOBAL *g = s->lpGbl;
  DWORD caps = s->ddsCaps.dwCaps;
  if (caps & DDSCAPS_SYSTEMMEMORY) {
    FLATPTR address = g->fpVidMem;
    if (data->bHasRect) {
      // At 16 bits per pixel and a pitch of 1280, a corner at left 4, top 10 lies 12800 + 8 bytes
      // in.
      address += (FLATPTR)((intptr_t)data->rArea.top * g->lPitch +
                           (intptr_t)(g->ddpfSurface.dwRGBBitCount / 8) * data->rArea.left);
    }
    data->lpSurfData = (PVOID)address;
    return handled(&data->ddRVal, DD_OK);
  }
  if (!pdev->fifo && (caps & DDSCAPS_VIDEOMEMORY)) {
    return handled(&data->ddRVal, DDERR_SURFACELOST);
  }
  while (IsFlipPending(pdev, (uint32_t)g->fpVidMem) != DD_OK) {
    if (!(data->dwFlags & DDLOCK_WAIT)) {
      return handled(&data->ddRVal, DDERR_WASSTILLDRAWING);
    }
  }
  if (!(caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY))) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  if ((caps & DDSCAPS_TEXTURE) || (data->dwFlags & DDLOCK_READONLY)) {
    return DDHAL_DRIVER_HANDLED;
  }
  if (pdev->clientAttach) {
    bool taken = TakeHardware(pdev);
    pdev->fifoFree = SubchannelFreeCount(pdev, 2);
    GiveHardware(pdev, taken);
    return DDHAL_DRIVER_NOTHANDLED;
  }
  pdev->fifoFree = SubchannelFreeCount(pdev, 2);
  // A short FIFO is answered at once even with DDLOCK_WAIT; the runtime's repeat comes back
  // through here.
  if (pdev->fifoFree < 124) {
    return handled(&data->ddRVal, DDERR_WASSTILLDRAWING);
  }
  // The chip notifies once everything before it is drawn; then the processor may touch memory.
  // An engine that never notifies leaves the surface's memory in doubt: the lock is refused as a
  // lost surface (waiting again would never end, and the runtime repeats a still-drawing answer
  // for as long as the caller waits).
  *NotifierStatus(&pdev->ddIdleNotifier) = 0x00FF;
  // The status is set before these methods go out, because setting it after them could wipe out
  // the chip's zero and leave the wait to time out.
  FifoMethod1(pdev, 2, 0x104, 0);
  FifoMethod1(pdev, 2, 0x3FC, 0);
  BOOL idle = WaitNotifier(pdev, &pdev->ddIdleNotifier);
  pdev->fifoFree = SubchannelFreeCount(pdev, 2);
  return idle ? DDHAL_DRIVER_NOTHANDLED : handled(&data->ddRVal, DDERR_SURFACELOST);
}

extern "C" DWORD APIENTRY DdUnlock(DD_UNLOCKDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lpDDSurface;
  if (!pdev->fifo && (s->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) {
    return handled(&data->ddRVal, DDERR_SURFACELOST);
  }
  if (s->ddsCaps.dwCaps & DDSCAPS_OVERLAY) {
    ConvertOverlayYuv(pdev, s);
  }
  return handled(&data->ddRVal, DD_OK);
}

extern "C" DWORD APIENTRY DdMapMemory(DD_MAPMEMORYDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  if (data->bMap) {
    uint64_t bytes = (uint64_t)pdev->screenPitch * pdev->memoryLines;
    // The size is rounded up to whole 64 KB units: 1600 bytes by 1200 lines is 1920000, mapped as
    // 1966080. The 64-bit arithmetic keeps the product from wrapping before it is rounded.
    VIDEO_SHARE_MEMORY share = {data->hProcess, 0, (ULONG)((bytes + 0xFFFF) & ~(uint64_t)0xFFFF), nullptr};
    VIDEO_SHARE_MEMORY_INFORMATION info = {};
    DWORD returned = 0;
    if (!DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, sizeof(share), &info, sizeof(info),
                      &returned)) {
      return handled(&data->ddRVal, DDERR_GENERIC);
    }
    data->fpProcess = (FLATPTR)info.VirtualAddress;
    return handled(&data->ddRVal, DD_OK);
  }
  VIDEO_SHARE_MEMORY unshare = {data->hProcess, 0, 0, (PVOID)data->fpProcess};
  DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &unshare, sizeof(unshare), nullptr, 0, nullptr);
  return handled(&data->ddRVal, DD_OK);
}

extern "C" DWORD APIENTRY DdSetColorKey(DD_SETCOLORKEYDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DD_SURFACE_LOCAL *s = data->lpDDSurface;
  // Bits outside the screen's colour mask are dropped: with a mask of 0xFFFF, 0xFF00F81F becomes
  // 0xF81F.
  DDCOLORKEY key = {data->ckNew.dwColorSpaceLowValue & pdev->allColorMask,
                    data->ckNew.dwColorSpaceHighValue & pdev->allColorMask};
  // The flags are compared whole, so a request combining both key types is refused as unsupported.
  if (data->dwFlags == DDCKEY_SRCBLT) {
    s->ddckCKSrcBlt = key;
  } else if (data->dwFlags == DDCKEY_DESTOVERLAY) {
    s->ddckCKDestOverlay = key;
  } else {
    return handled(&data->ddRVal, DDERR_UNSUPPORTED);
  }
  return handled(&data->ddRVal, DD_OK);
}
