// The line and point pickers: the chip's quads where they draw the current state, otherwise the
// software procedure the generic picker chose, reached through a wrapper that first finishes the
// chip's queue.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_procs.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"

namespace {

// States no line or point writer draws, whatever the primitive.
constexpr RasterModeFlags kSoftwareModes = MODE_STENCIL | MODE_LOGICOP | MODE_MASKED;

// With texturing: what the triangles draw in software (a bordered level, the GL_BLEND
// environment, GL_DECAL over texels with alpha) and alpha textures go to software, and so do
// smooth primitives, whose quads carry the built-in texture instead.
bool TexturedInSoftware(GlContext *gc, bool smooth) {
  if (!(gc->span.rasterMode & MODE_TEXTURE)) return false;
  const TextureObject *tex = gc->textureUnits.textureInUse;
  return smooth || (tex && tex->levels[0]->baseFormat == GL_ALPHA) || __glHwTextureEnvInSoftware(gc);
}

// A smooth primitive needs its built-in texture in memory the chip reads.
bool BuiltinMissing(bool smooth, const HwTexMemory *builtin) {
  return smooth && (!builtin || !builtin->kind || !builtin->cpuAddress);
}

// Blend pairs the chip cannot blend as GL does (additive (GL_SRC_ALPHA, GL_ONE) among them) go to
// software like the states above.
bool Drawable(GlContext *gc, RasterModeFlags software, bool smooth, const HwTexMemory *builtin) {
  const HwChannelState *state = &((HwContext *)gc)->hw;
  return gc->renderMode == GL_RENDER && !state->softwareFallback && !(gc->span.rasterMode & software) &&
         !TexturedInSoftware(gc, smooth) && !BuiltinMissing(smooth, builtin) && __glHwBlendDrawnByChip(gc);
}

}  // namespace

void __glHwPickLineProcs(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  __glPickLineProcs(gc);
  const bool smooth = (gc->enables.enableFlags & ENABLE_LINE_SMOOTH) != 0;
  if (Drawable(gc, kSoftwareModes | MODE_LINE_STIPPLE, smooth, hc->hw.lineTexture)) {
    gc->procs.renderLine = smooth ? __glHwSmoothLine : __glHwLine;
    hc->hw.lineStateDirty = 1;
    return;
  }
  hc->savedLineProc = gc->procs.renderLine;
  gc->procs.renderLine = __glHwFlushThenLine;
}

void __glHwPickPointProcs(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  __glPickPointProcs(gc);
  const bool smooth = (gc->enables.enableFlags & ENABLE_POINT_SMOOTH) != 0;
  if (Drawable(gc, kSoftwareModes | MODE_STIPPLE, smooth, hc->hw.pointTexture)) {
    gc->procs.renderPoint = smooth ? __glHwSmoothPoint : __glHwPoint;
    hc->hw.pointStateDirty = 1;
    return;
  }
  hc->savedPointProc = gc->procs.renderPoint;
  gc->procs.renderPoint = __glHwFlushThenPoint;
}
