// General span picker: the stage arrays that the general triangle fill and the antialiased fill
// run each span through. With the alpha test off the stencil and depth stages come before the
// colour stages, so that hidden pixels are never shaded.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_util.h"
#include "frame/validate.h"

namespace {

// False when nothing may be drawn (depth GL_NEVER).
bool addFragmentTests(GlContext *gc, GlStageArrayBuilder &b, RasterModeFlags mode) {
  const bool offset = (mode & MODE_OFFSET_FILL) != 0;
  if (mode & MODE_STENCIL) {
    b.add(PICKED_STENCIL_TEST_SPAN, PICKED_STENCIL_TEST_STIPPLED_SPAN);
    if (!(mode & MODE_DEPTH)) {
      b.add(PICKED_STENCIL_PASS_SPAN, PICKED_STENCIL_PASS_STIPPLED_SPAN);
    } else if (offset) {
      b.add(PICKED_DEPTH_TEST_OFFSET_STENCIL_SPAN, PICKED_DEPTH_TEST_OFFSET_STENCIL_STIPPLED_SPAN);
    } else {
      b.add(PICKED_DEPTH_TEST_STENCIL_SPAN, PICKED_DEPTH_TEST_STENCIL_STIPPLED_SPAN);
    }
  } else if (mode & MODE_DEPTH) {
    if (gc->depthState.func == GL_NEVER) return false;
    if (offset) {
      b.add(PICKED_DEPTH_TEST_OFFSET_SPAN, PICKED_DEPTH_TEST_OFFSET_STIPPLED_SPAN);
    } else {
      b.add(PICKED_DEPTH_TEST_SPAN, PICKED_DEPTH_TEST_STIPPLED_SPAN);
    }
  }
  return true;
}

void setRun(GlContext *gc, GLushort id) {
  __glPickSlot(gc->procs.spanProcs.run, gc->picked.span.run, id);
}

}  // namespace

void __glPickSpanProcs(GlContext *gc) {
  GlSpanProcs &spans = gc->procs.spanProcs;
  const RasterModeFlags mode = gc->span.rasterMode;

  // Without an alpha-test table no fragment can be tested: draw nothing rather than guess.
  if (__glAlphaTableMissing(gc)) {
    setRun(gc, PICKED_SPAN_NOP);
    return;
  }

  GlPickedSpanArrays built{};
  GlSpanProcs procsBuilt{};
  GlStageArrayBuilder b{built.plain, built.masked, procsBuilt.plain, procsBuilt.masked,
                        PICK_SPAN_SLOTS, 0};

  if (!gc->viewportInside) b.add(PICKED_CLIP_SPAN, PICKED_NONE);
  if (mode & MODE_STIPPLE) b.add(PICKED_STIPPLE_SPAN, PICKED_STIPPLE_STIPPLED_SPAN);
  if (!(mode & MODE_ALPHATEST) && !addFragmentTests(gc, b, mode)) {
    setRun(gc, PICKED_SPAN_NOP);  // no span is drawn at all
    return;
  }

  GLushort shade;
  if (mode & MODE_RGBA) {
    shade = (mode & MODE_SMOOTH) ? PICKED_SHADE_RGBA_SPAN : PICKED_FLAT_RGBA_SPAN;
  } else {
    shade = (mode & MODE_SMOOTH) ? PICKED_SHADE_CI_SPAN : PICKED_FLAT_CI_SPAN;
  }
  b.add(shade, shade);
  if (mode & MODE_TEXTURE) b.add(PICKED_TEXTURE_SPAN, PICKED_TEXTURE_STIPPLED_SPAN);
  if (mode & MODE_FOG) {
    if (gc->hintState.fog == GL_NICEST) {
      b.add(PICKED_FOG_SPAN_PER_PIXEL, PICKED_FOG_SPAN_PER_PIXEL_MASKED);
    } else {
      b.add(PICKED_FOG_SPAN, PICKED_FOG_SPAN_MASKED);
    }
  }
  if (mode & MODE_ALPHATEST) {
    b.add(PICKED_ALPHA_TEST_SPAN, PICKED_ALPHA_TEST_STIPPLED_SPAN);
    if (!addFragmentTests(gc, b, mode)) {
      setRun(gc, PICKED_SPAN_NOP);
      return;
    }
  }

  const bool twoBuffers = gc->access.twoBuffers != 0;
  const GLint firstPerBuffer = b.count;
  const BufferObject *draw = gc->drawBuffer;
  if (gc->access.drawMask == 0 || !draw) {
    b.add(PICKED_SPAN_NOP, PICKED_SPAN_NOP);  // no colour buffer: the tests still update
  } else {
    // The buffer's own store blends, applies the logic op, dithers and masks by itself.
    b.addProcs(PICKED_DRAW_BUFFER_STORE_SPAN, PICKED_DRAW_BUFFER_STORE_MASKED_SPAN,
               draw->storeSpan ? draw->storeSpan : __glPickedProcAs<GlSpanRunProc>(PICKED_SPAN_NOP),
               draw->storeMaskedSpan ? draw->storeMaskedSpan
                                     : __glPickedProcAs<GlSpanRunProc>(PICKED_SPAN_NOP));
  }

  built.run = twoBuffers ? PICKED_PROCESS_SPAN_TWO_BUFFERS : PICKED_PROCESS_SPAN;
  gc->picked.span = built;
  for (GLint i = 0; i < PICK_SPAN_SLOTS; i++) {
    spans.plain[i] = procsBuilt.plain[i];
    spans.masked[i] = procsBuilt.masked[i];
  }
  spans.count = b.count;
  spans.firstPerBuffer = twoBuffers ? firstPerBuffer : b.count;
  spans.run = __glPickedProcAs<GlSpanRunProc>(built.run);
}
