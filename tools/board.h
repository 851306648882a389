// The reports of kora-board that live in files of their own.
#pragma once

#include "nt/nt_system.h"

// Prints the monitor's EDID as the miniport reads it; 1 when there is none.
int BoardPrintEdid(PFILE_OBJECT display);
