// Colour stages of 3-3-2 chains, which serve plain blending: the red, green, blue and, where the
// member asks, alpha bytes of every covered pixel into colorBuf, then on to spanAfterColor with
// the mask unchanged. The bytes carry the channel times 32 (times 64 for the 2-bit blue) plus
// fraction bits, the scale the generic 3-3-2 store blends on, as the MMX walk's colour words do.
#include "raster/spanrec.h"

namespace {

template <bool SMOOTH, bool ALPHA>
void FASTCALL colorStage332(GLuint mask, SpanRecord *r) {
  const GLuint passMask = mask;
  GLint red = r->red, green = r->green, blue = r->blue, alpha = r->alpha;
  GLubyte *out = r->colorBuf[0];
  for (; mask; mask <<= 1, out += 4) {
    if (mask & 0x80000000u) {
      out[0] = (GLubyte)(((GLuint)red >> 11) & 0xFF);
      out[1] = (GLubyte)(((GLuint)green >> 11) & 0xFF);
      out[2] = (GLubyte)(((GLuint)blue >> 10) & 0xFF);
      if (ALPHA) out[3] = (GLubyte)(((GLuint)alpha >> 16) & 0xFF);
    }
    if (SMOOTH) {
      red += r->redDx;
      green += r->greenDx;
      blue += r->blueDx;
      alpha += r->alphaDx;
    }
  }
  r->ctx->procs.spanStages[SPAN_AFTER_COLOR](passMask, r);
}

}  // namespace

// Index = shadeIndex: flat, flat with alpha, smooth, smooth with alpha; no texture environment.
const SpanStage __glColor332Stages[64] = {colorStage332<false, false>, colorStage332<false, true>,
                                          colorStage332<true, false>, colorStage332<true, true>};
