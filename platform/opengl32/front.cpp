// The front for tools and tests. It uses only what an application has (user32, gdi32, wgl*) plus
// the window properties under which the client driver publishes its memory colour buffers.
// Lock order: it keeps no state and takes no lock of its own.
#include "opengl32/front.h"
#include "window_buffers.h"
#include "win32/screen.h"

#include <string.h>

BOOL KvglCreateWindow(int x, int y, int width, int height, int pixelFormat, KvglWindow *window) {
  if (!window || width <= 0 || height <= 0)
    return FALSE;
  memset(window, 0, sizeof *window);
  HWND hwnd = CreateWindowExA(0, "KvglWindow", "OpenGL", WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                              nullptr, nullptr);
  if (!hwnd)
    return FALSE;
  HDC hdc = GetDC(hwnd);
  HGLRC hglrc = nullptr;
  if (hdc && SetPixelFormat(hdc, pixelFormat, nullptr) && (hglrc = wglCreateContext(hdc)) &&
      wglMakeCurrent(hdc, hglrc)) {
    *window = {hwnd, hdc, hglrc, width, height};
    return TRUE;
  }
  if (hglrc)
    wglDeleteContext(hglrc);
  if (hdc)
    ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
  return FALSE;
}

void KvglDestroyWindow(KvglWindow *window) {
  if (!window || !window->hwnd)
    return;
  if (wglGetCurrentContext() == window->hglrc)
    wglMakeCurrent(window->hdc, nullptr);
  if (window->hglrc)
    wglDeleteContext(window->hglrc);
  ReleaseDC(window->hwnd, window->hdc);
  DestroyWindow(window->hwnd);
  memset(window, 0, sizeof *window);
}

namespace {

// The buffer's DIB section when it holds at least the window's client area, else false.
bool WindowBuffer(const KvglWindow *window, KvglBuffer buffer, DIBSECTION *ds, LONG *width, LONG *height) {
  HGDIOBJ bitmap = GetPropA(window->hwnd, buffer == KVGL_BACK ? KVGL_BACK_BITMAP_PROP : KVGL_FRONT_BITMAP_PROP);
  if (!bitmap || GetObjectA(bitmap, sizeof *ds, ds) != (int)sizeof *ds || !ds->dsBm.bmBits)
    return false;
  RECT client;
  GetClientRect(window->hwnd, &client);
  *width = client.right;
  *height = client.bottom;
  // A window clamped to the screen has smaller buffers than its client area: not read.
  return ds->dsBm.bmWidth >= *width && ds->dsBm.bmHeight >= *height;
}

// Row `row` of the client area counted from the top.
const uint8_t *TopRow(const DIBSECTION &ds, LONG row) {
  bool topDown = ds.dsBmih.biHeight < 0;
  LONG source = topDown ? row : ds.dsBm.bmHeight - 1 - row;
  return (const uint8_t *)ds.dsBm.bmBits + (size_t)source * ds.dsBm.bmWidthBytes;
}

// An n-bit channel value widened to 8 bits, rounded to nearest.
uint8_t Widen(unsigned v, unsigned bits) {
  if (bits == 0)
    return 0;
  unsigned max = (1u << bits) - 1;
  return (uint8_t)((v * 255u + max / 2) / max);
}

}  // namespace

BOOL KvglReadPixels(const KvglWindow *window, KvglBuffer buffer, uint16_t *pixels, size_t capacity) {
  if (!window || !pixels)
    return FALSE;
  DIBSECTION ds;
  LONG width, height;
  if (!WindowBuffer(window, buffer, &ds, &width, &height) || ds.dsBm.bmBitsPixel != 16 ||
      (size_t)width * (size_t)height > capacity)
    return FALSE;
  for (LONG row = 0; row < height; row++)
    memcpy(pixels + (size_t)row * width, TopRow(ds, row), (size_t)width * 2);
  return TRUE;
}

BOOL KvglReadPixelsRGB(const KvglWindow *window, KvglBuffer buffer, uint8_t *rgb, size_t capacity) {
  if (!window || !rgb)
    return FALSE;
  DIBSECTION ds;
  LONG width, height;
  PIXELFORMATDESCRIPTOR pfd;
  if (!WindowBuffer(window, buffer, &ds, &width, &height) || (size_t)width * (size_t)height > capacity ||
      !DescribePixelFormat(window->hdc, GetPixelFormat(window->hdc), sizeof pfd, &pfd) ||
      ds.dsBm.bmBitsPixel != pfd.cColorBits)
    return FALSE;
  const unsigned bytes = pfd.cColorBits / 8;
  const bool index = pfd.iPixelType == PFD_TYPE_COLORINDEX;
  const unsigned bits[3] = {pfd.cRedBits, pfd.cGreenBits, pfd.cBlueBits};
  const unsigned shifts[3] = {pfd.cRedShift, pfd.cGreenShift, pfd.cBlueShift};
  for (LONG row = 0; row < height; row++) {
    const uint8_t *p = TopRow(ds, row);
    for (LONG x = 0; x < width; x++, p += bytes) {
      uint32_t v = 0;
      memcpy(&v, p, bytes);
      uint8_t *out = rgb + 3 * ((size_t)row * width + x);
      for (int c = 0; c < 3; c++)
        out[c] = index ? (uint8_t)v : Widen((v >> shifts[c]) & ((1u << bits[c]) - 1), bits[c]);
    }
  }
  return TRUE;
}

BOOL KvglSetDisplayFormat(int bitsPerPixel, BOOL green6) { return KvGdiSetScreenFormat(bitsPerPixel, green6); }

void KvglUnpackPixel(uint16_t pixel, uint8_t rgb[3]) {
  for (int i = 0; i < 3; i++) {
    unsigned v = (pixel >> (10 - 5 * i)) & 0x1F;
    rgb[i] = (uint8_t)((v << 3) | (v >> 2));
  }
}
