// DrvEscape: one row per escape number. The rows of the OpenGL client (window registration,
// attach, kick-off) and of the gamma ramp lead to their handlers in the files that own them.
#include <string.h>

#include "ddi_table.h"
#include "escapes.h"

typedef struct EscapeRow {
  ULONG escape;
  EscapeProc proc;
} EscapeRow;

static uint32_t word_at(const void *p) {
  uint32_t word;
  memcpy(&word, p, 4);
  return word;
}

static ULONG query_support(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG, PVOID) {
  if (inSize < 4) {
    return 0;
  }
  switch (word_at(in)) {
  case OPENGL_GETINFO: return pdev->bitsPerPixel == 16 ? 1 : 0;
  case ESCAPE_BOARD: return 1;
  default: return 0;
  }
}

static ULONG opengl_cmd(SURFOBJ *, DisplayPdev *, ULONG, PVOID, ULONG, PVOID) { return 0; }

// The registry name under which opengl32 finds the client driver; offered in 16-bit modes only.
static ULONG opengl_info(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (inSize < 4 || word_at(in) != 0 || pdev->bitsPerPixel != 16 || outSize < sizeof(OPENGL_INFO)) {
    return 0;
  }
  static const char kName[] = "KORA128";
  OPENGL_INFO info;
  memset(&info, 0, sizeof(info));
  info.Version = 2;
  info.DriverVersion = 0x10000;
  for (size_t i = 0; i < sizeof(kName); i++) {
    info.DriverName[i] = (unsigned char)kName[i];
  }
  memcpy(out, &info, sizeof(info));
  return 1;
}

static ULONG set_gamma(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG, PVOID) {
  return EscapeSetGammaRamp(pdev, inSize, in);
}

static ULONG get_gamma(SURFOBJ *, DisplayPdev *pdev, ULONG, PVOID, ULONG outSize, PVOID out) {
  return EscapeGetGammaRamp(pdev, outSize, out);
}

// A 4 MB window of the frame buffer mapped into the calling process by the miniport.
static ULONG map_frame_buffer(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  return EscapeMapFrameBuffer(pdev, inSize, in, outSize, out);
}

// The OpenGL client's rows: window registration, attach and push-buffer kick-off.
static ULONG window_setup(SURFOBJ *surface, DisplayPdev *, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  return EscapeWndObjSetup(surface, inSize, in, outSize, out);
}

static ULONG client_attach(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  return EscapeClientAttach(pdev, inSize, in, outSize, out);
}

static ULONG kickoff(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  return EscapeKickoff(pdev, inSize, in, outSize, out);
}

static const EscapeRow kEscapes[] = {
    {QUERYESCSUPPORT, query_support},
    {OPENGL_CMD, opengl_cmd},
    {OPENGL_GETINFO, opengl_info},
    {WNDOBJ_SETUP, window_setup},
    {ESCAPE_CLIENT_ATTACH, client_attach},
    {ESCAPE_SET_GAMMA_RAMP, set_gamma},
    {ESCAPE_GET_GAMMA_RAMP, get_gamma},
    {ESCAPE_KICKOFF, kickoff},
    {ESCAPE_MAP_FRAME_BUFFER, map_frame_buffer},
    {ESCAPE_BOARD, EscapeBoard},
    {ESCAPE_TOOL, EscapeTool},
};

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  DisplayPdev *pdev = pso ? (DisplayPdev *)pso->dhpdev : nullptr;
  if (!pdev) {
    return 0;
  }
  if (!pvIn) {
    cjIn = 0;
  }
  if (!pvOut) {
    cjOut = 0;
  }
  for (const EscapeRow &row : kEscapes) {
    if (row.escape == iEsc) {
      return row.proc(pso, pdev, cjIn, pvIn, cjOut, pvOut);
    }
  }
  return 0;
}
