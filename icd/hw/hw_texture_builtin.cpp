// The hardware context's three built-in textures (white, point and line) and the eviction of every
// resident texture after a display-mode change. Until textures are uploaded to the chip a built-in
// texture is a record that holds no texture memory, and nothing is resident to evict.
#include "hw/hw_context.h"
#include "hw/hw_texture.h"
#include "hw/hw_texture_builtin.h"

static HwTexMemory *NewRecord(void) { return (HwTexMemory *)GlobalAlloc(GMEM_ZEROINIT, sizeof(HwTexMemory)); }

static void FreeRecord(HwTexMemory **record) {
  if (*record)
    GlobalFree((HGLOBAL)*record);
  *record = nullptr;
}

void __glHwCreateWhiteTexture(HwChannelState *state) { state->whiteTexture = NewRecord(); }
void __glHwCreatePointTexture(HwChannelState *state) { state->pointTexture = NewRecord(); }
void __glHwCreateLineTexture(HwChannelState *state) { state->lineTexture = NewRecord(); }
void __glHwFreeWhiteTexture(HwChannelState *state) { FreeRecord(&state->whiteTexture); }
void __glHwFreePointTexture(HwChannelState *state) { FreeRecord(&state->pointTexture); }
void __glHwFreeLineTexture(HwChannelState *state) { FreeRecord(&state->lineTexture); }

void __glHwEvictAll(HwChannelState *state) {}
