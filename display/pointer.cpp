// The pointer. Until the hardware cursor lands the engine draws the pointer itself.
#include "ddi_table.h"

#define SPS_DECLINE 1

extern "C" ULONG APIENTRY DrvSetPointerShape(SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, LONG, LONG, LONG, LONG,
                                             RECTL *, FLONG) {
  return SPS_DECLINE;
}
extern "C" VOID APIENTRY DrvMovePointer(SURFOBJ *, LONG, LONG, RECTL *) {}

BOOL EnablePointer(DisplayPdev *) { return TRUE; }
void AssertModePointer(DisplayPdev *, BOOL) {}
