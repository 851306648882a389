// The mode request that the display driver hands to the timing library's validate and set
// commands; the same 28 bytes are the input of the miniport's mode-set device control.
#pragma once

#include <stdint.h>

// Refresh word: the wanted rate in Hz in the low byte (0 = no preference); this bit limits
// the choice to table entries whose mask byte has bit 0x02.
#define MODE_REQUEST_REFRESH_HZ_MASK 0xFFu
#define MODE_REQUEST_REFRESH_RESTRICT 0x1000u

struct ModeRequest {
  uint32_t width;    // in: wanted; out: the chosen mode's
  uint32_t height;   // in: wanted; out: the chosen mode's
  uint32_t depth;    // bits per pixel: 8, 16 or 32
  uint32_t pitch;    // pixels per line; 0 lets the library choose; out: the pitch used
  uint32_t lines;    // out: lines of frame-buffer memory at this stride
  uint32_t stride;   // out: pitch x bytes per pixel
  uint32_t refresh;  // in/out: see the refresh word above
};

static_assert(sizeof(ModeRequest) == 28, "published layout");
