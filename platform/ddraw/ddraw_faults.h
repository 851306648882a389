// Faults the DirectDraw client runtime can be made to show, for tests: busy locks, lost
// surfaces, a restore in the wrong mode and video memory running out. Each stays armed until it
// has fired as often as asked or DdFaultsClear.
#pragma once

#include "ddraw/ddraw.h"

// The next `count` Lock calls on any surface answer DDERR_SURFACEBUSY.
WIN32_EXPORT void DdFaultBusyLocks(DWORD count);
// The surface (null: every surface) is lost, as after a mode change; Restore makes it again.
WIN32_EXPORT void DdFaultLoseSurface(LPDIRECTDRAWSURFACE surface);
// The next `count` Restore calls answer DDERR_WRONGMODE.
WIN32_EXPORT void DdFaultWrongMode(DWORD count);
// The n-th creation from now (1: the next) that asks for DDSCAPS_VIDEOMEMORY answers
// DDERR_OUTOFVIDEOMEMORY; 0 disarms.
WIN32_EXPORT void DdFaultVideoMemoryAt(DWORD n);
// Creations asking for DDSCAPS_VIDEOMEMORY answer DDERR_OUTOFVIDEOMEMORY once the live
// video-memory surfaces (the primary aside) and the new one would pass this many bytes; 0: no limit.
WIN32_EXPORT void DdFaultVideoMemoryBudget(DWORD bytes);
WIN32_EXPORT void DdFaultsClear(void);
