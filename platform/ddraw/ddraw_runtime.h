// The client runtime's own records: the process-wide link to the display driver's HAL, the
// DirectDraw objects, surfaces and clippers behind the COM interfaces, and what the fault
// injection has armed.
#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "ddraw/ddraw.h"
#include "ddraw/ddraw_host.h"
#include "gdi/gdi_system.h"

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
  DWORD process;        // the creator's: only its calls reach the object, and it goes at its end
  BOOL live;            // false once retired (DdRetire)
  struct DdObject *next;   // in the runtime's list
} DdObject;

typedef struct DdSurface {
  IDirectDrawSurface face;   // first
  ULONG refs;
  DdObject *owner;
  DWORD process;          // the owner's, kept here: the surface's record is read alone to refuse a call
  BOOL live;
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
  DWORD process;            // the owner's, as a surface keeps it
  BOOL live;
  HWND window;
  struct DdClipper *next;   // in the runtime's list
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
  DdObject *objects;
  DdClipper *clippers;
  // Records given up, waiting to be made again (DdRetire).
  DdObject *retiredObjects;
  DdSurface *retiredSurfaces;
  DdClipper *retiredClippers;
  DdFaults faults;
} DdRuntime;

extern DdRuntime g_ddRuntime;

// The host enabled on the connected display driver's current PDEV (again after a mode change).
// DD_OK, or DDERR_NODIRECTDRAWHW when there is no display driver offering DirectDraw.
HRESULT DdRuntimeReady(void);
void DdObjectAddRef(DdObject *object);
void DdObjectRelease(DdObject *object);

// A method's hold on the device, with the calling process read first (the process lock comes
// before the device's).
struct DdCall {
  DWORD process;
  GdiDeviceHold hold;
  DdCall() : process(GetCurrentProcessId()) {}
};
// Whether the object, surface or clipper is a live one of the caller's. A method called with
// another process's answers DDERR_INVALIDOBJECT (AddRef and Release: 0) and changes nothing: on NT
// the pointer would name nothing in the caller's address space. The record alone is read: one
// given up (its process ended, or its last reference went) is never freed, only retired.
template <typename T> bool DdCallers(const DdCall &call, const T *record) {
  return record->live && record->process == call.process;
}

// A record of the runtime's, from those retired when there is one. The emulated processes share
// one address space, so a program may still hold a pointer to a record its process gave up (its
// process ended, or it released the last reference): the record stays readable, as not the
// caller's, instead of going back to the heap, and is made again for the next creation. Its
// interfaces keep their method tables throughout; everything after them starts zeroed. Under the
// device hold.
template <typename T> T *DdNewRecord(T **retired) {
  T *record = *retired;
  if (!record) {
    return (T *)calloc(1, sizeof(T));
  }
  *retired = record->next;
  memset((char *)record + offsetof(T, refs), 0, sizeof(T) - offsetof(T, refs));
  return record;
}
template <typename T> void DdRetire(T **retired, T *record) {
  record->live = FALSE;
  record->next = *retired;
  *retired = record;
}

// The runtime's lists of objects, surfaces and clippers: one record out of its list, and every
// record made from the process's objects out of its list into drop.
template <typename T> void DdUnlink(T **head, T *record) {
  for (T **p = head; *p; p = &(*p)->next) {
    if (*p == record) {
      *p = record->next;
      return;
    }
  }
}
template <typename T, typename Drop> void DdUnlinkOfProcess(T **head, DWORD process, Drop drop) {
  for (T **p = head; *p;) {
    T *record = *p;
    if (record->process != process) {
      p = &record->next;
      continue;
    }
    *p = record->next;
    drop(record);
  }
}

// An ending process's surfaces (through the HAL's destroy, so their video memory comes back) and
// clippers go, as its objects do after them.
void DdSurfacesEndProcess(DWORD process);
void DdClippersEndProcess(DWORD process);

HRESULT DdCreateSurface(DdObject *object, LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE *out);
HRESULT DdCreateClipper(DdObject *object, DWORD flags, LPDIRECTDRAWCLIPPER *out);
// The surface description as GetSurfaceDesc and Lock answer it (lpSurface null).
void DdDescribeSurface(const DdSurface *surface, LPDDSURFACEDESC out);

// QueryInterface of an interface that is its object's only one besides IUnknown: the face itself
// (one more reference) for IUnknown and `own`, else E_NOINTERFACE.
HRESULT DdQueryOne(void *face, ULONG *refs, REFIID asked, const IID &own, void **out);

// A method the system does not offer, of any arity.
template <typename This, typename... Args> HRESULT WINAPI DdUnsupported(This, Args...) { return DDERR_UNSUPPORTED; }
