// The emulated display's window formats of 16 and 8 bits, with each channel's place and top level
// in the pixel word; 5-5-5 first.
#pragma once

#include <stddef.h>

#include <vector>

#include "gl/gl.h"

struct Format {
  const char *name;
  int bits;
  bool green6;
  int shift[3], max[3];
};

inline const Format kFormats[] = {
    {"5-5-5", 16, false, {10, 5, 0}, {31, 31, 31}},
    {"5-6-5", 16, true, {11, 5, 0}, {31, 63, 31}},
    {"3-3-2", 8, false, {5, 2, 0}, {7, 7, 3}},
};

// The pixel word at (x, row) of a window's bits read back in a format of `bytes` bytes a pixel.
inline unsigned PixelAt(const std::vector<GLubyte> &bits, int pitch, int bytes, int row, int x) {
  const size_t i = (size_t)row * pitch + (size_t)x * bytes;
  return bytes == 2 ? bits[i] | bits[i + 1] << 8 : bits[i];
}
