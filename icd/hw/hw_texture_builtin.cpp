// The hardware context's built-in textures: white (bound while texturing is off), a disc for
// smooth points and a one-texel line across a 4 x 4 level for smooth lines. Each tries the PCI heap
// first and video memory second; without memory the record stays and the texture is not used.
#include <string.h>

#include "hw/hw_context.h"
#include "hw/hw_texture.h"

enum : GLushort {
  WHITE_CLEAR = 0x0FFF,  // ARGB 4-4-4-4 white with alpha 0
  WHITE_OPAQUE = 0xFFFF,
};
enum : GLint { POINT_TOP = 6, POINT_BOTTOM = 3, POINT_SIDE = 1 << POINT_TOP };
static const GLint DISC_SAMPLES = 4;  // per side of a texel

static HwTexMemory *NewBuiltin(HwChannelState *state, GLint log2Bottom, GLint log2Top, GLuint bytes) {
  HwTexMemory *record = (HwTexMemory *)GlobalAlloc(GPTR, sizeof(HwTexMemory));
  if (!record) return nullptr;
  record->log2Bottom = (GLubyte)log2Bottom;
  record->log2Top = (GLubyte)log2Top;
  __glHwSetCoordScale(record, log2Top);
  record->flags = TEX_NO_VIDMEM;
  if (!__glHwAllocTexMemory(state, record, bytes)) {
    record->flags = 0;
    __glHwAllocTexMemory(state, record, bytes);
  }
  return record;
}

static void FreeBuiltin(HwChannelState *state, HwTexMemory **slot) {
  if (!*slot) return;
  __glHwFreeTexMemory(state, *slot);
  GlobalFree((HGLOBAL)*slot);
  *slot = nullptr;
}

void __glHwCreateWhiteTexture(HwChannelState *state) {
  HwTexMemory *white = NewBuiltin(state, 2, 2, 32);
  if (white && white->cpuAddress) memset(white->cpuAddress, 0xFF, 32);
  state->whiteTexture = white;
}

// Alpha of a texel of a level of side `side`: the share of its samples that fall inside the disc
// inscribed in the level, in 16ths, made 0 to 15.
static GLushort DiscTexel(GLint x, GLint y, GLint side) {
  const float r = side / 2.0f;
  GLint inside = 0;
  for (GLint j = 0; j < DISC_SAMPLES; j++)
    for (GLint i = 0; i < DISC_SAMPLES; i++) {
      const float dx = x + (i + 0.5f) / DISC_SAMPLES - r, dy = y + (j + 0.5f) / DISC_SAMPLES - r;
      if (dx * dx + dy * dy <= r * r) inside++;
    }
  const GLuint alpha = (GLuint)(inside * 15 + DISC_SAMPLES * DISC_SAMPLES / 2) / (DISC_SAMPLES * DISC_SAMPLES);
  return (GLushort)(alpha << 12 | WHITE_CLEAR);
}

void __glHwCreatePointTexture(HwChannelState *state) {
  HwTexMemory *point = NewBuiltin(state, POINT_BOTTOM, POINT_TOP, 10880);
  state->pointTexture = point;
  if (!point || !point->cpuAddress) return;
  GLushort image[POINT_SIDE * POINT_SIDE];
  for (GLint n = 0; n <= POINT_TOP - POINT_BOTTOM; n++) {
    const GLint side = POINT_SIDE >> n;
    for (GLint y = 0; y < side; y++)
      for (GLint x = 0; x < side; x++) image[y * side + x] = DiscTexel(x, y, side);
    __glHwUploadLevel(image, n, point, side, side);
  }
}

void __glHwCreateLineTexture(HwChannelState *state) {
  HwTexMemory *line = NewBuiltin(state, 2, 2, 32);
  state->lineTexture = line;
  if (!line || !line->cpuAddress) return;
  GLushort image[16];
  for (GLint i = 0; i < 16; i++) image[i] = i / 4 == 1 ? WHITE_OPAQUE : WHITE_CLEAR;
  __glHwUploadLevel(image, 0, line, 4, 4);
}

void __glHwFreeWhiteTexture(HwChannelState *state) { FreeBuiltin(state, &state->whiteTexture); }
void __glHwFreePointTexture(HwChannelState *state) { FreeBuiltin(state, &state->pointTexture); }
void __glHwFreeLineTexture(HwChannelState *state) { FreeBuiltin(state, &state->lineTexture); }
