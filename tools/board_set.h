// kora-board set: a mode set the way the display driver makes it.
#pragma once

#include "nt/ntddk.h"

// Sets the mode that text names (WIDTHxHEIGHTxBPP[@HZ]) through the opened display device and
// prints what the chip was programmed with. 0 on success, 1 when the mode cannot be set, 2 for
// text that names no mode.
int BoardSetMode(PFILE_OBJECT display, const char *text);
