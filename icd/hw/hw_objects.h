// The client's chip objects: creation, binding and destruction (one run of words each).
#pragma once

#include "hw/hw_channel.h"

enum : GLuint {
  HW_OBJECT_COUNT = 26,
  HW_OBJECT_RUN_WORDS = 4 * HW_OBJECT_COUNT,  // creation or destruction
};

// 1, or 0 without a push buffer.
GLuint __glHwCreateObjects(HwChannelState *state);
GLuint __glHwBindObjects(HwChannelState *state);
GLuint __glHwDestroyObjects(HwChannelState *state);
// Words of the binding: 125, or 137 when the PCI heap has a DMA window.
GLuint __glHwBindingWords(const HwChannelState *state);
