// Escapes and the lookup table. Until the escapes land none is answered; the lookup table is
// only remembered.
#include <string.h>

#include "ddi_table.h"
#include "escapes.h"

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  DisplayPdev *pdev = pso ? (DisplayPdev *)pso->dhpdev : nullptr;
  switch (iEsc) {
    case WNDOBJ_SETUP: return EscapeWndObjSetup(pso, cjIn, pvIn, cjOut, pvOut);
    case ESCAPE_CLIENT_ATTACH: return EscapeClientAttach(pdev, cjIn, pvIn, cjOut, pvOut);
    case ESCAPE_KICKOFF: return EscapeKickoff(pdev, cjIn, pvIn, cjOut, pvOut);
    default: return 0;
  }
}

BOOL ApplyLut(DisplayPdev *pdev, const uint8_t lut[768]) {
  if (lut != pdev->lut) {
    memcpy(pdev->lut, lut, sizeof(pdev->lut));
  }
  return TRUE;
}
