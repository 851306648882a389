// The engine's calls into a display driver, in the engine's order.
#include "gdi/display_driver.h"
#include "gdi/driver_calls.h"
#include "gdi/gdi_system.h"
#include "miniport_ioctls.h"
#include "nt/nt_system.h"
#include "videoport/vp_system.h"
#include "win32/screen.h"

#include <string.h>

#include <set>

// Loads a display driver, gathers its entries into a table by DDI index and takes it through
// enabling, mode changes and teardown. The order is load, PDEV, surface, and on the way down
// surface, PDEV, image. The GdiDisplayDriver record carries the state from one call to the next,
// and g_drivers holds the records with a PDEV, so that a device handle leads back to its driver.
// After loading, the DDI entries are called under a GdiDeviceHold. The board functions at the end
// wrap these steps in the boot and shutdown of the whole emulated system.
typedef BOOL(APIENTRY *EnableDriverProc)(ULONG, ULONG, DRVENABLEDATA *);
typedef DHPDEV(APIENTRY *EnablePdevProc)(DEVMODEW *, LPWSTR, ULONG, HSURF *, ULONG, ULONG *, ULONG, DEVINFO *, HDEV,
                                         LPWSTR, HANDLE);
typedef VOID(APIENTRY *CompletePdevProc)(DHPDEV, HDEV);
typedef VOID(APIENTRY *PdevProc)(DHPDEV);
typedef HSURF(APIENTRY *EnableSurfaceProc)(DHPDEV);
typedef BOOL(APIENTRY *AssertModeProc)(DHPDEV, BOOL);
typedef BOOL(APIENTRY *ResetPdevProc)(DHPDEV, DHPDEV);
typedef VOID(APIENTRY *SynchronizeProc)(DHPDEV, RECTL *);
typedef ULONG(APIENTRY *GetModesProc)(HANDLE, ULONG, DEVMODEW *);


// The result is null where the driver gave no entry, so callers test it before the call. The index
// must not exceed INDEX_LAST, the table's last slot.
template <typename Proc> static Proc entry(GdiDisplayDriver *driver, ULONG index) {
  return (Proc)(void (*)(void))driver->entries[index];
}

ENGAPI bool GdiLoadDisplayDriver(const char *fileName, ULONG engineVersion, GdiDisplayDriver *driver) {
  memset(driver, 0, sizeof(*driver));
  WCHAR name[MAX_PATH] = {};
  // Widens byte by byte and stops at MAX_PATH - 1 characters; the zeroed array supplies the
  // terminator. The cast through unsigned char keeps bytes above 127 from being sign-extended.
  for (size_t i = 0; fileName[i] && i + 1 < MAX_PATH; i++) {
    name[i] = (WCHAR)(unsigned char)fileName[i];
  }
  driver->image = EngLoadImage(name);
  if (!driver->image) {
    return false;
  }
  char entryName[] = "DrvEnableDriver";
  EnableDriverProc enable = (EnableDriverProc)EngFindImageProcAddress(driver->image, entryName);
  if (!enable || !enable(engineVersion, sizeof(driver->data), &driver->data) || !driver->data.pdrvfn) {
    GdiUnloadDisplayDriver(driver);
    return false;
  }
  for (ULONG i = 0; i < driver->data.c; i++) {
    // An index past the table is dropped rather than written out of bounds. If the driver lists
    // one index twice, the later entry wins.
    if (driver->data.pdrvfn[i].iFunc <= INDEX_LAST) {
      driver->entries[driver->data.pdrvfn[i].iFunc] = driver->data.pdrvfn[i].pfn;
    }
  }
  return true;
}

ENGAPI void GdiUnloadDisplayDriver(GdiDisplayDriver *driver) {
  if (driver->image) {
    EngUnloadImage(driver->image);
  }
  // Clearing the record also drops the image handle and the entries, so a second unload does
  // nothing and no pointer into the unloaded image stays behind.
  memset(driver, 0, sizeof(*driver));
}

// The engine's device handle for the PDEV: any unique non-null value will do.
static HDEV engine_hdev(GdiDisplayDriver *driver) { return (HDEV)&driver->pdev; }

// The drivers with a PDEV, so that a surface's device handle leads back to its driver.
static std::set<GdiDisplayDriver *> g_drivers;

