// kora-run --board: the emulated board behind the screen, so that the window opens on the display
// driver's screen and the picture is what the chip scans out.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Boots the board with the display driver at width x height x 16 bpp and sizes the emulated
// screen to match. False (with the board taken down again) when it did not come up.
bool RunBoardBoot(int width, int height);

// Copies the rectangle at (x, y) of the chip's scan-out into `rgb` (three bytes a pixel, rows
// from the top). False when the chip shows no picture or the rectangle does not fit on it.
bool RunBoardReadScreen(int x, int y, int width, int height, uint8_t *rgb);

void RunBoardShutdown(void);
