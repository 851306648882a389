// The reports of kora-board that live in files of their own.
#pragma once

#include "nt/nt_system.h"

// Prints the monitor's EDID as the miniport reads it; 1 when there is none.
int BoardPrintEdid(PFILE_OBJECT display);

// Opens overlapping windows at 1024x768x16, registers an OpenGL window page for each as the client
// driver does and prints each page's state, origin and rectangles. 0 on success.
int BoardPrintWindows(void);
