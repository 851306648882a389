// Line picker: the line vertex procedures, the render-line procedure and the line arrays that a
// line's pixels run through, from the window clip to the store.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_util.h"
#include "frame/validate.h"

namespace {

// The stencil and depth stages of a line. False when nothing may be drawn (depth GL_NEVER).
bool addFragmentTests(GlContext *gc, GlStageArrayBuilder &b, RasterModeFlags mode) {
  // The stages go into the array in run order. With stencil on, a stencil stage is followed by
  // exactly one more stage, the depth test that also serves the stencil or the plain stencil pass.
  if (mode & MODE_STENCIL) {
    b.add(PICKED_STENCIL_TEST_LINE_SPAN, PICKED_STENCIL_TEST_LINE_STIPPLED_SPAN);
    if (mode & MODE_DEPTH) {
      b.add(PICKED_DEPTH_TEST_STENCIL_LINE_SPAN, PICKED_DEPTH_TEST_STENCIL_LINE_STIPPLED_SPAN);
    } else {
      b.add(PICKED_STENCIL_PASS_LINE_SPAN, PICKED_STENCIL_PASS_LINE_STIPPLED_SPAN);
    }
  } else if (mode & MODE_DEPTH) {
    // Only the branch without stencil may give up on GL_NEVER: with stencil on, a failed depth
    // test can still change the stencil buffer, so those stages have to run.
    if (gc->depthState.func == GL_NEVER) return false;
    b.add(PICKED_DEPTH_TEST_LINE_SPAN, PICKED_DEPTH_TEST_LINE_STIPPLED_SPAN);
  }
  return true;
}

// The store of a line; the fast stores write straight into 8-bit index and 16-bit RGB buffers
// when nothing between the colour and the memory needs the general fragment store.
GLushort lineStore(GlContext *gc, RasterModeFlags mode) {
  const BufferObject *draw = gc->drawBuffer;
  // A missing draw buffer counts as generic, and the tests below check !generic first, so draw is
  // never dereferenced when null.
  const bool generic = !draw || draw->keepMask != 0 ||
                       (mode & (MODE_WINDOW_CLIP | MODE_BLEND | MODE_LOGICOP)) != 0;
  // Flat means that no stage varies the colour along the line. For example, an undithered 8-bit
  // index line with fog gets PICKED_STORE_LINE_CI8, without fog or smoothing the FLAT store.
  const bool flat = (mode & (MODE_FOG | MODE_TEXTURE | MODE_SMOOTH)) == 0;
  const bool dither = (mode & MODE_DITHER) != 0;
  if (!generic && !gc->visual.rgbaMode && draw->bytesPerPixel == 1) {
    if (dither) return flat ? PICKED_STORE_LINE_CI8_DITHER_FLAT : PICKED_STORE_LINE_CI8_DITHER;
    return flat ? PICKED_STORE_LINE_CI8_FLAT : PICKED_STORE_LINE_CI8;
  }
  if (!generic && gc->visual.rgbaMode && draw->bytesPerPixel == 2) {
    // The dithered 16-bit store has no flat variant, so flat is ignored here.
    if (dither) return PICKED_STORE_LINE_16_DITHER;
    return flat ? PICKED_STORE_LINE_16_FLAT : PICKED_STORE_LINE_16;
  }
  return PICKED_STORE_LINE_SPAN;
}

// Changes the runner alone; the stage arrays, counts and finish procedures keep what an earlier
// pick left in them.
void setRun(GlContext *gc, GLushort id) {
  __glPickSlot(gc->procs.lineSpanProcs.run, gc->picked.line.run, id);
}

}  // namespace

