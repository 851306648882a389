// A small front for tools and tests: a window of a given size and pixel format on the emulated
// screen with a current OpenGL context, and the read-back of its colour buffers.
#pragma once

#include "opengl32/opengl32.h"

struct KvglWindow {
  HWND hwnd;
  HDC hdc;
  HGLRC hglrc;
  int width, height;
};

enum KvglBuffer { KVGL_FRONT = 0, KVGL_BACK = 1 };

// The display's pixel formats: 1 single-buffered, 2 double-buffered (RGB in the screen's layout,
// 5-5-5 by default, with depth, stencil and accumulation); at 8 bits per pixel also 3 and 4, the
// same pair in 8-bit colour index (no accumulation).
enum : int {
  KVGL_SINGLE_BUFFERED = 1,
  KVGL_DOUBLE_BUFFERED = 2,
  KVGL_INDEX_SINGLE_BUFFERED = 3,
  KVGL_INDEX_DOUBLE_BUFFERED = 4,
};

// Sets the emulated screen's depth for the windows created afterwards: 8 (RGB 3-3-2, and the
// colour-index formats), 16 (5-5-5, or 5-6-5 with green6) or 32 (8-8-8) bits per pixel. FALSE for
// any other combination.
OPENGL32_EXPORT BOOL KvglSetDisplayFormat(int bitsPerPixel, BOOL green6);

// Creates a top-level window at (x, y) with the given client size, sets the pixel format on its
// DC, creates a context and makes it current in the calling thread. False when any step failed
// (nothing is left behind then).
OPENGL32_EXPORT BOOL KvglCreateWindow(int x, int y, int width, int height, int pixelFormat, KvglWindow *window);

// Releases and deletes the context, then destroys the window.
OPENGL32_EXPORT void KvglDestroyWindow(KvglWindow *window);

// Copies the buffer's pixels, rows from the top, as 16-bit words (red in bits 10-14, green 5-9,
// blue 0-4) into `pixels`, which holds `capacity` words. False when the window has no such buffer
// (no context made current yet, a single-buffered format asked for its back buffer) or when the
// buffer does not fit. The buffers are read as they are: nothing is flushed or swapped.
OPENGL32_EXPORT BOOL KvglReadPixels(const KvglWindow *window, KvglBuffer buffer, uint16_t *pixels, size_t capacity);

// Copies the buffer's pixels, rows from the top, as 8-bit red, green and blue (three bytes a
// pixel, each channel widened from its bits and rounded) into `rgb`, which holds `capacity` pixels,
// whatever the window's pixel format; a colour-index pixel gives its index in all three. False as
// for KvglReadPixels.
OPENGL32_EXPORT BOOL KvglReadPixelsRGB(const KvglWindow *window, KvglBuffer buffer, uint8_t *rgb, size_t capacity);

// Splits a 5-5-5 pixel into 8-bit red, green and blue (each channel's top bits repeated below).
OPENGL32_EXPORT void KvglUnpackPixel(uint16_t pixel, uint8_t rgb[3]);

// The table the calling thread forwards its gl* calls through (null before its first
// wglMakeCurrent).
OPENGL32_EXPORT const void *KvglCurrentTable(void);
