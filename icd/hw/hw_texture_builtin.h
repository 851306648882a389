// The built-in textures of the hardware context, made at bring-up and freed at teardown, and the
// eviction of every resident texture.
#pragma once

#include "hw/hw_channel.h"

void __glHwCreateWhiteTexture(HwChannelState *state);
void __glHwCreatePointTexture(HwChannelState *state);
void __glHwCreateLineTexture(HwChannelState *state);
void __glHwFreeWhiteTexture(HwChannelState *state);
void __glHwFreePointTexture(HwChannelState *state);
void __glHwFreeLineTexture(HwChannelState *state);
void __glHwEvictAll(HwChannelState *state);
