// The bring-up's DirectDraw step. The window-system layer's shared DirectDraw object does not
// exist yet: the step holds nothing and succeeds, so that the channel can come up; surfaces and
// textures that would need DirectDraw stay in system memory meanwhile.
#include "hw/hw_context.h"

GLboolean __glHwGetDirectDraw(HwChannelState *state) {
  state->directDraw = nullptr;
  state->progress |= HW_PROGRESS_DIRECT_DRAW;
  return GL_TRUE;
}

void __glHwPutDirectDraw(HwChannelState *state) { state->directDraw = nullptr; }
