// Index stages of colour-index chains: the 16.16 colour index of every covered pixel into
// colorBuf, where the index fog stage and the index store read it, then on to spanAfterColor.
#include <string.h>

#include "raster/spanrec.h"

namespace {

template <bool SMOOTH>
void FASTCALL indexStage(GLuint mask, SpanRecord *r) {
  const GLuint passMask = mask;
  GLint index = r->red;
  for (GLint i = 0; mask; i++, mask <<= 1) {
    if (mask & 0x80000000u) memcpy(r->colorBuf[i], &index, sizeof index);
    if (SMOOTH) index += r->redDx;
  }
  __glSpanNext(r, SPAN_AFTER_COLOR, passMask);
}

}  // namespace

// By shade index: the dither bit means nothing here (the index store dithers).
const SpanStage __glIndexStages[4] = {indexStage<false>, indexStage<false>, indexStage<true>,
                                      indexStage<true>};
