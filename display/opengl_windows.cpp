// OpenGL windows: pixel formats, swaps and the registered window pages.
#include "ddi_table.h"

extern "C" BOOL APIENTRY DrvSetPixelFormat(SURFOBJ *, LONG, HWND) { return FALSE; }
extern "C" LONG APIENTRY DrvDescribePixelFormat(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR *) { return 0; }
extern "C" BOOL APIENTRY DrvSwapBuffers(SURFOBJ *, WNDOBJ *) { return FALSE; }

// Clients compare the stamp with the counter they hold to notice a mode change.
void StampWindowRecords(DisplayPdev *pdev) {
  if (!pdev || !pdev->clientAttach || pdev->windowPageCount == 0) {
    return;
  }
  for (uint32_t i = 0; i < DISPLAY_WINDOW_PAGES; i++) {
    if (pdev->windowPages[i]) {
      pdev->windowPages[i]->modeStamp = pdev->modeCounter;
    }
  }
}

// Until OpenGL windows are tracked no client is registered or attached: both escapes refuse.
ULONG EscapeWindowSetup(SURFOBJ *, DisplayPdev *, ULONG, PVOID, ULONG, PVOID) { return 0; }
ULONG EscapeClientAttach(SURFOBJ *, DisplayPdev *, ULONG, PVOID, ULONG, PVOID) { return 0; }
