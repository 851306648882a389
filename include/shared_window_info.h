// SharedWindowInfo: the page per OpenGL window that the client driver allocates and registers with
// the display driver (escape WNDOBJ_SETUP). The display driver keeps the window's visible
// rectangles in it under the lock word and bumps the change counter after every rewrite; the
// client reads it under the same lock word. All fields are little-endian 32-bit words.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  SHARED_WINDOW_INFO_BYTES = 8192,
  SHARED_WINDOW_INFO_MAX_RECTS = 250,
};

// Values of `state`; SWI_FULL_SCREEN is added to SWI_WHOLE or SWI_ONE_RECT.
enum : uint32_t {
  SWI_UNKNOWN = 0,  // registered, nothing written yet
  SWI_WHOLE = 1,
  SWI_EMPTY = 2,
  SWI_ONE_RECT = 4,
  SWI_LIST = 8,
  SWI_FULL_SCREEN = 0x10,
};

struct SharedWindowRect {
  int32_t left, top, right, bottom;  // screen coordinates, right and bottom exclusive
};

struct SharedWindowInfo {
  volatile int32_t lockWord;  // 0 free, 1 held; taken by atomic exchange, released by storing 0
  uint32_t lockHandle;        // the display driver's memory-lock handle
  uint32_t unused;
  uint32_t windowHandle;      // the window's HWND, written by the client before registration
  uint32_t modeStamp;         // the display driver's mode counter when last stamped
  volatile uint32_t changeCount;
  uint32_t state;
  uint32_t origin;  // client top-left on the screen: x in the high, y in the low signed 16 bits
  uint32_t rectCount;
  SharedWindowRect rects[SHARED_WINDOW_INFO_MAX_RECTS];
};
static_assert(sizeof(SharedWindowInfo) == 36 + 16 * 250, "SharedWindowInfo ends at byte 4036");
static_assert(offsetof(SharedWindowInfo, changeCount) == 20, "change counter at byte 20");

static inline int32_t SharedWindowOriginX(uint32_t origin) { return (int16_t)(origin >> 16); }
static inline int32_t SharedWindowOriginY(uint32_t origin) { return (int16_t)(origin & 0xFFFF); }
