// The hardware and the screen surface: mapping the chip's windows, setting the mode, the screen
// bitmap for the engine, the switches to and from full-screen mode and the engine's waits.
#include <string.h>

#include "ddi_table.h"

#define ACCESS_RANGES 16
#define FREED_RANGE_WORDS 15

static void wait_idle(DisplayPdev *pdev) {
  if (pdev->functions.waitIdle) {
    pdev->functions.waitIdle(pdev);
  }
}

BOOL FillFunctionTable(DisplayPdev *pdev) {
  bool b = (pdev->attributeFlags & DISPLAY_VARIANT_B) != 0;
  bool c = !b && (pdev->attributeFlags & DISPLAY_VARIANT_C) != 0;
  if (!b && !c) {
    // A mode of neither chip leaves nothing to draw with: every drawing entry would call an
    // empty slot, so the surface is refused instead.
    memset(&pdev->functions, 0, sizeof(pdev->functions));
    return FALSE;
  }
  DisplayFunctions *f = &pdev->functions;
  f->fillSolid = FillSolid;
  f->fillPattern = FillPattern;
  f->bltMonoToScreen = BltMonoToScreen;
  f->bltTranslatedToScreen = BltTranslatedToScreen;
  f->bltNativeToScreen = BltNativeToScreen;
  f->bltScreenToScreen = BltScreenToScreen;
  f->copyNativeToScreen = CopyNativeToScreen;
  f->textOutHw = TextOutHw;
  f->waitIdle = b ? WaitIdleB : WaitIdleC;
  f->regainFifo = b ? RegainFifoB : RegainFifoC;
  f->kickClientDma = b ? KickClientDma : nullptr;
  f->bltSourcePatternToScreen = BltSourcePatternToScreen;
  f->strokePathHw = StrokePathHw;
  f->lineToHw = LineToHw;
  return TRUE;
}

BOOL EnableHardware(DisplayPdev *pdev) {
  pdev->hsemHardware = EngCreateSemaphore();
  if (!pdev->hsemHardware) {
    return FALSE;
  }
  VIDEO_PUBLIC_ACCESS_RANGES ranges[ACCESS_RANGES] = {};
  if (!DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, ranges, sizeof(ranges),
                    nullptr)) {
    return FALSE;
  }
  for (int i = 0; i < ACCESS_RANGES; i++) {
    pdev->accessRanges[i] = ranges[i].VirtualAddress;
  }
  VIDEO_MEMORY request = {nullptr};
  VIDEO_MEMORY_INFORMATION memory = {};
  if (!DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, sizeof(request), &memory, sizeof(memory),
                    nullptr)) {
    return FALSE;
  }
  pdev->frameBuffer = (uint8_t *)memory.FrameBufferBase;
  pdev->frameBufferLength = memory.FrameBufferLength;
  if (!AssertModeHardware(pdev, TRUE)) {
    return FALSE;
  }
  pdev->engineStatus = (volatile uint32_t *)ranges[1].VirtualAddress;
  pdev->regWindow2 = ranges[2].VirtualAddress;
  pdev->crtcRegs = (volatile uint8_t *)ranges[5].VirtualAddress;
  pdev->seqRegs = (volatile uint8_t *)ranges[6].VirtualAddress;
  pdev->regWindow7 = ranges[7].VirtualAddress;
  pdev->regWindow10 = ranges[10].VirtualAddress;
  pdev->fifoRegs = ranges[11].VirtualAddress;
  if (pdev->attributeFlags & DISPLAY_VARIANT_B) {
    pdev->texWindow[0] = (uint32_t)(uintptr_t)ranges[9].VirtualAddress;
    pdev->texWindow[1] = ranges[9].InIoSpace;
    pdev->texWindow[2] = ranges[9].MappedInIoSpace;
    if (pdev->fifoRegs) {
      ClearDmaPusherLength(pdev);
    }
  } else {
    memset(pdev->texWindow, 0, sizeof(pdev->texWindow));
  }
  return FillFunctionTable(pdev);
}

VOID DisableHardware(DisplayPdev *pdev) {
  // Disabled while on the display: the resource manager still holds the graph's contexts, which
  // the next mode set would ask for again.
  FreeObjectGraph(pdev);
  if (pdev->fifo) {
    CloseDisplayChannel(pdev);
  }
  ReleaseFrameRegion(pdev);
  if (pdev->frameBuffer) {
    VIDEO_MEMORY memory = {pdev->frameBuffer};
    DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &memory, sizeof(memory), nullptr, 0, nullptr);
    pdev->frameBuffer = nullptr;
  }
  // The windows as the access ranges gave them, in the slots the miniport expects them back.
  void *words[FREED_RANGE_WORDS] = {nullptr,        pdev->accessRanges[1], pdev->accessRanges[2], nullptr,
                                    nullptr,        pdev->accessRanges[5], pdev->accessRanges[6], pdev->accessRanges[7],
                                    nullptr,        pdev->accessRanges[10], pdev->accessRanges[11]};
  bool mapped = false;
  for (void *word : words) {
    mapped = mapped || word;
  }
  if (mapped) {
    DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, words, sizeof(words), nullptr, 0, nullptr);
  }
  memset(pdev->accessRanges, 0, sizeof(pdev->accessRanges));
  pdev->engineStatus = nullptr;
  pdev->regWindow2 = pdev->regWindow7 = pdev->regWindow10 = pdev->fifoRegs = nullptr;
  pdev->crtcRegs = pdev->seqRegs = nullptr;
  if (pdev->hsemHardware) {
    EngDeleteSemaphore(pdev->hsemHardware);
    pdev->hsemHardware = nullptr;
  }
}

