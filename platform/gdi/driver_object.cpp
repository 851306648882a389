// Driver objects: resources a display driver holds for one process. The engine hands each back to
// the driver's free procedure when its process ends, and before its device's PDEV is disabled, so
// that nothing a process made through the driver outlives the process or the driver.
#include "gdi/display_driver.h"
#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"
#include "win32/failure.h"

#include <algorithm>
#include <vector>

struct GdiDriverObject {
  DRIVEROBJ object;
  PVOID process;   // the process that created it
  bool locked;
};

static std::vector<GdiDriverObject *> g_objects;

static GdiDriverObject *live(HDRVOBJ hdo, const char *who) {
  GdiDriverObject *object = (GdiDriverObject *)hdo;
  if (std::find(g_objects.begin(), g_objects.end(), object) == g_objects.end()) {
    PlatformFailure("%s: %p is not a live driver object", who, (void *)hdo);
    return nullptr;
  }
  return object;
}

// Calls the free procedure with the device's current PDEV, under the device lock as every call
// into the driver, and forgets the object.
static void free_object(GdiDriverObject *object) {
  GdiDeviceHold hold;
  g_objects.erase(std::find(g_objects.begin(), g_objects.end(), object));
  GdiDisplayDriver *driver = GdiDriverOfHdev(object->object.hdev);
  object->object.dhpdev = driver ? driver->pdev : nullptr;
  if (object->object.pFreeProc) {
    object->object.pFreeProc(&object->object);
  }
  delete object;
}

// The engine's part of a process's end: the driver objects the process made go with it.
static VOID NTAPI process_notify(HANDLE, HANDLE, BOOLEAN create) {
  if (create) {
    return;
  }
  PVOID ending = IoGetCurrentProcess();
  std::vector<GdiDriverObject *> mine;
  for (GdiDriverObject *object : g_objects) {
    if (object->process == ending) {
      mine.push_back(object);
    }
  }
  for (GdiDriverObject *object : mine) {
    free_object(object);
  }
}

ENGAPI HDRVOBJ APIENTRY EngCreateDriverObj(PVOID pvObj, FREEOBJPROC pFreeObjProc, HDEV hdev) {
  static bool notified = PsSetCreateProcessNotifyRoutine(process_notify, FALSE) == STATUS_SUCCESS;
  if (!notified || !GdiDriverOfHdev(hdev)) {
    return nullptr;
  }
  GdiDriverObject *object = new GdiDriverObject{{pvObj, pFreeObjProc, hdev, nullptr}, IoGetCurrentProcess(), false};
  g_objects.push_back(object);
  return (HDRVOBJ)object;
}

ENGAPI BOOL APIENTRY EngDeleteDriverObj(HDRVOBJ hdo, BOOL bCallBack, BOOL bLocked) {
  GdiDriverObject *object = live(hdo, "EngDeleteDriverObj");
  if (!object) {
    return FALSE;
  }
  if (object->locked && !bLocked) {
    PlatformFailure("EngDeleteDriverObj: %p is locked by another caller", (void *)hdo);
    return FALSE;
  }
  if (bCallBack) {
    free_object(object);
    return TRUE;
  }
  g_objects.erase(std::find(g_objects.begin(), g_objects.end(), object));
  delete object;
  return TRUE;
}

ENGAPI DRIVEROBJ *APIENTRY EngLockDriverObj(HDRVOBJ hdo) {
  GdiDriverObject *object = live(hdo, "EngLockDriverObj");
  if (!object || object->locked) {
    return nullptr;
  }
  object->locked = true;
  GdiDisplayDriver *driver = GdiDriverOfHdev(object->object.hdev);
  object->object.dhpdev = driver ? driver->pdev : nullptr;
  return &object->object;
}

ENGAPI BOOL APIENTRY EngUnlockDriverObj(HDRVOBJ hdo) {
  GdiDriverObject *object = live(hdo, "EngUnlockDriverObj");
  if (!object || !object->locked) {
    return FALSE;
  }
  object->locked = false;
  return TRUE;
}

// On this machine a process handle is the process's record, valid in every context.
ENGAPI HANDLE APIENTRY EngGetProcessHandle(VOID) { return (HANDLE)IoGetCurrentProcess(); }

ENGAPI ULONG GdiLiveDriverObjects(void) { return (ULONG)g_objects.size(); }

ENGAPI void GdiFreeDriverObjectsOf(HDEV hdev) {
  std::vector<GdiDriverObject *> device;
  for (GdiDriverObject *object : g_objects) {
    if (object->object.hdev == hdev) {
      device.push_back(object);
    }
  }
  for (GdiDriverObject *object : device) {
    free_object(object);
  }
}