// The handle is the address of the record's pdev field, not its value. It therefore stays the same
// through a mode change, when the old and the new PDEV both belong to one record.
GdiDisplayDriver *GdiDriverOfHdev(HDEV hdev) {
  for (GdiDisplayDriver *driver : g_drivers) {
    if (hdev && engine_hdev(driver) == hdev) {
      return driver;
    }
  }
  return nullptr;
}

ENGAPI DHPDEV GdiEnablePdev(GdiDisplayDriver *driver, HANDLE device, const DEVMODEW *mode, ULONG gdiInfoSize,
                            ULONG devInfoSize) {
  GdiDeviceHold hold;
  EnablePdevProc enable = entry<EnablePdevProc>(driver, INDEX_DrvEnablePDEV);
  CompletePdevProc complete = entry<CompletePdevProc>(driver, INDEX_DrvCompletePDEV);
  if (!enable || !complete) {
    return nullptr;
  }
  // The entry takes a writable DEVMODEW, so the driver gets a copy and the caller's const mode
  // stays untouched.
  DEVMODEW copy = *mode;
  // Entered before the driver is called, so that an engine service it calls back with this device
  // handle already finds the record. A refusal takes it out again below.
  g_drivers.insert(driver);
  WCHAR deviceName[] = {'D', 'I', 'S', 'P', 'L', 'A', 'Y', '1', 0};
  memset(&driver->gdiInfo, 0, sizeof(driver->gdiInfo));
  memset(&driver->devInfo, 0, sizeof(driver->devInfo));
  DHPDEV pdev = enable(&copy, nullptr, 0, nullptr, gdiInfoSize ? gdiInfoSize : sizeof(GDIINFO),
                       (ULONG *)&driver->gdiInfo, devInfoSize ? devInfoSize : sizeof(DEVINFO), &driver->devInfo,
                       engine_hdev(driver), deviceName, device);
  if (pdev) {
    driver->pdev = pdev;
    complete(pdev, engine_hdev(driver));
    driver->device = device;
  } else {
    g_drivers.erase(driver);
  }
  return pdev;
}

ENGAPI HSURF GdiEnableSurface(GdiDisplayDriver *driver) {
  GdiDeviceHold hold;
  EnableSurfaceProc enable = entry<EnableSurfaceProc>(driver, INDEX_DrvEnableSurface);
  driver->surface = enable && driver->pdev ? enable(driver->pdev) : nullptr;
  // The surface is the device's: the engine hands the driver its PDEV with it.
  if (SURFOBJ *so = driver->surface ? EngLockSurface(driver->surface) : nullptr) {
    so->dhpdev = driver->pdev;
    EngUnlockSurface(so);
    // Applications asking gdi32 for the screen's depth get the mode's.
    KvGdiSetScreenFormat((int)(driver->gdiInfo.cBitsPixel * driver->gdiInfo.cPlanes), FALSE);
  }
  return driver->surface;
}

// The board whose driver answers gdi32's escapes and pixel-format questions.
static GdiBoard *g_routedBoard;

ENGAPI void GdiDisableSurface(GdiDisplayDriver *driver) {
  GdiDeviceHold hold;
  PdevProc disable = entry<PdevProc>(driver, INDEX_DrvDisableSurface);
  // The driver's entry is called only for a surface that was enabled. As the field is cleared at
  // the end, a repeated call leaves the driver alone.
  if (driver->surface && disable) {
    disable(driver->pdev);
  }
  if (driver->surface) {
    KvGdiSetScreenFormat(16, FALSE);   // the emulated screen's own depth again
  }
  driver->surface = nullptr;
}

// Who hears that the display mode is left (the DirectDraw runtime).
static GdiModeLeftHandler g_modeLeft;

ENGAPI void GdiSetModeLeftHandler(GdiModeLeftHandler handler) { g_modeLeft = handler; }

// Without a PDEV there is no mode to leave, so the handler hears nothing, for example when a board
// that never got its driver up is shut down.
static void mode_left(GdiDisplayDriver *driver, BOOL pdevGoing) {
  if (g_modeLeft && driver->pdev) {
    g_modeLeft(driver, pdevGoing);
  }
}

// The driver's PDEV goes without the engine's other steps (no windows deleted, no surface).
static void disable_pdev_only(GdiDisplayDriver *driver, DHPDEV pdev) {
  PdevProc disable = entry<PdevProc>(driver, INDEX_DrvDisablePDEV);
  if (disable) {
    disable(pdev);
  }
}

