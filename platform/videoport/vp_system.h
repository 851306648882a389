// The video port stand-in's own controls, for tests and fixtures: sending a device control to the
// miniport the way the display driver does, and what the miniport asked of the BIOS.
#pragma once

#include "videoport/video.h"

// Sends a device control to an opened video device as the GDI engine's EngDeviceIoControl does:
// a kernel-mode buffered request; the result is the Win32 error code the engine returns (0, 87,
// 122, 234, ...), *returned the bytes the miniport reported.
VIDEOPORT_API DWORD VpSendRequest(PFILE_OBJECT device, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                  ULONG outputLength, ULONG *returned);

// VideoPortInt10 calls, in order (the BIOS is not run; the registers come back unchanged): the
// count of every call since the reset, the last VP_INT10_KEPT of them kept. VpInt10At copies call
// `index` into the caller's record, false for one never made or no longer kept.
#define VP_INT10_KEPT 256
VIDEOPORT_API ULONG VpInt10Count(void);
VIDEOPORT_API BOOLEAN VpInt10At(ULONG index, VIDEO_X86_BIOS_ARGUMENTS *arguments);

// The ports that VideoPortSetTrappedEmulatorPorts last put in force.
VIDEOPORT_API ULONG VpTrappedPortCount(void);

// Makes the nth VideoPortGetDeviceBase call from now fail (1: the next one; 0: none).
VIDEOPORT_API void VpFailDeviceBaseCall(ULONG nth);

// Forgets adapters, claims, mappings and recorded calls (the kernel's teardown reports leftovers).
VIDEOPORT_API void VpReset(void);
