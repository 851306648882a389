// The GDI engine stand-in's own controls, for tests and tools: the engine handle of an opened
// miniport device, and a count of the device controls sent through the engine.
#pragma once

#include "gdi/winddi.h"

// The handle the engine gives a display driver for the video device opened as this file.
ENGAPI HANDLE GdiDeviceHandle(PFILE_OBJECT device);
// Device controls of this code sent through EngDeviceIoControl since the last reset.
ENGAPI ULONG GdiDeviceIoControlCount(DWORD code);
ENGAPI void GdiResetCounts(void);
// Engine memory blocks not yet freed.
ENGAPI ULONG GdiLiveBlocks(void);
