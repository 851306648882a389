// kora-board's use of the mode-timing library through the GDI engine stand-in.
#include "board_timing.h"

#include "gdi/gdi_system.h"

// Loads the mode-timing library, gives it a context and runs commands through its single entry
// point. Opening asks the entry for the context size with a null context, allocates that much
// zeroed memory, then issues command 1 and command 3 in that order. BoardProgramTiming wraps one
// whole mode set between open and close.
bool BoardTimingOpen(PFILE_OBJECT display, BoardTimingLibrary *library) {
  *library = {};
  WCHAR name[] = {'V', 'a', 'n', 't', 'i', 'x', 'W', 'T', '.', 'd', 'l', 'l', 0};
  library->image = EngLoadImage(name);
  if (!library->image) {
    return false;
  }
  char entryName[] = "VEMTAB2";
  library->entry = (BoardTimingEntry)EngFindImageProcAddress(library->image, entryName);
  LONG size = library->entry ? library->entry(nullptr, 0, 0, nullptr) : 0;
  if (size >= 1) {
    library->context = EngAllocMem(FL_ZERO_MEMORY, (ULONG)size, 0x2020564B);   // "KV  "
  }
  uint32_t reserved[2] = {0, 0x10000};
  // A missing image entry or a bad size leaves the context null, and that test comes first so the
  // entry is not called without one.
  if (!library->context || BoardTimingCall(library, 1, (ULONG_PTR)GdiDeviceHandle(display), nullptr) != 0x20000 ||
      BoardTimingCall(library, 3, 0, reserved) != 0) {
    BoardTimingClose(library);
    return false;
  }
  return true;
}

LONG BoardTimingCall(BoardTimingLibrary *library, ULONG command, ULONG_PTR argument, void *data) {
  return library->entry(library->context, command, argument, data);
}

// Copes with a half-opened library, since each part is checked before release. Clearing the struct
// makes a second close harmless.
void BoardTimingClose(BoardTimingLibrary *library) {
  if (library->context) {
    EngFreeMem(library->context);
  }
  if (library->image) {
    EngUnloadImage(library->image);
  }
  *library = {};
}

LONG BoardProgramTiming(PFILE_OBJECT display, ModeRequest *request, BoardModeSet setMode) {
  BoardTimingLibrary library;
  if (!BoardTimingOpen(display, &library)) {
    return BOARD_TIMING_NOT_LOADED;
  }
  LONG result = BoardTimingCall(&library, 5, 0, request);
  // A null setMode skips the miniport's step. A negative result here or from command 5 keeps
  // command 6 from running.
  if (result >= 0 && setMode && !setMode(display, request)) {
    result = BOARD_TIMING_MODE_SET_FAILED;
  }
  if (result >= 0) {
    result = BoardTimingCall(&library, 6, 0, request);
  }
  BoardTimingClose(&library);
  return result;
}
