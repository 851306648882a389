// A hardware context record on its own, zero-filled as the context creator makes it, with just the
// GL state every chip writer reads (GL_LESS with writes, alpha GL_ALWAYS, blend GL_ONE / GL_ZERO,
// the texture environment) and a push-buffer half of 0x10000 words in the caller's memory, which
// the writers fill and the chip never sees. The hardware tests and the line writer's benchmark
// both start from it.
#pragma once

#include <cstdlib>

#include "frame/context.h"
#include "hw/hw_state.h"

inline HwContext *NewBareHwContext(TextureEnvironment *env, GLuint *half) {
  HwContext *hc = (HwContext *)calloc(1, sizeof(HwContext));
  GlContext *gc = &hc->gc;
  HwChannelState *state = &hc->hw;
  gc->contextFlags = CTX_HARDWARE;
  state->context = hc;
  gc->texture.units[0].env = env;
  gc->depthState.func = GL_LESS;
  gc->depthState.writeEnable = GL_TRUE;
  gc->colorBufferState.alphaFunc = GL_ALWAYS;
  gc->colorBufferState.blendSrc = GL_ONE;
  gc->colorBufferState.blendDst = GL_ZERO;
  state->halfWords = 0x10000;
  state->halfCpu = state->halfCpuBase[0] = state->halfCpuBase[1] = half;
  state->minWords = 0x10000;
  state->stateKind = HW_STATE_NONE;
  state->triStateDirty = 1;
  return hc;
}
