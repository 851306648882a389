// The front for tools and tests. It uses only what an application has (user32, gdi32, wgl*) plus
// the window properties under which the client driver publishes its memory colour buffers.
#include "opengl32/front.h"
#include "window_buffers.h"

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

BOOL KvglReadPixels(const KvglWindow *window, KvglBuffer buffer, uint16_t *pixels, size_t capacity) {
  if (!window || !pixels)
    return FALSE;
  HGDIOBJ bitmap = GetPropA(window->hwnd, buffer == KVGL_BACK ? KVGL_BACK_BITMAP_PROP : KVGL_FRONT_BITMAP_PROP);
  DIBSECTION ds;
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 16)
    return FALSE;
  RECT client;
  GetClientRect(window->hwnd, &client);
  LONG width = client.right;
  LONG height = client.bottom;
  // A window clamped to the screen has smaller buffers than its client area: not read.
  if (ds.dsBm.bmWidth < width || ds.dsBm.bmHeight < height || (size_t)width * (size_t)height > capacity)
    return FALSE;
  const uint8_t *bits = (const uint8_t *)ds.dsBm.bmBits;
  bool topDown = ds.dsBmih.biHeight < 0;
  for (LONG row = 0; row < height; row++) {
    LONG source = topDown ? row : ds.dsBm.bmHeight - 1 - row;
    memcpy(pixels + (size_t)row * width, bits + (size_t)source * ds.dsBm.bmWidthBytes, (size_t)width * 2);
  }
  return TRUE;
}

void KvglUnpackPixel(uint16_t pixel, uint8_t rgb[3]) {
  for (int i = 0; i < 3; i++) {
    unsigned v = (pixel >> (10 - 5 * i)) & 0x1F;
    rgb[i] = (uint8_t)((v << 3) | (v >> 2));
  }
}
