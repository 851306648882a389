// The engine's side of a display driver: loads it by file name and calls its DDI entries in the
// order the engine does (enable driver, enable and complete the PDEV, enable the surface; at the
// end disable the surface and the PDEV), and a board fixture that boots the whole emulated system
// with the display driver at a mode, for tests and tools.
#pragma once

#include "gdi/winddi.h"
#include "kvx/kvx.h"

typedef struct GdiDisplayDriver {
  HANDLE image;
  DRVENABLEDATA data;
  PFN entries[INDEX_LAST + 1];   // by DDI index; null where the driver gave none
  HANDLE device;                 // the engine's handle of the miniport's device
  DHPDEV pdev;
  HSURF surface;
  GDIINFO gdiInfo;
  DEVINFO devInfo;
} GdiDisplayDriver;

// Loads the image and calls DrvEnableDriver with a full record. False when the image, its entry or
// the call fails (nothing stays loaded then).
ENGAPI bool GdiLoadDisplayDriver(const char *fileName, ULONG engineVersion, GdiDisplayDriver *driver);
ENGAPI void GdiUnloadDisplayDriver(GdiDisplayDriver *driver);
// DrvEnablePDEV with the given record sizes (the full records when 0), then DrvCompletePDEV.
ENGAPI DHPDEV GdiEnablePdev(GdiDisplayDriver *driver, HANDLE device, const DEVMODEW *mode, ULONG gdiInfoSize,
                            ULONG devInfoSize);
ENGAPI HSURF GdiEnableSurface(GdiDisplayDriver *driver);
ENGAPI void GdiDisableSurface(GdiDisplayDriver *driver);
ENGAPI void GdiDisablePdev(GdiDisplayDriver *driver);   // the surface first when enabled
ENGAPI BOOL GdiAssertMode(GdiDisplayDriver *driver, BOOL enable);
// A mode change as the engine makes it: the new PDEV enabled beside the old one, the old mode
// left (DrvAssertMode FALSE), the new surface enabled, DrvResetPDEV, the tracked windows passed to
// the new screen, then the old surface and PDEV disabled. False when the driver refuses the new
// PDEV, leaving the old mode, or the new surface: the new PDEV goes, the old mode is asserted again
// and keeps its surface and windows.
ENGAPI BOOL GdiChangeMode(GdiDisplayDriver *driver, const DEVMODEW *mode);
// Called before a mode is left: by GdiAssertMode(FALSE) (pdevGoing FALSE), and before the PDEV
// goes (GdiDisablePdev, GdiChangeMode) with pdevGoing TRUE. One handler (null: none).
typedef void (*GdiModeLeftHandler)(GdiDisplayDriver *driver, BOOL pdevGoing);
ENGAPI void GdiSetModeLeftHandler(GdiModeLeftHandler handler);
ENGAPI void GdiSynchronize(GdiDisplayDriver *driver);
ENGAPI ULONG GdiGetModes(GdiDisplayDriver *driver, HANDLE device, ULONG size, DEVMODEW *modes);
ENGAPI BOOL GdiResetPdev(GdiDisplayDriver *driver, DHPDEV oldPdev, DHPDEV newPdev);
// DrvEscape with the caller's buffers copied into fresh blocks of exactly these sizes (null:
// none); the output block is copied back whole.
ENGAPI ULONG GdiEscape(GdiDisplayDriver *driver, ULONG escape, ULONG inSize, const void *in, ULONG outSize,
                       void *out);
// Sends ExtEscape and DescribePixelFormat on every DC, and gdi32's copies into window DCs, to this
// driver (null: no display driver answers). Connecting also writes the registry's OpenGL driver entry that the display's
// installation leaves (the value "KORA128" = "Vnxoglnt.dll" of the key OpenGLDrivers under
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion), through which opengl32 finds the client driver.
ENGAPI void GdiConnectEscapes(GdiDisplayDriver *driver);
// The driver connected there: the display device the DirectDraw runtime and opengl32 find.
ENGAPI GdiDisplayDriver *GdiConnectedDriver(void);
// A DEVMODE asking for this mode (all 0: the driver's first).
ENGAPI DEVMODEW GdiDevmode(ULONG width, ULONG height, ULONG bitsPerPixel, ULONG frequency);

// Drawing calls as the engine makes them: to the driver entry the surface is hooked for (the
// target's; for block transfers also the source's), else to the engine's routine.
ENGAPI BOOL GdiBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
                      POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4);
ENGAPI BOOL GdiCopyBits(SURFOBJ *psoDst, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDst, POINTL *pptlSrc);
ENGAPI BOOL GdiPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix);
ENGAPI BOOL GdiStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                          POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
ENGAPI BOOL GdiLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *prclBounds,
                      MIX mix);
ENGAPI BOOL GdiTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                       BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);

// The emulated system: chip, resource-manager core, shim, miniport, its display device opened.
typedef struct GdiBoard {
  PDRIVER_OBJECT core, shim, miniport;
  PFILE_OBJECT display;
  HANDLE device;
  GdiDisplayDriver driver;
} GdiBoard;

typedef enum GdiBoardStage {
  GdiBoardReady = 0,
  GdiBoardNoMiniport,   // the miniport found no adapter, or its display device did not open
  GdiBoardNoDriver,     // the display driver did not load or enable
  GdiBoardNoPdev,       // DrvEnablePDEV refused the mode
  GdiBoardNoSurface,    // DrvEnableSurface failed
} GdiBoardStage;

// Boots the system on a chip of this configuration (null: the default); without a mode the
// display driver is not loaded.
ENGAPI GdiBoardStage GdiBoardBootSystem(const KvxConfig *config, GdiBoard *board);
// Boots the system and brings the display driver "Vantix" up at the mode (surface enabled). From
// then until the shutdown, gdi32's escapes and pixel-format descriptions on any DC go to the
// driver (GdiConnectEscapes).
ENGAPI GdiBoardStage GdiBoardBoot(const KvxConfig *config, const DEVMODEW *mode, GdiBoard *board);
// Takes down whatever the boot brought up, in reverse order.
ENGAPI void GdiBoardShutdown(GdiBoard *board);
