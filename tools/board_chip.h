// kora-board --chip: the chip the emulated board carries for every command.
#pragma once

#include "kvx/kvx.h"

// Takes "--chip kvx" or "--chip kvz" from the front of the arguments (argv[1], argv[2]) and
// removes it. False, with the reason printed, when the option names no chip or another one.
bool BoardTakeChipOption(int *argc, char ***argv);

// The board every command boots: null for the default board (a KVX), else the chosen one.
const KvxConfig *BoardConfig(void);
