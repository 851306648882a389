// Escapes and the lookup table. Until the escapes land none is answered; the lookup table is
// only remembered.
#include <string.h>

#include "ddi_table.h"

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }

BOOL ApplyLut(DisplayPdev *pdev, const uint8_t lut[768]) {
  if (lut != pdev->lut) {
    memcpy(pdev->lut, lut, sizeof(pdev->lut));
  }
  return TRUE;
}
