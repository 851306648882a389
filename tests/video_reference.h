// References for video pictures, written from the published definitions and sharing no code with
// the simulator or the drivers: nearest-neighbour scaling (destination pixel x takes source pixel
// floor(x × source size / destination size)) and the ITU-R BT.601 conversion of studio-range YUV to
// RGB in its real-number form.
#pragma once

#include <math.h>
#include <stdint.h>

#include <vector>

// The source column or row under destination column or row d of a nearest-neighbour scaling.
inline uint32_t RefNearest(uint32_t d, uint32_t sourceSize, uint32_t destinationSize) {
  return (uint32_t)((uint64_t)d * sourceSize / destinationSize);
}

// Scales a picture of sw x sh pixels to dw x dh pixels.
template <typename Pixel>
std::vector<Pixel> RefStretch(const std::vector<Pixel> &source, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  std::vector<Pixel> out((size_t)dw * dh);
  for (uint32_t y = 0; y < dh; y++) {
    for (uint32_t x = 0; x < dw; x++) {
      out[(size_t)y * dw + x] = source[(size_t)RefNearest(y, sh, dh) * sw + RefNearest(x, sw, dw)];
    }
  }
  return out;
}

// Y in 16..235 and U, V in 16..240 around 128 to 0x00RRGGBB, each component rounded and clamped:
// R = 1.164 (Y - 16) + 1.596 (V - 128), G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128),
// B = 1.164 (Y - 16) + 2.018 (U - 128). An integer implementation of the same formula may differ
// by 1 in a component.
inline uint32_t RefYuvToRgb(int y, int u, int v) {
  double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
  double rgb[3] = {c + 1.596 * e, c - 0.391 * d - 0.813 * e, c + 2.018 * d};
  uint32_t out = 0;
  for (double component : rgb) {
    long k = lround(component);
    out = out << 8 | (uint32_t)(k < 0 ? 0 : k > 255 ? 255 : k);
  }
  return out;
}

// True when every component of a and b differ by at most `tolerance`.
inline bool RefRgbNear(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) {
      return false;
    }
  }
  return true;
}
