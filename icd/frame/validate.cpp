// State validation: derive RasterModeFlags and the need masks from the GL state and run the
// pickers that the dirty bits select, once per batch of state changes.
#include "frame/validate.h"

#include <cstring>

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/window_watch.h"
#include "hw/drawable.h"
#include "raster/buffer.h"

// Built by the lighting and code-generator subsystems; validation runs without them until they are.
void __glValidateLighting(GlContext *gc) __attribute__((weak));
GLboolean __glLockDrawableBuffers(GlContext *gc, GLuint mask) __attribute__((weak));
void __glUnlockDrawableBuffers(GlContext *gc, GLuint mask) __attribute__((weak));

namespace {

// Float tests on the bit pattern: -0.0 counts as zero.
bool nonzero(GLfloat f) {
  GLuint bits;
  memcpy(&bits, &f, sizeof bits);
  return (bits & 0x7FFFFFFFu) != 0;
}

void call(GlProc proc, GlContext *gc) {
  if (proc) proc(gc);
}

bool enabled(const GlContext *gc, GLuint bit) { return (gc->enables.enableFlags & bit) != 0; }

// The eye-space needs of one coordinate's generation mode.
GLuint texGenNeeds(GLenum mode) {
  if (mode == GL_EYE_LINEAR) return VTX_EYE;
  if (mode == GL_SPHERE_MAP) return VTX_EYE_NORMAL | VTX_EYE;
  return 0;
}

bool anyLocalLight(const GlContext *gc) {
  const GLuint lights = gc->enables.lightEnables;
  for (GLint i = 0; i < gc->limits.maxLights; i++) {
    if ((lights & (1u << i)) && nonzero(gc->lightingState.lightSources[i].eyePosition[3])) return true;
  }
  return false;
}

}  // namespace

RasterModeFlags __glComputeRasterMode(GlContext *gc) {
  const WglVisual &visual = gc->visual;
  const GlColorBufferState &cb = gc->colorBufferState;
  const bool rgba = visual.rgbaMode != 0;
  RasterModeFlags mode = 0;

  if (rgba) mode |= MODE_RGBA;
  if (gc->lightingState.shadeModel == GL_SMOOTH) mode |= MODE_SMOOTH | MODE_SMOOTH_COLOR;
  if (enabled(gc, ENABLE_DEPTH_TEST) && visual.haveDepth) mode |= MODE_DEPTH | MODE_ZBUFFER;
  if (gc->picked.enabledUnits & 1) mode |= MODE_TEXTURE;
  if (enabled(gc, ENABLE_POLYGON_STIPPLE)) mode |= MODE_STIPPLE;
  if (enabled(gc, ENABLE_STENCIL_TEST) && visual.haveStencil) mode |= MODE_STENCIL;
  if (enabled(gc, ENABLE_DITHER) && gc->buffers.frontBuffer.bytesPerPixel < 3) {
    mode |= MODE_DITHER;
  }
  if (rgba ? enabled(gc, ENABLE_COLOR_LOGIC_OP) : enabled(gc, ENABLE_INDEX_LOGIC_OP)) {
    mode |= MODE_LOGICOP;
  }
  if (rgba && enabled(gc, ENABLE_BLEND) && !enabled(gc, ENABLE_COLOR_LOGIC_OP)) mode |= MODE_BLEND;
  if (rgba && enabled(gc, ENABLE_ALPHA_TEST)) mode |= MODE_ALPHATEST;
  if (enabled(gc, ENABLE_LIGHTING) && gc->lightingState.lightModel.twoSide) mode |= MODE_TWOSIDED;

  if (rgba) {
    const GLboolean *m = cb.colorWriteMask;
    if (!m[0] || !m[1] || !m[2] || (!m[3] && visual.alphaBits > 0)) mode |= MODE_MASKED;
  } else {
    const GLuint full = visual.indexBits >= 32 ? 0xFFFFFFFFu : (1u << visual.indexBits) - 1;
    if (cb.indexWriteMask != full) mode |= MODE_MASKED;
  }

  if (enabled(gc, ENABLE_FOG)) mode |= MODE_FOG;
  if (enabled(gc, ENABLE_LINE_STIPPLE)) mode |= MODE_LINE_STIPPLE;
  if (enabled(gc, ENABLE_CULL_FACE)) mode |= MODE_CULL;

  if ((mode & MODE_DEPTH) &&
      (nonzero(gc->polygonState.offsetFactor) || nonzero(gc->polygonState.offsetUnits))) {
    if (enabled(gc, ENABLE_POLYGON_OFFSET_POINT)) mode |= MODE_OFFSET_POINT;
    if (enabled(gc, ENABLE_POLYGON_OFFSET_LINE)) mode |= MODE_OFFSET_LINE;
    if (enabled(gc, ENABLE_POLYGON_OFFSET_FILL)) mode |= MODE_OFFSET_FILL;
  }

  if ((cb.drawBuffer == GL_FRONT || cb.drawBuffer == GL_FRONT_AND_BACK) && gc->bufferSet) {
    // The front's lock takes the window's place and clip list as they are now, so that the clip
    // chosen here is the one the primitive's own lock finds (unless the window changes again).
    if (gc->access.accessCount == 0 && __glLockDrawableBuffers && __glLockDrawableBuffers(gc, BUFFER_FRONT))
      __glUnlockDrawableBuffers(gc, BUFFER_FRONT);
    if (gc->bufferSet->windowClip) mode |= MODE_WINDOW_CLIP;
  }

  const TextureObject *tex = gc->picked.unitTexture[0];
  if ((mode & MODE_TEXTURE) && tex) {
    if (gc->hintState.perspectiveCorrection != GL_FASTEST || tex->magFilter != tex->minFilter) {
      mode |= MODE_TEX_PERSPECTIVE;
    }
    if (tex->minFilter != GL_NEAREST && tex->minFilter != GL_LINEAR) mode |= MODE_MIPMAP;
  }
  return mode;
}