ENGAPI void GdiDisablePdev(GdiDisplayDriver *driver) {
  GdiDeviceHold hold;
  // The handler runs first, while PDEV and surface still exist. Windows and driver objects go
  // next, since they belong to the PDEV, then the surface, and the PDEV last.
  mode_left(driver, TRUE);
  if (driver->pdev) {
    GdiDeleteWindowsOf(driver->pdev);
    GdiFreeDriverObjectsOf(engine_hdev(driver));
  }
  GdiDisableSurface(driver);
  if (driver->pdev) {
    disable_pdev_only(driver, driver->pdev);
  }
  driver->pdev = nullptr;
  // Left in the set until the driver's disable entries have returned, so its device handle can
  // still be looked up while they run.
  g_drivers.erase(driver);
}

ENGAPI BOOL GdiAssertMode(GdiDisplayDriver *driver, BOOL enable) {
  GdiDeviceHold hold;
  if (!enable) {
    mode_left(driver, FALSE);
  }
  AssertModeProc assert_mode = entry<AssertModeProc>(driver, INDEX_DrvAssertMode);
  return assert_mode ? assert_mode(driver->pdev, enable) : FALSE;
}

ENGAPI BOOL GdiChangeMode(GdiDisplayDriver *driver, const DEVMODEW *mode) {
  GdiDeviceHold hold;
  DHPDEV old = driver->pdev;
  HSURF oldSurface = driver->surface;
  if (!old || !oldSurface) {
    return FALSE;
  }
  // GdiEnablePdev zeroes both records and lets the driver fill them for the new mode, so the old
  // contents are saved here for keep_old.
  GDIINFO gdiInfo = driver->gdiInfo;
  DEVINFO devInfo = driver->devInfo;
  // Until the new screen is up the old PDEV and surface stay whole, so that a refusal anywhere
  // leaves the old mode as it was: its surface, its windows, its PDEV.
  auto keep_old = [&]() {
    driver->pdev = old;
    driver->surface = oldSurface;
    driver->gdiInfo = gdiInfo;
    driver->devInfo = devInfo;
    // A refused GdiEnablePdev has erased the record from the set, although the old PDEV lives on;
    // without this its device handle would no longer be found.
    g_drivers.insert(driver);
  };
  if (!GdiEnablePdev(driver, driver->device, mode, 0, 0)) {
    keep_old();
    return FALSE;
  }
  DHPDEV fresh = driver->pdev;
  // The old PDEV is put back for the moment, so the handler sees the record with the PDEV that is
  // being left and not the new one.
  driver->pdev = old;
  mode_left(driver, TRUE);
  AssertModeProc assert_mode = entry<AssertModeProc>(driver, INDEX_DrvAssertMode);
  if (!assert_mode || !assert_mode(old, FALSE)) {
    disable_pdev_only(driver, fresh);
    keep_old();
    return FALSE;
  }
  driver->pdev = fresh;
  driver->surface = nullptr;
  if (!GdiEnableSurface(driver)) {
    // The driver took its own surface down; its PDEV goes, and the old mode comes back.
    disable_pdev_only(driver, fresh);
    keep_old();
    assert_mode(old, TRUE);
    return FALSE;
  }
  // Called while both PDEVs exist, so the driver can carry state from the old to the new. Its
  // answer does not stop the change.
  GdiResetPdev(driver, old, fresh);
  // The windows the driver tracks pass to the new screen before the old one goes.
  SURFOBJ *oldScreen = EngLockSurface(oldSurface);
  SURFOBJ *screen = EngLockSurface(driver->surface);
  GdiMoveWindows(oldScreen, screen);
  EngUnlockSurface(screen);
  EngUnlockSurface(oldScreen);
  // GdiDisableSurface would not do here: the record already describes the new screen, so it would
  // pass the new PDEV, clear the new surface and set the screen format back to 16.
  PdevProc disable_surface = entry<PdevProc>(driver, INDEX_DrvDisableSurface);
  if (disable_surface) {
    disable_surface(old);
  }
  disable_pdev_only(driver, old);
  return TRUE;
}

ENGAPI void GdiSynchronize(GdiDisplayDriver *driver) {
  GdiDeviceHold hold;
  SynchronizeProc synchronize = entry<SynchronizeProc>(driver, INDEX_DrvSynchronize);
  RECTL all = {0, 0, 0, 0};
  if (synchronize) {
    synchronize(driver->pdev, &all);
  }
}

