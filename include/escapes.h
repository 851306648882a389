// Display-driver escape codes that the client driver and the tools send through ExtEscape.
#pragma once

enum : int {
  QUERYESCSUPPORT = 8,
  OPENGL_GETINFO = 0x1101,
  WNDOBJ_SETUP = 0x1102,  // input: the SharedWindowInfo page address (4 bytes); output: mode counter
};
