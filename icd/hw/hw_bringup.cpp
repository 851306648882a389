// Bring-up and teardown of a context's chip channel. Every step done is one bit of `progress`, and
// the teardown undoes exactly the recorded steps. The channel itself (DirectDraw, the shared
// section, the resource manager's objects) is not reachable yet: the bring-up reads the settings
// and then fails, so every context is lost and draws in software.
#include "hw/hw_context.h"

GLboolean __glHwInit(HwContext *hc) {
  HwChannelState *state = &hc->hw;
  state->stateKind = HW_STATE_NONE;
  state->triState[HW_STATE_FOG_COLOR] = state->pointState[HW_STATE_FOG_COLOR] = 0xFFFFFFFFu;
  state->progress = 0;

  __glHwLoadSettings(state);
  state->progress |= HW_PROGRESS_SETTINGS;

  // The shared DirectDraw object is the next step; nothing answers for it yet.
  __glHwTeardown(hc, state);
  return GL_FALSE;
}

void __glHwTeardown(HwContext *hc, HwChannelState *state) {
  // Reading the settings left nothing to undo.
  state->progress &= ~HW_PROGRESS_SETTINGS;
}

void __glHwShutdown(HwContext *hc) {
  // A ready context would first send its last half with a notify and wait for it; no context gets
  // ready before the push buffer exists.
  __glHwTeardown(hc, &hc->hw);
}
