// Display-driver escape codes that the client driver and the tools send through ExtEscape.
#pragma once

enum : int {
  QUERYESCSUPPORT = 8,
  OPENGL_CMD = 0x1100,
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

// The board's own escapes: the board escape (identification, lookup table, cursor colours,
// registry, TV-out controls) and the tools' escape (frame-buffer copy, monitor position, board
// words, lookup table).
enum : unsigned {
  ESCAPE_BOARD = 0x4252,
  ESCAPE_TOOL = 0x80,
  ESCAPE_MAP_FRAME_BUFFER = 0xE4000000u,
};

// The board escape's block: sub-code, the block's size as its sender states it, operation, data.
struct BoardEscapeHeader {
  unsigned short subCode;
  unsigned short size;
  unsigned short operation;
};
static_assert(sizeof(BoardEscapeHeader) == 6, "board escape data starts at byte 6");

// The registry sub-code's block: the value's 8-bit name, the data length and the data to write.
enum : unsigned {
  BOARD_REGISTRY_NAME_OFFSET = 6,
  BOARD_REGISTRY_NAME_BYTES = 100,
  BOARD_REGISTRY_LENGTH_OFFSET = 106,
  BOARD_REGISTRY_DATA_OFFSET = 108,
  BOARD_REGISTRY_MIN_SIZE = 308,
};

// OPENGL_GETINFO's answer (published layout).
struct OPENGL_INFO {
  unsigned int Version;
  unsigned int DriverVersion;
  unsigned short DriverName[256];
};
static_assert(sizeof(OPENGL_INFO) == 520, "OPENGL_INFO is 520 bytes");
