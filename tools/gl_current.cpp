/*
 * Steps back from the live dispatch table to the context record holding it, and tells chip swaps
 * from processor copies by counter.
 */
#include "gl_current.h"

#include <stddef.h>

#include "opengl32/front.h"

const HwContext *ToolCurrentHardware(void) {
  const char *table = (const char *)KvglCurrentTable();
  return table ? (const HwContext *)(table - offsetof(GlContext, dispatch)) : nullptr;
}

const char *ToolSwapMeans(const HwContext *hc, unsigned chipSwapsBefore) {
  if (hc && (unsigned)hc->hw.chipSwaps != chipSwapsBefore)
    return "through the chip's blit";
  return "copied by the processor";
}
