// DirectDraw. Until the HAL lands the driver offers none: the engine is told so and the hooks
// have nothing to hand over.
#include "ddi_table.h"

extern "C" BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO *, DWORD *, VIDEOMEMORY *, DWORD *, DWORD *) {
  return FALSE;
}
extern "C" BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS *, DD_SURFACECALLBACKS *, DD_PALETTECALLBACKS *) {
  return FALSE;
}
extern "C" VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}

BOOL EnableDirectDrawHooks(DisplayPdev *) { return TRUE; }
void DisableDirectDrawHooks(DisplayPdev *) {}
void AssertModeDirectDraw(DisplayPdev *, BOOL) {}
