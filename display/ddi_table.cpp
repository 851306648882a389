// The 32 DDI entries handed to the engine by DrvEnableDriver.
#include "ddi_table.h"

// Through the generic procedure type, which every function pointer may be cast to and from.
#define ENTRY(name) {INDEX_##name, (PFN)(void (*)(void))name}

const DRVFN kDisplayDdiTable[DISPLAY_DDI_COUNT] = {
    ENTRY(DrvEnablePDEV),        ENTRY(DrvCompletePDEV),       ENTRY(DrvDisablePDEV),
    ENTRY(DrvEnableSurface),     ENTRY(DrvDisableSurface),     ENTRY(DrvAssertMode),
    ENTRY(DrvResetPDEV),         ENTRY(DrvCreateDeviceBitmap), ENTRY(DrvDeleteDeviceBitmap),
    ENTRY(DrvRealizeBrush),      ENTRY(DrvDitherColor),        ENTRY(DrvStrokePath),
    ENTRY(DrvFillPath),          ENTRY(DrvPaint),              ENTRY(DrvBitBlt),
    ENTRY(DrvCopyBits),          ENTRY(DrvStretchBlt),         ENTRY(DrvSetPalette),
    ENTRY(DrvTextOut),           ENTRY(DrvEscape),             ENTRY(DrvSetPointerShape),
    ENTRY(DrvMovePointer),       ENTRY(DrvLineTo),             ENTRY(DrvSynchronize),
    ENTRY(DrvGetModes),          ENTRY(DrvDestroyFont),        ENTRY(DrvSetPixelFormat),
    ENTRY(DrvDescribePixelFormat), ENTRY(DrvSwapBuffers),      ENTRY(DrvGetDirectDrawInfo),
    ENTRY(DrvEnableDirectDraw),  ENTRY(DrvDisableDirectDraw),
};
