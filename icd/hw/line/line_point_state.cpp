// The line and point state sets, derived from the triangle set so that switching between kinds
// of primitive costs one state load, and the quad writer that lines and points share.
#include "frame/context.h"
#include "frame/enables.h"
#include "hw/hw_quad.h"
#include "hw/hw_texture.h"

namespace {

enum : GLuint {
  BUILTIN_FORMAT_CODE = 0x200000,  // ARGB 4-4-4-4
  CONTROL_FILTERED = 0x2,
  SECOND_PASS_MASK = 0x0FFFF2FF,
};

// The set from the triangle set; a smooth primitive reads its built-in texture, filtered.
void LoadSet(GlContext *gc, GLuint *set, const HwTexMemory *builtin) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->triStateDirty) __glHwComputeState(gc);
  const GLuint *tri = state->triState;
  for (GLint i = 0; i < HW_STATE_WORDS; i++) set[i] = tri[i];
  if (builtin) {
    set[HW_STATE_TEX_OFFSET] = builtin->dmaOffset;
    set[HW_STATE_TEX_FORMAT] =
        (GLuint)builtin->log2Bottom << 24 | (GLuint)builtin->log2Top << 28 | BUILTIN_FORMAT_CODE;
    set[HW_STATE_CONTROL] |= CONTROL_FILTERED;
  }
  state->stateKind = HW_STATE_NONE;
}

GLuint *SetOf(HwChannelState *state, GLubyte kind) {
  return kind == HW_STATE_LINE ? state->lineState : state->pointState;
}

}  // namespace

void __glHwLoadLineState(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const bool smooth = (gc->enables.enableFlags & ENABLE_LINE_SMOOTH) != 0;
  LoadSet(gc, state->lineState, smooth ? state->lineTexture : nullptr);
  state->lineStateDirty = 0;
}

void __glHwLoadPointState(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const bool smooth = (gc->enables.enableFlags & ENABLE_POINT_SMOOTH) != 0;
  LoadSet(gc, state->pointState, smooth ? state->pointTexture : nullptr);
  state->pointStateDirty = 0;
}

void __glHwPrepareQuadState(GlContext *gc, GLubyte kind) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (kind == HW_STATE_LINE && state->lineStateDirty) __glHwLoadLineState(gc);
  if (kind == HW_STATE_POINT && state->pointStateDirty) __glHwLoadPointState(gc);
}

GLuint __glHwQuadColor(const HwChannelState *state, const GlVertex *v) {
  return __glHwVertexColorWord(state, v->color);
}

HwPacketAttribs __glHwPointAttribs(GlContext *gc, const GlVertex *v, GLuint color) {
  if (!(gc->span.rasterMode & MODE_TEXTURE)) return {color, 0.0f, v->invW, 0.0f, 0.0f};
  const HwChannelState *state = &((HwContext *)gc)->hw;
  HwPacketAttribs a = {color, 0.0f, 0.0f, 0.0f, 0.0f};
  __glHwTexCoordsOf(v, &a.s, &a.t, &a.rhw);
  a.s -= state->texCoordBias;
  a.t -= state->texCoordBias;
  __glHwRecentreRepeated(gc->textureUnits.textureInUse, &a, 1);
  return a;
}

void __glHwWriteQuad(GlContext *gc, GLubyte kind, const HwTexMemory *builtin, const HwQuadCorner *corners,
                     GLint count) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  __glHwPrepareQuadState(gc, kind);
  const GLuint *set = SetOf(state, kind);
  const GLint repeated = count - 2;
  const bool twoPasses = state->secondPass != HW_NO_SECOND_PASS;
  const GLuint words = (GLuint)count * (1 + HW_VERTEX_WORDS) +
                       (twoPasses ? 4 + (GLuint)repeated * (1 + HW_VERTEX_WORDS) : 0);
  // A half that cannot take the words goes out first, and the next half starts without the state.
  const bool load = state->stateKind != kind || state->writeOffset + words > state->halfWords;
  GLuint *w = __glHwReserve(state, words + (load ? (GLuint)HW_STATE_LOAD_WORDS : 0u));
  if (load) {
    // The built-in texture is read through the DMA window of its own memory kind.
    const GLuint object = builtin ? builtin->kind : state->triangleObject;
    *w++ = HW_HEADER_SET_TRIANGLE_OBJECT;
    *w++ = object;
    *w++ = HW_HEADER_STATE_WORDS;
    for (GLint i = 0; i < HW_STATE_WORDS; i++) *w++ = set[i];
    // The triangle writers' short load must not assume the chip still holds their object.
    if (object != state->triangleObject) state->rebindObject = 1;
    state->stateKind = kind;
  }
  static const GLuint kControls[4] = {HW_CONTROL_FIRST, HW_CONTROL_SECOND, HW_CONTROL_THIRD, HW_CONTROL_FOURTH};
  for (GLint i = 0; i < count; i++) {
    *w++ = HW_ONE_PACKET_RUN;
    w = __glHwWritePacketAt(gc, w, kControls[i], corners[i].x, corners[i].y, corners[i].z, corners[i].fog,
                            corners[i].a);
  }
  if (twoPasses) {
    const GLuint control = set[HW_STATE_CONTROL];
    *w++ = HW_HEADER_CONTROL_WORD;
    *w++ = (control & SECOND_PASS_MASK) | state->secondPass;
    for (GLint i = count - repeated; i < count; i++) {
      *w++ = HW_ONE_PACKET_RUN;
      w = __glHwWritePacketAt(gc, w, kControls[i], corners[i].x, corners[i].y, corners[i].z, corners[i].fog,
                            corners[i].a);
    }
    *w++ = HW_HEADER_CONTROL_WORD;
    *w++ = control;
  }
  state->pending = 1;
}
