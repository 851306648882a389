// The palette and the pointer of a desktop on the booted board, set through the display driver's
// entries as the GDI engine sets them.
#pragma once

#include "gdi/display_driver.h"

// At 8 bits per pixel loads the display's default palette into the hardware (DrvSetPalette of all
// 256 entries); with `pointer`, sets the engine's arrow as the pointer shape with its tip at
// (x, y). False when the driver refused either.
bool BoardLoadPaletteAndPointer(GdiBoard *board, bool pointer, LONG x, LONG y);
