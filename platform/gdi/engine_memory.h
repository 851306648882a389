// Inside the engine stand-in: where engine memory blocks lie.
#pragma once

#include <stddef.h>

#include "gdi/winddi.h"

// The live engine block that holds this address: its first byte and size. False outside them.
bool GdiPoolBlockOf(const void *address, BYTE **start, size_t *bytes);
