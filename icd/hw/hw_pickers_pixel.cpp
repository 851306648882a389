// The hardware context's fog, texture-generation, bitmap and pixel pickers and the flush-first
// wrappers of the software bitmap and pixel-rectangle procedures: the chip draws none of these,
// so every one of them first lets the chip finish what it has queued in the same buffers.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_procs.h"
#include "frame/pick_util.h"
#include "frame/validate.h"
#include "hw/hw_state.h"
#include "pixel/fast_direct.h"
#include "pixel/span_chain.h"
#include "raster/bitmap.h"
#include "vertex/matrix.h"
#include "vertex/prim.h"

namespace {

template <class T>
GlProc AsProc(T proc) {
  return reinterpret_cast<GlProc>(reinterpret_cast<GlAnyProc>(proc));
}

}  // namespace

void __glHwFinishIfPending(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  if (!hc->hw.pending) return;
  __glHwWaitPending(gc);
  hc->hw.pending = 0;
}

// The chip fogs by the per-vertex factor whatever the hint asks, so the factor is always computed.
void __glHwPickFogProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  const bool fog = (gc->enables.enableFlags & ENABLE_FOG) != 0;
  __glPickSlot(procs.fogFragment, picked.fogFragment, fog ? PICKED_FOG_FRAGMENT : PICKED_NONE);
  __glPickSlot(procs.fogColor, picked.fogColor, fog ? PICKED_FOG_COLOR : PICKED_NONE);
  const GLushort vertex = !fog                           ? PICKED_NONE
                          : gc->fogState.mode == GL_LINEAR ? PICKED_FOG_VERTEX_LINEAR_FACTOR
                                                           : PICKED_FOG_VERTEX_FACTOR;
  __glPickSlot(procs.fogVertex, picked.fogVertex, vertex);
  // The need masks leave the factor out at GL_NICEST, where software fogs per pixel: the vertices
  // must carry it for the chip all the same.
  if (fog) {
    GlVertexBuffer &vb = gc->vertices;
    vb.vertexNeeds |= VTX_FOG;
    vb.frontNeeds |= VTX_FOG;
    vb.backNeeds |= VTX_FOG;
    if (vb.finishNeeds) vb.finishNeeds |= VTX_FOG;
  }
}

// The software choice, except that without generation and with an identity texture matrix the
// vertex's own coordinates are already the ones to draw with: nothing is done per vertex.
void __glHwPickTexGenProcs(GlContext *gc) {
  __glPickTexGenProcs(gc);
  const GLuint gen = gc->enables.unitEnables[0] & (UNIT_TEXGEN_S | UNIT_TEXGEN_T | UNIT_TEXGEN_R | UNIT_TEXGEN_Q);
  const GlMatrixStackEntry *top = gc->transform.textureStack.top;
  if (gen == 0 && top && top->matrix.type == MATRIX_IDENTITY) {
    gc->picked.calcTexture = PICKED_NONE;
    gc->procs.calcTexture = gc->procs.calcRasterTexture =
        reinterpret_cast<GlVertexProc>(reinterpret_cast<GlAnyProc>(__glNop));
  }
}

// Bitmaps are always drawn in software, so the software choice always sits behind the wrapper.
void __glHwPickBitmapProcs(GlContext *gc) {
  __glPxPickBitmapProc(gc);
  ((HwContext *)gc)->savedBitmapProc = gc->procs.renderBitmap;
  gc->procs.renderBitmap = AsProc(__glHwFlushThenBitmap);
}

void __glHwPickPixelProcs(GlContext *gc) {
  __glPickPixelProcs(gc);
  GlProcs &procs = gc->procs;
  if (((HwContext *)gc)->hw.softwareFallback) {
    // The generic picker does not choose this one: put back what a wrapper may have replaced.
    procs.readToTexture = AsProc(__glPxReadToTexture);
    return;
  }
  procs.readToTexture = AsProc(__glHwFlushThenReadToTexture);
  procs.drawPixels = AsProc(__glHwFlushThenDrawPixels);
  procs.readPixels = AsProc(__glHwFlushThenReadPixels);
  procs.copyPixels = AsProc(__glHwFlushThenCopyPixels);
}

void __glHwFlushThenBitmap(GlContext *gc, const BitmapInfo *info, const GLubyte *bits) {
  __glHwFinishIfPending(gc);
  ((GlRenderBitmapProc)(GlAnyProc)((HwContext *)gc)->savedBitmapProc)(gc, info, bits);
}

void __glHwFlushThenDrawPixels(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               const GLvoid *pixels, GLboolean packed) {
  __glHwFinishIfPending(gc);
  __glPxDrawPixels(gc, width, height, format, type, pixels, packed);
}

void __glHwFlushThenReadPixels(GlContext *gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                               GLenum type, GLvoid *pixels) {
  __glHwFinishIfPending(gc);
  __glPxReadPixelsGeneric(gc, x, y, width, height, format, type, pixels);
}

void __glHwFlushThenCopyPixels(GlContext *gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format) {
  __glHwFinishIfPending(gc);
  __glPxCopyPixelsGeneric(gc, x, y, width, height, format);
}

void __glHwFlushThenReadToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info) {
  __glHwFinishIfPending(gc);
  __glPxReadToTexture(gc, tex, info);
}