void __glPickLineProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  GlLineSpanProcs &lines = procs.lineSpanProcs;
  const RasterModeFlags mode = gc->span.rasterMode;

  __glPickSlot(procs.lineStripVertex, picked.lineStripVertex,
               gc->vertices.frontNeeds ? PICKED_LINE_STRIP_VERTEX_VALIDATE
                                       : PICKED_LINE_STRIP_VERTEX);
  __glPickSlot(procs.linesSecondVertex, picked.linesSecondVertex, PICKED_LINES_SECOND_VERTEX);

  // Feedback and selection replace the render-line procedure itself, so the line arrays are left
  // as they were.
  if (gc->renderMode == GL_FEEDBACK) {
    __glPickSlot(procs.renderLine, picked.renderLine, PICKED_FEEDBACK_LINE);
    return;
  }
  if (gc->renderMode == GL_SELECT) {
    __glPickSlot(procs.renderLine, picked.renderLine, PICKED_SELECT_LINE);
    return;
  }

  const bool smooth = (gc->enables.enableFlags & ENABLE_LINE_SMOOTH) != 0;
  __glPickSlot(procs.renderLine, picked.renderLine,
               smooth ? PICKED_ANTIALIASED_LINE : PICKED_ALIASED_LINE);

  // Without an alpha-test table no fragment can be tested: draw nothing rather than guess.
  const bool alphaTableMissing =
      __glAlphaTableMissing(gc);
  if (alphaTableMissing) {
    setRun(gc, PICKED_SPAN_NOP);
    return;
  }

  // Everything is built in locals and copied at the end, so an early return below never leaves the
  // context with half-built arrays.
  GlPickedLineArrays built{};
  GlLineSpanProcs procsBuilt{};
  GlStageArrayBuilder b{built.plain, built.masked, procsBuilt.plain, procsBuilt.masked,
                        PICK_LINE_SPAN_SLOTS, 0};

  bool wide = false;
  // The stipple can only be stage 0. Nothing before it can have masked a pixel, so its masked slot
  // stays empty.
  if (!smooth && (mode & MODE_LINE_STIPPLE)) b.add(PICKED_LINE_STIPPLE_SPAN, PICKED_NONE);
  if (!smooth && gc->lineState.integerWidth > 1) wide = true;
  // Index of the clip stage: 1 behind a stipple, else 0. A wide line uses it as widthStart, which
  // leaves the stipple out of that part.
  GLint first = b.count;
  b.add(PICKED_CLIP_LINE_SPAN, PICKED_CLIP_LINE_STIPPLED_SPAN);
  if (!smooth && !addFragmentTests(gc, b, mode)) {
    setRun(gc, PICKED_SPAN_NOP);  // nothing else is rebuilt: no line is drawn
    return;
  }

  GLushort shade;
  if (gc->visual.rgbaMode) {
    shade = (mode & MODE_SMOOTH) ? PICKED_SHADE_RGBA_SPAN : PICKED_FLAT_RGBA_SPAN;
  } else {
    shade = (mode & MODE_SMOOTH) ? PICKED_SHADE_CI_SPAN : PICKED_FLAT_CI_SPAN;
  }
  b.add(shade, shade);
  if (mode & MODE_TEXTURE) b.add(PICKED_TEXTURE_LINE_SPAN, PICKED_TEXTURE_LINE_STIPPLED_SPAN);
  if (mode & MODE_FOG) {
    if (gc->hintState.fog == GL_NICEST) {
      b.add(PICKED_FOG_SPAN_PER_PIXEL, PICKED_FOG_SPAN_PER_PIXEL_MASKED);
    } else {
      b.add(PICKED_FOG_SPAN, PICKED_FOG_SPAN_MASKED);
    }
  }
  if (smooth) {
    b.add(PICKED_ANTIALIAS_LINE_SPAN, PICKED_ANTIALIAS_LINE_STIPPLED_SPAN);
    // Smooth lines skipped the tests above and take them here, after the antialias stage, so each
    // line adds them once.
    if (!addFragmentTests(gc, b, mode)) {
      setRun(gc, PICKED_SPAN_NOP);
      return;
    }
  }
  if (mode & MODE_ALPHATEST) b.add(PICKED_ALPHA_TEST_SPAN, PICKED_ALPHA_TEST_STIPPLED_SPAN);
  // Index of the store about to be added.
  GLint second = b.count;

  if (gc->access.drawMask == 0) {
    b.add(PICKED_SPAN_NOP, PICKED_SPAN_NOP);  // no colour buffer: the tests still update
  } else {
    const GLushort store = lineStore(gc, mode);
    b.add(store, static_cast<GLushort>(store + 1));  // every store is followed by its twin
  }
  const GLint third = b.count;

  const bool twoBuffers = gc->access.twoBuffers != 0;
  GLushort pair = PICKED_SPAN_NOP, maskedPair = PICKED_SPAN_NOP;
  if (twoBuffers) {
    pair = PICKED_STORE_LINE_SPAN_TWO_BUFFERS;
    maskedPair = PICKED_STORE_LINE_STIPPLED_SPAN_TWO_BUFFERS;
  } else {
    // With one buffer, storeIndex equals the count. An unstippled, aliased, depth-tested line has
    // clip 0, depth 1, shade 2 and store 3: count is 4, and storeIndex is 4 for one buffer but 3
    // for two.
    second = third;
  }
  // A wide line's finish slot is taken by the width procedure, so the two-buffer finish moves to
  // widthFinish. For other lines the width finishes stay PICKED_NONE.
  if (wide) {
    built.finish = PICKED_PROCESS_WIDE_LINE_SPAN;
    built.maskedFinish = PICKED_PROCESS_WIDE_LINE_STIPPLED_SPAN;
    built.widthFinish = pair;
    built.maskedWidthFinish = maskedPair;
    built.run = PICKED_PROCESS_LINE_SPAN;
  } else {
    built.finish = pair;
    built.maskedFinish = maskedPair;
    first = second;
    // Three stages can only be clip, shade and store: a stipple, test, fog or antialias stage
    // would make the count at least 4.
    built.run = (!twoBuffers && third == 3) ? PICKED_PROCESS_LINE_SPAN_FAST
                                            : PICKED_PROCESS_LINE_SPAN;
  }

  picked.line = built;
  // All slots are copied, not just the first third, so no stage of an earlier, longer pick
  // survives past the new end.
  for (GLint i = 0; i < PICK_LINE_SPAN_SLOTS; i++) {
    lines.plain[i] = procsBuilt.plain[i];
    lines.masked[i] = procsBuilt.masked[i];
  }
  lines.widthStart = first;
  lines.storeIndex = second;
  lines.count = third;
  lines.run = __glPickedProcAs<GlSpanRunProc>(built.run);
  lines.finish = __glPickedProcAs<GlSpanRunProc>(built.finish);
  lines.maskedFinish = __glPickedProcAs<GlSpanRunProc>(built.maskedFinish);
  lines.widthFinish = __glPickedProcAs<GlSpanRunProc>(built.widthFinish);
  lines.maskedWidthFinish = __glPickedProcAs<GlSpanRunProc>(built.maskedWidthFinish);
}
