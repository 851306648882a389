#include "gl_current.h"

#include <stddef.h>

#include "opengl32/front.h"

const HwContext *ToolCurrentHardware(void) {
  const char *table = (const char *)KvglCurrentTable();
  return table ? (const HwContext *)(table - offsetof(GlContext, dispatch)) : nullptr;
}

const char *ToolSwapMeans(const HwContext *hc, unsigned kickoffsBefore) {
  if (hc && hc->hw.ready && !hc->hw.lost && (unsigned)hc->hw.kickoffCount != kickoffsBefore)
    return "through the chip's blit";
  return "copied by the processor";
}
