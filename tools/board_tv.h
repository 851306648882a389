// kora-board tv: prints the TV encoder's state through the timing library and the miniport.
#pragma once

#include "nt/ntddk.h"

int BoardPrintTv(PFILE_OBJECT display);