extern "C" HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  if (!EnableHardware(pdev)) {
    DrvDisableSurface(dhpdev);
    return nullptr;
  }
  wait_idle(pdev);
  uintptr_t videoMemory = (uintptr_t)pdev->frameBuffer;
  bool ok = OffscreenHeapInit(videoMemory, videoMemory + OffscreenMemoryEnd(pdev), &pdev->offscreen.heapRoot) &&
            EnableHeap(pdev);
  if (ok && pdev->dmaBuffer && !g_display.dmaHeapBuilt) {
    ok = BuildDmaBufferHeap(pdev);
  }
  ok = ok && EnablePointer(pdev) && EnablePalette(pdev) && EnableDirectDrawHooks(pdev);
  HSURF surface = nullptr;
  if (ok) {
    SIZEL size = {(LONG)pdev->screenWidth, (LONG)pdev->screenHeight};
    surface = (HSURF)EngCreateBitmap(size, (LONG)pdev->screenPitch, pdev->bitmapFormat, BMF_TOPDOWN,
                                     pdev->frameBuffer);
  }
  if (surface) {
    pdev->hsurfScreen = surface;
    pdev->surfaceEnabled = 1;
    ok = EngAssociateSurface(surface, pdev->hdev, pdev->hookFlags);
  }
  if (!ok || !surface) {
    DrvDisableSurface(dhpdev);
    return nullptr;
  }
  wait_idle(pdev);
  return surface;
}

extern "C" VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  pdev->surfaceEnabled = 0;
  DisableDirectDrawHooks(pdev);
  DisableHeap(pdev);
  DisableHardware(pdev);
  if (pdev->hsurfScreen) {
    EngDeleteSurface(pdev->hsurfScreen);
    pdev->hsurfScreen = nullptr;
  }
}

// With a client attached its push buffers may own the FIFO: take the hardware lock and the FIFO
// back first. Returns whether the lock was taken.
static bool take_hardware(DisplayPdev *pdev) {
  if (!pdev->clientAttach) {
    return false;
  }
  EngAcquireSemaphore(pdev->hsemHardware);
  if (pdev->functions.regainFifo) {
    pdev->functions.regainFifo(pdev);
  }
  pdev->fifoFree = 0;
  return true;
}

static void give_hardware(DisplayPdev *pdev, bool taken) {
  if (taken) {
    EngReleaseSemaphore(pdev->hsemHardware);
  }
}

static BOOL leave_display(DisplayPdev *pdev) {
  bool taken = take_hardware(pdev);
  pdev->modeCounter++;
  StampWindowRecords(pdev);
  AssertModeDirectDraw(pdev, FALSE);
  AssertModePointer(pdev, FALSE);
  if (AssertModeHeap(pdev, FALSE)) {
    if (AssertModeHardware(pdev, FALSE)) {
      give_hardware(pdev, taken);
      pdev->surfaceEnabled = 0;
      return TRUE;
    }
    AssertModeHeap(pdev, TRUE);
  }
  AssertModePointer(pdev, TRUE);
  give_hardware(pdev, taken);
  return FALSE;
}

static BOOL return_to_display(DisplayPdev *pdev) {
  if (!AssertModeHardware(pdev, TRUE)) {
    return FALSE;
  }
  AssertModeHeap(pdev, TRUE);
  if (pdev->ddFlags & 0x08) {
    AssertModeDirectDraw(pdev, TRUE);
  }
  if (pdev->bitsPerPixel != 8) {
    ApplyLut(pdev, pdev->lut);
  } else if (!(pdev->attributeFlags & DISPLAY_VARIANT_B)) {
    // The mode set left its grey ramp in the DAC. Variant B's graph loads the palette buffer as it
    // is built; variant C's has no palette object, so the palette goes back here.
    LoadPalette(pdev);
  }
  AssertModePointer(pdev, TRUE);
  pdev->surfaceEnabled = 1;
  return TRUE;
}

extern "C" BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  return bEnable ? return_to_display(pdev) : leave_display(pdev);
}

extern "C" VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL *) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  bool taken = take_hardware(pdev);
  wait_idle(pdev);
  give_hardware(pdev, taken);
}

extern "C" BOOL APIENTRY DrvFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG) {
  return TRUE;
}
