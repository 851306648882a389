// kora-board desktop --gl: an OpenGL window on the display driver's desktop, drawn through opengl32
// and the client driver (by the chip where its channel comes up) and partly covered by the
// desktop's other windows.
#pragma once

#include <string>

#include "gdi/winddi.h"
#include "opengl32/front.h"

struct DesktopGl {
  KvglWindow window;
  bool open;
  HWND above[4];        // the windows in front of it, as the window manager knows them
  int aboveCount;
};

// The OpenGL window's client size, that of kora-run's window, so that its picture compares.
enum { DESKTOP_GL_WIDTH = 256, DESKTOP_GL_HEIGHT = 192 };

// Opens the double-buffered OpenGL window with its client area's top-left corner at (x, y), then
// one window for each of `above` (screen rectangles) in front of it. False (nothing left open)
// when the window or its context could not be made.
bool DesktopGlOpen(LONG x, LONG y, const RECTL *above, int aboveCount, DesktopGl *gl);

// Draws the scene into the back buffer and swaps: only the window's visible part reaches the
// screen. Returns the lines reported (window, hardware, visible rectangles, swap); an empty text
// when the swap failed.
std::string DesktopGlShow(DesktopGl *gl);

void DesktopGlClose(DesktopGl *gl);
