// Setting the chosen mode on the chip and giving it up again: by ModeRequest through the timing
// library when it is loaded, else by the miniport's mode index; then the resource manager's
// device "KVX", its channel and the chip's objects.
#include <string.h>

#include "display.h"

static bool set_mode(DisplayPdev *pdev) {
  HANDLE h = pdev->hDriver;
  TimingLibraryHandle *library = &g_display.timing;
  DWORD returned = 0;
  if (!library->image) {
    uint32_t index = pdev->modeIndex;
    if (!DisplayIoctl(h, IOCTL_VIDEO_SET_CURRENT_MODE, &index, sizeof(index), &pdev->ddOverlayAvailable, 1,
                      &returned)) {
      return false;
    }
  } else {
    ModeRequest request = {};
    request.width = pdev->screenWidth;
    request.height = pdev->screenHeight;
    request.depth = pdev->bitsPerPixel == 15 ? 16 : pdev->bitsPerPixel;
    request.pitch = pdev->memoryPitchPixels;
    request.lines = pdev->memoryLines;
    request.refresh = pdev->refreshRate;
    CallTimingLibrary(library, 5, 0, &request);
    if (!DisplayIoctl(h, IOCTL_VIDEO_SET_CURRENT_MODE, &request, sizeof(request), nullptr, 0, nullptr)) {
      return false;
    }
    CallTimingLibrary(library, 6, 0, &request);
    pdev->screenWidth = request.width;
    pdev->screenHeight = request.height;
    pdev->screenPitch = request.stride;
    pdev->memoryPitchPixels = request.pitch;
    pdev->memoryLines = request.lines;
    DisplayIoctl(h, IOCTL_VIDEO_SET_CURRENT_MODE, nullptr, 0, &pdev->ddOverlayAvailable, 1, &returned);
  }
  if (returned != 1) {
    pdev->ddOverlayAvailable = 1;
  }
  return true;
}

// A device-name or channel failure closes the miniport's link; the next mode set opens it again.
// The relayed requests carry no file object of the link's, so the core keeps what they made past
// the link's close: the region goes back first, and what the core refused to give back stays
// listed for the next link.
static BOOL drop_link(DisplayPdev *pdev) {
  ReleaseFrameRegion(pdev);
  RmRelayCloseClient(pdev->hDriver);
  g_display.link = nullptr;
  return FALSE;
}

static bool find_device(DisplayPdev *pdev, uint16_t *found) {
  for (uint16_t index = 0; index < 5; index++) {
    char name[128] = {};
    if (RmRelayGetDeviceName(pdev->hDriver, index, name) != 0) {
      return false;
    }
    if (memcmp(name, "KVX", 4) == 0) {
      *found = index;
      return true;
    }
  }
  return false;
}

void ReleaseFrameRegion(DisplayPdev *pdev) {
  if (pdev->frameRegionHeld) {
    ReleaseRegion(pdev, pdev->frameRegion);
    pdev->frameRegionHeld = false;
  }
}

void ReleaseRegion(DisplayPdev *pdev, uint32_t address) {
  if (RmRelayReleaseRegion(pdev->hDriver, address) != 0) {
    HeldAdd(&g_display.heldRegions, address, false);
  }
}

bool ReleaseHeldRegions(DisplayPdev *pdev) {
  return HeldSendAgain(&g_display.heldRegions, pdev->hDriver, RmRelayReleaseRegion);
}

void CloseDisplayChannel(DisplayPdev *pdev) {
  if (RmRelayCloseChannel(pdev->hDriver, pdev->deviceIndex, pdev->fifo) != 0) {
    g_display.heldFifo = pdev->fifo;
    g_display.heldFifoDevice = pdev->deviceIndex;
  }
  pdev->fifo = nullptr;
}

