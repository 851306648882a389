// kora-board's use of the mode-timing library, as the display driver makes it: the library
// loaded through the GDI engine's image loading and reached through VEMTAB2 with a context it
// sized and initialised for the miniport's display device.
#pragma once

#include "gdi/winddi.h"
#include "mode_request.h"

typedef LONG(WINAPI *BoardTimingEntry)(void *context, ULONG command, ULONG_PTR argument, void *data);

struct BoardTimingLibrary {
  HANDLE image;
  BoardTimingEntry entry;
  void *context;
};

// Loads "VantixWT.dll", sizes, allocates and initialises its context for the display device
// (reserving 64 KB as the display driver does). False, with nothing left loaded, on failure.
bool BoardTimingOpen(PFILE_OBJECT display, BoardTimingLibrary *library);
LONG BoardTimingCall(BoardTimingLibrary *library, ULONG command, ULONG_PTR argument, void *data);
void BoardTimingClose(BoardTimingLibrary *library);

#define BOARD_TIMING_NOT_LOADED (-256)

// The miniport's part of a mode set, given the adjusted request; false stops the mode set.
typedef bool (*BoardModeSet)(PFILE_OBJECT display, const ModeRequest *request);

#define BOARD_TIMING_MODE_SET_FAILED (-257)

// What the display driver does around a mode set by ModeRequest: the library adjusts the request
// (command 5), the miniport sets the mode (setMode, when given) and the library programs the
// final timing and clock (command 6). Returns command 6's result (0 unchanged, 1 adjusted, -2 no
// such mode), BOARD_TIMING_NOT_LOADED or BOARD_TIMING_MODE_SET_FAILED; *request holds the mode
// as programmed.
LONG BoardProgramTiming(PFILE_OBJECT display, ModeRequest *request, BoardModeSet setMode);
