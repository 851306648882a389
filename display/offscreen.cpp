// Offscreen video memory. Until device bitmaps live in video memory the heap only records the
// range it would manage; with no bitmaps there is nothing to move out or back.
#include "display.h"

BOOL EnableOffscreenHeap(DisplayPdev *pdev, uint32_t start, uint32_t end) {
  pdev->offscreen.base = start;
  pdev->offscreen.limit = end;
  pdev->offscreen.enabled = 1;
  return TRUE;
}

void DisableOffscreenHeap(DisplayPdev *pdev) { pdev->offscreen.enabled = 0; }

BOOL BuildDmaBufferHeap(DisplayPdev *) {
  g_display.dmaHeapBuilt = true;
  return TRUE;
}

BOOL MoveDeviceBitmapsOut(DisplayPdev *) { return TRUE; }
void MoveDeviceBitmapsBack(DisplayPdev *) {}
void AssertModeOffscreen(DisplayPdev *) {}
