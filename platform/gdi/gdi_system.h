// The GDI engine stand-in's own controls, for tests and tools: the engine handle of an opened
// miniport device, and a count of the device controls sent through the engine.
#pragma once

#include "gdi/winddi.h"

// The handle the engine gives a display driver for the video device opened as this file.
ENGAPI HANDLE GdiDeviceHandle(PFILE_OBJECT device);
// Device controls of this code sent through EngDeviceIoControl since the last reset.
ENGAPI ULONG GdiDeviceIoControlCount(DWORD code);
ENGAPI void GdiResetCounts(void);
// A filter that may answer device controls before they reach the miniport (for fixtures whose
// miniport does not carry a request out yet): true when it answered, with *result the error code.
typedef bool (*GdiDeviceIoControlFilter)(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                                         LPDWORD returned, DWORD *result);
ENGAPI GdiDeviceIoControlFilter GdiSetDeviceIoControlFilter(GdiDeviceIoControlFilter filter);   // returns the old one
// Engine memory blocks not yet freed.
ENGAPI ULONG GdiLiveBlocks(void);
