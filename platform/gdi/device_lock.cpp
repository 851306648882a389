// The engine's device lock: NT's engine holds it around every call into a display driver's entry
// points (and the DirectDraw HAL's), so a driver never runs two of them at once. It is recursive,
// because a driver's entry calls back into engine services that call the driver again.
#include <mutex>

#include "gdi/gdi_system.h"

static std::recursive_mutex g_deviceLock;

ENGAPI void GdiLockDevice(void) { g_deviceLock.lock(); }

ENGAPI void GdiUnlockDevice(void) { g_deviceLock.unlock(); }
