// A 16-bit (5-5-5) DIB section as the tests make them: drawing targets of memory DCs and bitmaps
// that GDI calls name.
#pragma once

#include "win32/win32.h"
#include "win32/gdi32.h"

// width x height, top-down unless bottomUp; its bits in *bits (may be null).
inline HBITMAP KvTestDib16(HDC hdc, int width, int height, bool bottomUp, void **bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = bottomUp ? height : -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  void *memory = nullptr;
  HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
  if (bits)
    *bits = memory;
  return bitmap;
}
