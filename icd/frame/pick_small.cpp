// The small pickers kept with validation: matrix stack procedures, fog, line clipping, bitmaps and
// the depth test.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_util.h"
#include "frame/validate.h"
#include "raster/depth.h"
#include "raster/fragment_proc.h"

// Turns current GL state into procedure choices, recording an identity beside each slot it fills
// through __glPickSlot. The pickers do not call one another, and each overwrites its own slots on
// every run, so one can be rerun alone after its state changes. The depth picker differs: it
// indexes a table, tells the depth buffer of the choice and returns the index.
void __glPickMatrixProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  GLushort push = PICKED_PUSH_MODELVIEW, pop = PICKED_POP_MODELVIEW,
           identity = PICKED_LOAD_IDENTITY_MODELVIEW;
  if (gc->transform.matrixMode == GL_PROJECTION) {
    push = PICKED_PUSH_PROJECTION;
    pop = PICKED_POP_PROJECTION;
    identity = PICKED_LOAD_IDENTITY_PROJECTION;
  } else if (gc->transform.matrixMode == GL_TEXTURE) {
    push = PICKED_PUSH_TEXTURE_MATRIX;
    pop = PICKED_POP_TEXTURE_MATRIX;
    identity = PICKED_LOAD_IDENTITY_TEXTURE_MATRIX;
  }
  __glPickSlot(procs.pushMatrix, picked.pushMatrix, push);
  __glPickSlot(procs.popMatrix, picked.popMatrix, pop);
  __glPickSlot(procs.loadIdentity, picked.loadIdentity, identity);
  if (procs.computeCullPosition && gc->transform.modelviewStack.top) {
    procs.computeCullPosition(gc, gc->transform.modelviewStack.top);
  }
}

// With fog off the three slots are emptied, so no earlier choice survives.
void __glPickFogProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  if (!(gc->enables.enableFlags & ENABLE_FOG)) {
    __glPickSlot(procs.fogFragment, picked.fogFragment, PICKED_NONE);
    __glPickSlot(procs.fogColor, picked.fogColor, PICKED_NONE);
    __glPickSlot(procs.fogVertex, picked.fogVertex, PICKED_NONE);
    return;
  }
  __glPickSlot(procs.fogFragment, picked.fogFragment, PICKED_FOG_FRAGMENT);
  __glPickSlot(procs.fogColor, picked.fogColor, PICKED_FOG_COLOR);
  GLushort vertex = PICKED_FOG_VERTEX_FACTOR;
  // The hint is tested before the mode, so GL_NICEST with GL_LINEAR still gets no vertex factor.
  if (gc->hintState.fog == GL_NICEST) {
    vertex = PICKED_NONE;  // fog per pixel
  } else if (gc->fogState.mode == GL_LINEAR) {
    vertex = PICKED_FOG_VERTEX_LINEAR_FACTOR;
  }
  __glPickSlot(procs.fogVertex, picked.fogVertex, vertex);
}

void __glPickLineClipProcs(GlContext *gc) {
  const GLushort clip = gc->lightingState.shadeModel == GL_FLAT ? PICKED_CLIP_CHECK_LINE_FLAT
                                                                 : PICKED_CLIP_CHECK_LINE_SMOOTH;
  __glPickSlot(gc->procs.clipLine, gc->picked.clipLine, clip);
  // Triangle clipping does not depend on the shade model.
  __glPickSlot(gc->procs.clipTriangle, gc->picked.clipTriangle, PICKED_CLIP_TRIANGLE);
}

void __glPickBitmapProcs(GlContext *gc) {
  __glPickSlot(gc->procs.renderBitmap, gc->picked.renderBitmap, PICKED_RENDER_BITMAP);
}

GLint __glPickDepthProcs(GlContext *gc) {
  BufferObject *depth = &gc->buffers.depthBuffer;
  const bool haveDepth = gc->visual.haveDepth != 0;
  // The flip comes before the function is read below, and it happens on every call, not just when
  // the depth state changed.
  if (haveDepth) __glFlipDepthEpoch(depth);

  // Without a depth buffer nothing keeps an effective function; the table index must still be
  // one of its 32 entries.
  GLenum func = depth->effectiveDepthFunc;
  if (func < GL_NEVER || func > GL_ALWAYS) func = gc->depthState.func;
  if (func < GL_NEVER || func > GL_ALWAYS) func = GL_LESS;

  // The index packs three choices: function 0 to 7, plus 8 with writes off, plus 16 above 16 bits.
  // GL_LEQUAL gives 3; with writes off and 24 bits it becomes 3 + 8 + 16 = 27.
  GLint index = static_cast<GLint>(func - GL_NEVER);
  if (!gc->depthState.writeEnable) index += 8;
  if (depth->bits > 16) index += 16;

  if (haveDepth && depth->depthPick) depth->depthPick(gc, depth, index);
  gc->procs.depthTestSpan = FragmentProcTable.depthCompare[index];
  return index;
}
