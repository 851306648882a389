// Comparing pixels the chip drew with the reference rasterizer's, in the screen format; on a
// difference the expected, actual and difference pictures are written as PNGs named for the case.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "png_file.h"

// Pixels of width x height at `bytes` per pixel, `pitch` bytes a row; `used` the bits compared.
struct PixelView {
  const uint8_t *bits;
  uint32_t pitch, bytes, width, height, used;
};

inline uint32_t PixelAt(const PixelView &v, uint32_t x, uint32_t y) {
  const uint8_t *p = v.bits + (size_t)y * v.pitch + (size_t)x * v.bytes;
  uint32_t value = 0;
  for (uint32_t i = 0; i < v.bytes; i++) {
    value |= (uint32_t)p[i] << (8 * i);
  }
  return value & v.used;
}

// A pixel's value spread over grey-free RGB so that differing values look different.
inline void PixelRgb(uint32_t value, uint32_t bytes, uint8_t *rgb) {
  if (bytes == 2) {
    rgb[0] = (uint8_t)(((value >> 10) & 31) << 3);
    rgb[1] = (uint8_t)(((value >> 5) & 31) << 3);
    rgb[2] = (uint8_t)((value & 31) << 3);
  } else if (bytes == 1) {
    rgb[0] = (uint8_t)(value & 0xE0);
    rgb[1] = (uint8_t)((value << 3) & 0xE0);
    rgb[2] = (uint8_t)(value << 6);
  } else {
    rgb[0] = (uint8_t)(value >> 16);
    rgb[1] = (uint8_t)(value >> 8);
    rgb[2] = (uint8_t)value;
  }
}

// The number of differing pixels; when any differ, <name>-expected.png, -actual.png and
// -difference.png (white where they differ) are written in the working directory.
inline uint32_t ComparePixels(const PixelView &expected, const PixelView &actual, const std::string &name) {
  uint32_t w = expected.width, h = expected.height, differing = 0;
  std::vector<uint8_t> want((size_t)w * h * 3), got(want.size()), diff(want.size());
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      size_t i = ((size_t)y * w + x) * 3;
      uint32_t a = PixelAt(expected, x, y), b = PixelAt(actual, x, y);
      PixelRgb(a, expected.bytes, &want[i]);
      PixelRgb(b, actual.bytes, &got[i]);
      if (a != b) {
        differing++;
        diff[i] = diff[i + 1] = diff[i + 2] = 0xFF;
      }
    }
  }
  if (differing) {
    char error[256];
    writePng((name + "-expected.png").c_str(), (int)w, (int)h, want.data(), error, sizeof error);
    writePng((name + "-actual.png").c_str(), (int)w, (int)h, got.data(), error, sizeof error);
    writePng((name + "-difference.png").c_str(), (int)w, (int)h, diff.data(), error, sizeof error);
  }
  return differing;
}
