// Display-driver escape codes that the client driver and the tools send through ExtEscape.
#pragma once

enum : int {
  QUERYESCSUPPORT = 8,
  OPENGL_GETINFO = 0x1101,
  WNDOBJ_SETUP = 0x1102,  // input: the SharedWindowInfo page address (4 bytes); output: mode counter
};

enum : int {
  ESCAPE_SET_GAMMA_RAMP = 0x698E,  // input: GammaRamp
  ESCAPE_GET_GAMMA_RAMP = 0x698F,  // output: GammaRamp
};

// The display's gamma ramp: three ramps of 256 entries, the value in the high byte.
struct GammaRamp {
  unsigned short red[256];
  unsigned short green[256];
  unsigned short blue[256];
};
static_assert(sizeof(GammaRamp) == 1536, "GammaRamp is 1536 bytes");
