// The row and column walk shared by every pixel renderer.
#pragma once

#include <math.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/span_info.h"

// The destination rows of the current source row, each with its columns: one per input pixel,
// or under an expanding x zoom as many as the step table gives each pixel. Successive source rows
// continue where this one stopped: startRow and rowCount carry over.
template <bool ZOOM, typename Emit>
void __glPxRenderRows(PixelSpanInfo *info, Emit emit) {
  const GLint end = __glTruncToIntSat(info->drawY + info->zoomY);
  GLint y = info->startRow;
  while (y != end && info->rowCount > 0) {
    info->rowCount--;
    GLint x = info->startColumn;
    if (ZOOM) {
      for (GLint k = 0; k < info->width; k++) {
        const GLint steps = info->xSteps[k] < 0 ? -info->xSteps[k] : info->xSteps[k];
        for (GLint j = 0; j < steps; j++, x += info->xSign) emit(x, y, k);
      }
    } else {
      for (GLint k = 0; k < info->columnCount; k++, x += info->xSign) emit(x, y, k);
    }
    y += info->ySign;
  }
  info->startRow = end;
}

// The procedure that takes the fragments of pixel rectangles: with texturing or fog the one that
// applies them, else the context's single-fragment procedure.
static inline GlFragmentProc __glPxFragmentProc(GlContext *gc) {
  return reinterpret_cast<GlFragmentProc>(reinterpret_cast<GlAnyProc>(gc->procs.pixelFragment));
}
