// The GDI engine as a display driver and the libraries it loads see it (libkvgdi): the engine
// services of winddi.h. Only what the drivers built so far call is here; it grows with them.
#pragma once

#include "nt/ntddk.h"
#include "videoport/ntddvdeo.h"

#define ENGAPI extern "C" __attribute__((visibility("default")))

// EngAllocMem flags.
#define FL_ZERO_MEMORY 0x00000001

// Loads a kernel-mode image by its Windows file name ("VantixWT.dll"), without regard to case,
// directory or extension; null when no such image exists.
ENGAPI HANDLE APIENTRY EngLoadImage(LPWSTR pwszDriver);
// The address of an export of a loaded image; null when the image does not export the name.
ENGAPI PVOID APIENTRY EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName);
ENGAPI VOID APIENTRY EngUnloadImage(HANDLE hModule);

// Sends a device control to the miniport behind hDevice (the handle the engine gives the display
// driver) as a kernel-mode buffered request. Returns a Win32 error code (0 on success);
// *lpBytesReturned receives the bytes the miniport reported.
ENGAPI DWORD APIENTRY EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                         LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned);

// Engine memory: kernel addresses, which fit the 32-bit address words of the miniport's requests.
ENGAPI PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
ENGAPI VOID APIENTRY EngFreeMem(PVOID Mem);
