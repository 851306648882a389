// What user32 and gdi32 of the emulated system tell each other: window device contexts live in
// gdi32's object table, a window's pixel format lives with the window in user32.
#pragma once

#include "win32/win32.h"

HDC KvGdiCreateWindowDC(HWND hwnd);
BOOL KvGdiDeleteWindowDC(HDC hdc);
HWND KvGdiWindowOfDC(HDC hdc);  // 0 for memory DCs and unknown handles

BOOL KvUserIsWindow(HWND hwnd);
int KvUserGetPixelFormat(HWND hwnd);
BOOL KvUserSetPixelFormat(HWND hwnd, int format);  // FALSE once another format is set
