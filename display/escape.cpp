// Escapes: the gamma ramp, and the OpenGL client's window registration, attach and kick-off.
#include "ddi_table.h"
#include "escapes.h"

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  DisplayPdev *pdev = pso ? (DisplayPdev *)pso->dhpdev : nullptr;
  switch (iEsc) {
    case ESCAPE_SET_GAMMA_RAMP: return EscapeSetGammaRamp(pdev, cjIn, pvIn);
    case ESCAPE_GET_GAMMA_RAMP: return EscapeGetGammaRamp(pdev, cjOut, pvOut);
    case WNDOBJ_SETUP: return EscapeWndObjSetup(pso, cjIn, pvIn, cjOut, pvOut);
    case ESCAPE_CLIENT_ATTACH: return EscapeClientAttach(pdev, cjIn, pvIn, cjOut, pvOut);
    case ESCAPE_KICKOFF: return EscapeKickoff(pdev, cjIn, pvIn, cjOut, pvOut);
    default: return 0;
  }
}
