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
ENGAPI void GdiSynchronize(GdiDisplayDriver *driver);
ENGAPI ULONG GdiGetModes(GdiDisplayDriver *driver, HANDLE device, ULONG size, DEVMODEW *modes);
ENGAPI BOOL GdiResetPdev(GdiDisplayDriver *driver, DHPDEV oldPdev, DHPDEV newPdev);
// A DEVMODE asking for this mode (all 0: the driver's first).
ENGAPI DEVMODEW GdiDevmode(ULONG width, ULONG height, ULONG bitsPerPixel, ULONG frequency);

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
// driver (GdiRouteEscapes).
ENGAPI GdiBoardStage GdiBoardBoot(const KvxConfig *config, const DEVMODEW *mode, GdiBoard *board);
// Takes down whatever the boot brought up, in reverse order.
ENGAPI void GdiBoardShutdown(GdiBoard *board);
