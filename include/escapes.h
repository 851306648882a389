// Display-driver escape codes that the client driver and the tools send through ExtEscape.
#pragma once

enum : int {
  QUERYESCSUPPORT = 8,
  OPENGL_GETINFO = 0x1101,
  WNDOBJ_SETUP = 0x1102,  // input: the SharedWindowInfo page address (4 bytes); output: mode counter
};

enum : int {
  ESCAPE_CLIENT_ATTACH = 0x6988,   // input: address of the client's attach count; output: mode counter
  ESCAPE_KICKOFF = 0x7001,         // input and output: KickoffRequest
};

// A push-buffer kick-off (escape 0x7001). The answer, in an output block of the same size: word 0
// nonzero when the transfer was started, word 1 the display driver's mode counter.
struct KickoffRequest {
  unsigned int context;   // first channel word: the push buffer's DMA context
  unsigned int channel;   // second channel word
  unsigned int key;       // third channel word
  unsigned int start;     // DMA offset of the first byte to fetch
  unsigned int end;       // offset past the last byte
  unsigned int modeCounter;
};
static_assert(sizeof(KickoffRequest) == 24, "KickoffRequest is 24 bytes");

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
