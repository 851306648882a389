// What the tools read of the calling thread's OpenGL context inside the client driver.
#pragma once

#include "hw/hw_context.h"

// The current context's hardware record, or null before the first wglMakeCurrent. The table
// opengl32 forwards through is the live table inside the driver's context record, which starts
// with the hardware context.
const HwContext *ToolCurrentHardware(void);

// How a swap went, given the context's kick-off count before it: "through the chip's blit" when
// a ready context kicked its push buffer off, else "copied by the processor" (no board behind the
// screen, or a context whose hardware is lost).
const char *ToolSwapMeans(const HwContext *hc, unsigned kickoffsBefore);