ENGAPI ULONG GdiGetModes(GdiDisplayDriver *driver, HANDLE device, ULONG size, DEVMODEW *modes) {
  GdiDeviceHold hold;
  GetModesProc get = entry<GetModesProc>(driver, INDEX_DrvGetModes);
  return get ? get(device, size, modes) : 0;
}

ENGAPI BOOL GdiResetPdev(GdiDisplayDriver *driver, DHPDEV oldPdev, DHPDEV newPdev) {
  GdiDeviceHold hold;
  ResetPdevProc reset = entry<ResetPdevProc>(driver, INDEX_DrvResetPDEV);
  return reset ? reset(oldPdev, newPdev) : FALSE;
}

ENGAPI DEVMODEW GdiDevmode(ULONG width, ULONG height, ULONG bitsPerPixel, ULONG frequency) {
  DEVMODEW mode;
  memset(&mode, 0, sizeof(mode));
  mode.dmSize = sizeof(mode);
  mode.dmSpecVersion = DM_SPECVERSION;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmPelsWidth = width;
  mode.dmPelsHeight = height;
  mode.dmBitsPerPel = bitsPerPixel;
  mode.dmDisplayFrequency = frequency;
  mode.dmLogPixels = 96;
  return mode;
}

ENGAPI GdiBoardStage GdiBoardBootSystem(const KvxConfig *config, GdiBoard *board) {
  // Zeroed first, so that after a boot that stops early the null fields tell GdiBoardShutdown what
  // never came up.
  memset(board, 0, sizeof(*board));
  KvxReset(config);
  NtLoadDriver("kvrmcore.sys", "kvarch", &board->core);
  NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &board->shim);
  // Only the miniport's load and the opening of its display device decide the stage; the results
  // of the two loads before it are not looked at.
  if (!NT_SUCCESS(NtLoadDriver("Vantixm.sys", "Vantixm", &board->miniport)) ||
      !NT_SUCCESS(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &board->display))) {
    return GdiBoardNoMiniport;
  }
  board->device = GdiDeviceHandle(board->display);
  return GdiBoardReady;
}

// A failed stage returns at once and leaves the earlier ones up, so the caller still has to call
// GdiBoardShutdown.
ENGAPI GdiBoardStage GdiBoardBoot(const KvxConfig *config, const DEVMODEW *mode, GdiBoard *board) {
  GdiBoardStage stage = GdiBoardBootSystem(config, board);
  if (stage != GdiBoardReady) {
    return stage;
  }
  if (!GdiLoadDisplayDriver("Vantix.dll", DDI_DRIVER_VERSION_NT4, &board->driver)) {
    return GdiBoardNoDriver;
  }
  if (!GdiEnablePdev(&board->driver, board->device, mode, 0, 0)) {
    return GdiBoardNoPdev;
  }
  if (!GdiEnableSurface(&board->driver)) {
    return GdiBoardNoSurface;
  }
  g_routedBoard = board;
  GdiConnectEscapes(&board->driver);
  return GdiBoardReady;
}

ENGAPI void GdiBoardShutdown(GdiBoard *board) {
  // Only the board that holds the routing disconnects it; shutting down another one leaves the
  // escapes connected. This comes before the driver's teardown, so no escape is routed to an
  // unloaded image.
  if (g_routedBoard == board) {
    g_routedBoard = nullptr;
    GdiConnectEscapes(nullptr);
  }
  GdiDisablePdev(&board->driver);
  GdiUnloadDisplayDriver(&board->driver);
  if (board->display) {
    // The resource-manager link a display driver opened lives until the system goes down.
    DWORD returned;
    // The request travels through the display device, so it has to be sent before the file is
    // closed.
    EngDeviceIoControl(board->device, IOCTL_KORA_RM_CLOSE, nullptr, 0, nullptr, 0, &returned);
    NtCloseFile(board->display);
  }
  // The reverse of the load order: the miniport goes first and the core last. Drivers that did not
  // load are null and skipped.
  PDRIVER_OBJECT drivers[3] = {board->miniport, board->shim, board->core};
  for (PDRIVER_OBJECT driver : drivers) {
    if (driver) {
      NtUnloadDriver(driver);
    }
  }
  VpReset();
  memset(board, 0, sizeof(*board));
}
