// Escapes. Only the gamma ramp's are answered so far.
#include "ddi_table.h"

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  DisplayPdev *pdev = pso ? (DisplayPdev *)pso->dhpdev : nullptr;
  switch (iEsc) {
  case ESCAPE_SET_GAMMA_RAMP: return EscapeSetGammaRamp(pdev, cjIn, pvIn);
  case ESCAPE_GET_GAMMA_RAMP: return EscapeGetGammaRamp(pdev, cjOut, pvOut);
  default: return 0;
  }
}
