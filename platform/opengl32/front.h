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

// The display's pixel formats: 1 single-buffered, 2 double-buffered (16-bit RGB 5-5-5 with depth,
// stencil and accumulation).
enum : int { KVGL_SINGLE_BUFFERED = 1, KVGL_DOUBLE_BUFFERED = 2 };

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

// Splits a 5-5-5 pixel into 8-bit red, green and blue (each channel's top bits repeated below).
OPENGL32_EXPORT void KvglUnpackPixel(uint16_t pixel, uint8_t rgb[3]);

// The table the calling thread forwards its gl* calls through (null before its first
// wglMakeCurrent).
OPENGL32_EXPORT const void *KvglCurrentTable(void);