void __glComputeNeedMasks(GlContext *gc) {
  const RasterModeFlags mode = gc->span.rasterMode;
  const bool lighting = enabled(gc, ENABLE_LIGHTING);
  const bool twoSided = gc->lightingState.lightModel.twoSide != 0;

  GLuint t = 0;
  if (mode & MODE_TEXTURE) {
    const TextureUnitState &unit0 = gc->texture.units[0];
    const GLuint genEnables = gc->enables.unitEnables[0];
    t = VTX_TEXTURE;
    if (genEnables & UNIT_TEXGEN_S) t |= texGenNeeds(unit0.texGen[0].mode);
    if (genEnables & UNIT_TEXGEN_T) t |= texGenNeeds(unit0.texGen[1].mode);
  }

  GLuint l = 0;
  if (lighting) {
    l = VTX_EYE_NORMAL;
    if (gc->lightingState.lightModel.localViewer || anyLocalLight(gc)) l |= VTX_EYE;
  }

  if (enabled(gc, ENABLE_FOG)) {
    t |= VTX_EYE;
    // Per-pixel fog needs the eye distance only; any other hint installs a vertex fog procedure.
    if (gc->hintState.fog != GL_NICEST) t |= VTX_FOG;
  }
  if (gc->enables.clipPlaneEnables) t |= VTX_EYE;
  // The clippers interpolate texture coordinates from complete vertices only.
  if (__glFeedbackWantsTexture(gc)) t |= VTX_TEXTURE;

  GlVertexBuffer &vb = gc->vertices;
  vb.vertexNeeds = t;
  vb.frontNeeds = t | l;
  vb.backNeeds = t | l;
  if (lighting || (mode & MODE_SMOOTH_COLOR)) {
    vb.frontNeeds |= VTX_FRONT_COLOR;
    vb.backNeeds |= twoSided ? VTX_BACK_COLOR : VTX_FRONT_COLOR;
  }
  if (gc->lightingState.shadeModel == GL_SMOOTH || gc->vertexCache.enabled) {
    vb.finishNeeds = (vb.frontNeeds | vb.backNeeds) & ~VTX_TEXTURE;
  } else {
    vb.finishNeeds = 0;
  }
}

