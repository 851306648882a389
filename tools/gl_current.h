// What the tools read of the calling thread's OpenGL context inside the client driver.
#pragma once

#include "hw/hw_context.h"

// The current context's hardware record, or null before the first wglMakeCurrent. The table
// opengl32 forwards through is the live table inside the driver's context record, which starts
// with the hardware context.
const HwContext *ToolCurrentHardware(void);

// How a swap went, given the context's count of chip swaps before it: "through the chip's blit"
// when the swap's copies went to the chip, else "copied by the processor" (no board behind the
// screen, a context whose hardware is lost, a back buffer that fell back to memory).
const char *ToolSwapMeans(const HwContext *hc, unsigned chipSwapsBefore);
