// The client runtime's own records: the process-wide link to the display driver's HAL, the
// DirectDraw objects, surfaces and clippers behind the COM interfaces, and what the fault
// injection has armed.
#pragma once

#include "ddraw/ddraw.h"
#include "ddraw/ddraw_host.h"

#define DD_MAX_LOCKS 8

// A display mode as the HAL information gives it.
typedef struct DdMode {
  DWORD width, height, bitsPerPixel;
} DdMode;

struct DdSurface;

typedef struct DdObject {
  IDirectDraw face;     // first: the object and its IDirectDraw share an address
  IDirectDraw2 face2;
  ULONG refs;           // both interfaces, and every surface and clipper made from it
  DWORD cooperation;    // SetCooperativeLevel's flags; 0 before it
  HWND window;
  struct DdSurface *primary;
} DdObject;

typedef struct DdSurface {
  IDirectDrawSurface face;   // first
  ULONG refs;
  DdObject *owner;
  DDSURFACEDESC asked;    // the request (a restore asks the same again)
  DDSURFACEDESC desc;     // what the surface was made as: flags, size, pitch, format, caps
  DdHostSurface *host;    // the HAL's surface; null for the runtime's own system memory or once gone
  void *memory;           // the runtime's own system memory
  DdMode mode;            // the display mode it was made in
  BOOL lost;
  DWORD locks;
  void *lockAddress[DD_MAX_LOCKS];
  struct DdSurface *next;   // in the runtime's list
} DdSurface;

typedef struct DdClipper {
  IDirectDrawClipper face;   // first
  ULONG refs;
  DdObject *owner;
  HWND window;
} DdClipper;

typedef struct DdFaults {
  DWORD busyLocks;          // Lock calls still to answer DDERR_SURFACEBUSY
  DWORD wrongModeRestores;  // Restore calls still to answer DDERR_WRONGMODE
  DWORD videoFailAt;        // the video-memory creation (counted from 1) to refuse; 0: none
  DWORD videoCreations;     // video-memory creations counted since videoFailAt was set
  DWORD videoBudget;        // bytes of live video-memory surfaces allowed; 0: no limit
} DdFaults;

typedef struct DdRuntime {
  GdiDisplayDriver *driver;   // the display device the host is enabled on
  DHPDEV pdev;
  DdHost host;
  BOOL enabled;
  DdMode mode;
  DdSurface *surfaces;
  DdFaults faults;
} DdRuntime;

extern DdRuntime g_ddRuntime;

// The host enabled on the connected display driver's current PDEV (again after a mode change).
// DD_OK, or DDERR_NODIRECTDRAWHW when there is no display driver offering DirectDraw.
HRESULT DdRuntimeReady(void);
void DdObjectAddRef(DdObject *object);
void DdObjectRelease(DdObject *object);

HRESULT DdCreateSurface(DdObject *object, LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE *out);
HRESULT DdCreateClipper(DdObject *object, DWORD flags, LPDIRECTDRAWCLIPPER *out);
// The surface description as GetSurfaceDesc and Lock answer it (lpSurface null).
void DdDescribeSurface(const DdSurface *surface, LPDDSURFACEDESC out);

// A method the system does not offer, of any arity.
template <typename This, typename... Args> HRESULT WINAPI DdUnsupported(This, Args...) { return DDERR_UNSUPPORTED; }