void __glValidateState(GlContext *gc) {
  GlProcs &procs = gc->procs;

  if (gc->dirtyMask & DIRTY_TEXTURE) gc->dirtyMask |= DIRTY_GENERAL;
  GLuint dirty = gc->dirtyMask;

  // A change that touches only vertex arrays leaves every derived word as it is.
  if (gc->derivedDirtyMask == 0 && dirty == DIRTY_ARRAYS) {
    call(procs.pickArrayProcs, gc);
    gc->dirtyMask = 0;
    return;
  }

  const bool general = (dirty & (DIRTY_GENERAL | DIRTY_LIGHTING)) != 0;
  if (general) __glComputeEnabledTextures(gc);

  gc->span.rasterMode = __glComputeRasterMode(gc);
  // Stencil tables whose allocation failed keep the stencil test out of every path; the stencil
  // buffer's pick (below, on general changes) tries to build them again.
  if (!general && !gc->buffers.stencilBuffer.stencilTestTable) gc->span.rasterMode &= ~MODE_STENCIL;

  bool alphaTableMissing = false;
  if (general) {
    __glComputeNeedMasks(gc);
    __glOgSetSlotIdentity(gc);

    BufferObject *front = &gc->buffers.frontBuffer;
    BufferObject *back = &gc->buffers.backBuffer;
    if (front->pick) front->pick(gc, front);
    if (gc->visual.doubleBuffered && back->pick) back->pick(gc, back);
    BufferObject *stencil = &gc->buffers.stencilBuffer;
    if (gc->visual.haveStencil && stencil->pick) stencil->pick(gc, stencil);

    call(procs.pickBufferProcs, gc);
    call(procs.pickFragmentProcs, gc);
    call(procs.pickMatrixProcs, gc);
    if (__glValidateLighting) __glValidateLighting(gc);
    call(procs.pickColorMaterialProcs, gc);
    call(procs.pickTextureProcs, gc);
    call(procs.pickTexGenProcs, gc);
    call(procs.pickBlendProcs, gc);
    call(procs.pickFogProcs, gc);
    call(procs.pickClipInterpProcs, gc);
    call(procs.pickLineClipProcs, gc);
    call(procs.pickBitmapProcs, gc);

    if (gc->derivedDirtyMask & DERIVED_ALPHA) alphaTableMissing = !__glBuildAlphaTestTable(gc);
    call(procs.computeClipBox, gc);
  }

  if (dirty & DIRTY_STIPPLE) call(procs.convertStipple, gc);
  if ((dirty & DIRTY_DEPTH) && procs.pickDepthProcs) procs.pickDepthProcs(gc);
  if (dirty & DIRTY_PICK_TRIANGLES) {
    call(procs.pickVertexProcs, gc);
    call(procs.pickSpanProcs, gc);
    call(procs.pickTriangleProcs, gc);
  }
  if (dirty & DIRTY_PICK_POINTS) call(procs.pickPointProcs, gc);
  if (dirty & DIRTY_PICK_LINES) call(procs.pickLineProcs, gc);
  if (dirty & DIRTY_PICK_PIXELS) call(procs.pickPixelProcs, gc);
  if (dirty & DIRTY_PICK_ARRAYS) call(procs.pickArrayProcs, gc);

  gc->derivedDirtyMask = 0;
  gc->dirtyMask = 0;
  // A table that could not be allocated is asked for again by the next validation.
  if (alphaTableMissing) gc->derivedDirtyMask = DERIVED_ALPHA;
}

// The drawable's shared state is read under its lock (hw/drawable.h).
void __glValidateSoftware(GlContext *gc) {
  __wglLockDrawableState(gc->bufferSet);
  gc->procs.validateState(gc);
  __wglUnlockDrawableState(gc->bufferSet);
}

GLboolean __glValidateForReentry(GlContext *gc) {
  __glFollowWindowIfChanged(gc);
  if (gc->beginMode != BEGIN_MODE_NEEDS_VALIDATION) return GL_FALSE;
  gc->procs.validate(gc);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  return GL_TRUE;
}

void __glWindowChanged(GlContext *gc) {
  if (gc->beginMode == BEGIN_MODE_INSIDE) return;
  gc->windowStampSeen = __atomic_load_n(gc->windowStamp, __ATOMIC_RELAXED);
  if (gc->imports.followWindow) gc->imports.followWindow(gc);
  gc->dirtyMask |= DIRTY_ALL;
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
}

void __glValidateIfNeeded(GlContext *gc) {
  if (gc->beginMode != BEGIN_MODE_NEEDS_VALIDATION) return;
  gc->procs.validate(gc);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
}

void __glValidateBeforeRead(GlContext *gc) {
  if (gc->beginMode == BEGIN_MODE_INSIDE) return;
  __glFollowWindowIfChanged(gc);
  if (gc->beginMode != BEGIN_MODE_NEEDS_VALIDATION && gc->dirtyMask == 0) return;
  gc->procs.validate(gc);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
}