static BOOL enable(DisplayPdev *pdev) {
  if (!g_display.link) {
    g_display.link = RmRelayOpenClient(pdev->hDriver);
    if (!g_display.link) {
      return FALSE;
    }
  }
  if (g_display.heldContexts.lost || g_display.heldRegions.lost) {
    // The core holds a context or region this driver lost track of, which the next graph would run
    // into: the mode set fails here, before it asks for anything.
    DisplayDebugPrint("a refused free or release could not be kept; no mode is set\n");
    return FALSE;
  }
  if (g_display.heldContexts.asideSinceModeSet || g_display.heldRegions.asideSinceModeSet) {
    // The pool refused a refusal's entry: this mode set fails as low memory fails it, before it
    // asks for anything; the next sends the names kept aside again with the others.
    g_display.heldContexts.asideSinceModeSet = g_display.heldRegions.asideSinceModeSet = false;
    DisplayDebugPrint("a refused free or release could not be kept in the pool; this mode set fails\n");
    return FALSE;
  }
  if (!set_mode(pdev)) {
    return FALSE;
  }
  VIDEO_MODE_INFORMATION current = {};
  if (!DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &current, sizeof(current), nullptr) ||
      !DisplayIoctl(pdev->hDriver, IOCTL_KORA_TV_STATE, nullptr, 0, &pdev->tvState, sizeof(pdev->tvState), nullptr)) {
    return FALSE;
  }
  pdev->attributeFlags = current.DriverSpecificAttributeFlags;
  if (!g_display.timing.image) {
    pdev->memoryPitchPixels = current.VideoMemoryBitmapWidth;
    pdev->screenPitch = current.ScreenStride;
  }
  // The region's answered address is the core's own view of the frame buffer; the processor
  // keeps drawing through the mapping the miniport gave. The core counts every grant, so the one
  // of the previous mode goes back first, and so does every release it refused before.
  ReleaseFrameRegion(pdev);
  if (!ReleaseHeldRegions(pdev)) {
    return FALSE;
  }
  uint32_t address = (uint32_t)(uintptr_t)pdev->frameBuffer, size = pdev->regionSize;
  if (RmRelayGetRegion(pdev->hDriver, "frame buffer", &address, &size) != 0) {
    return FALSE;
  }
  pdev->frameRegion = address;
  pdev->frameRegionHeld = true;
  pdev->regionSize = (size + 1) & ~0xFFFu;
  if (!g_display.timing.image && pdev->screenPitch) {
    pdev->memoryLines = pdev->regionSize / pdev->screenPitch;
  }
  uint16_t index = 0;
  if (!find_device(pdev, &index)) {
    return drop_link(pdev);
  }
  pdev->deviceIndex = index;
  if (g_display.heldFifo) {
    if (RmRelayCloseChannel(pdev->hDriver, g_display.heldFifoDevice, g_display.heldFifo) != 0) {
      return FALSE;
    }
    g_display.heldFifo = nullptr;
  }
  if (RmRelayOpenChannel(pdev->hDriver, index, 0, &pdev->fifo) != 0) {
    pdev->fifo = nullptr;
    return drop_link(pdev);
  }
  bool built = true;
  if (pdev->attributeFlags & DISPLAY_VARIANT_B) {
    built = BuildObjectGraphB(pdev);
  } else if (pdev->attributeFlags & DISPLAY_VARIANT_C) {
    built = BuildObjectGraphC(pdev);
  }
  if (!built) {
    // The build took back what it made; the channel goes too, or the next mode set would open it
    // once more and the objects would outlive the next close.
    CloseDisplayChannel(pdev);
    return FALSE;
  }
  pdev->clipDirty = 1;
  pdev->sourceOffset = pdev->sourcePitch = pdev->destOffset = pdev->destPitch = 0;
  if (pdev->screenWidth == 960 && pdev->screenHeight == 720) {
    pdev->attributeFlags |= DISPLAY_MODE_960X720;
  } else {
    pdev->attributeFlags &= ~(uint32_t)DISPLAY_MODE_960X720;
  }
  return TRUE;
}

static BOOL disable(DisplayPdev *pdev) {
  if (pdev->attributeFlags & DISPLAY_VARIANT_B) {
    FreeObjectGraphB(pdev);
  } else if (pdev->attributeFlags & DISPLAY_VARIANT_C) {
    FreeObjectGraphC(pdev);
  }
  // A refused close does not keep the mode: the objects are gone already, and the channel is
  // closed again at the next mode set.
  if (pdev->fifo) {
    CloseDisplayChannel(pdev);
  }
  memset(pdev->cursorKeys, 0, sizeof(pdev->cursorKeys));
  return DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0, nullptr);
}

BOOL AssertModeHardware(DisplayPdev *pdev, BOOL enableMode) { return enableMode ? enable(pdev) : disable(pdev); }
