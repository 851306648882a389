// kora-board set: a mode set the way the display driver makes it.
#pragma once

#include "nt/ntddk.h"

// Boots the board, sets the mode that text names (WIDTHxHEIGHTxBPP[@HZ]) through the display
// driver and prints what the driver and the chip were left with. 0 on success, 1 when the mode
// cannot be set, 2 for text that names no mode.
int BoardSetMode(const char *text);

// Boots the board, sets the mode as BoardSetMode does and hands the board to `report` before it
// shuts down; the same results.
struct GdiBoard;
int BoardAtMode(const char *text, void (*report)(GdiBoard *board));

// kora-board objects: the chip's objects, classes, bindings, connections and DMA contexts after
// the mode set. The same results as BoardSetMode.
int BoardPrintObjects(const char *text);

// The display driver's DEVMODE list, as the engine gets it from DrvGetModes. 0 on success.
int BoardListDriverModes(PFILE_OBJECT display);

// kora-board desktop [--mode WIDTHxHEIGHTxBPP] OUT.png (the arguments after "desktop"): draws a
// desktop through the engine's dispatch and writes the scan-out. 0 on success.
int BoardDrawDesktop(int argc, char **argv);

// kora-board board: what the board escape answers (sub-codes 0, 1, 2 and 108 to 111), and
// kora-board lut FILE: a 768-byte table written and applied through it. 0 on success.
int BoardPrintEscapes(void);
int BoardApplyLut(const char *file);

// kora-board ddraw: the DirectDraw HAL information and a sample set of surfaces at a mode; with
// a flip path, a two-buffer flipping chain drawn with blits instead, the screen written after each
// flip.
int BoardDirectDraw(const char *mode, const char *flipPath);

// The chip's scan-out written as a PNG; false (with the reason printed) when it cannot be.
bool BoardWriteScreen(const char *path);

// kora-board video OUT.png: a YV12 overlay scaled into a colour-keyed window beside a stretched
// YUY2 blit, at 640x480x16, written as a PNG. 0 on success.
int BoardShowVideo(const char *output);
