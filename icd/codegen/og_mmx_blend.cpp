// The MMX blend stage: destination unpacking, factor words, the weighted sum and the repacking
// into pixel words. Products are taken with PMULHW, so a colour (2^15) times a factor (2^14)
// lands at bit 12 and is doubled twice back to bit 14, which also clamps the sum at full range.
#include "codegen/og_mmx_blend.h"

#include "codegen/og_emit.h"
#include "raster/texture_image.h"
#include "codegen/og_mmx.h"
#include "codegen/og_state.h"

GLint __glOgBlendFactorCode(GLenum factor) {
  switch (factor) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_SRC_COLOR: return 2;
    case GL_ONE_MINUS_SRC_COLOR: return 3;
    case GL_SRC_ALPHA: return 4;
    case GL_ONE_MINUS_SRC_ALPHA: return 5;
    case GL_DST_ALPHA: return 6;
    case GL_ONE_MINUS_DST_ALPHA: return 7;
    case GL_DST_COLOR: return 8;
    case GL_ONE_MINUS_DST_COLOR: return 9;
    case GL_SRC_ALPHA_SATURATE: return 10;
    default: return 0;
  }
}

GLboolean __glOgBlendFactorUsesAlpha(GLenum factor) {
  switch (factor) {
    case GL_SRC_ALPHA:
    case GL_ONE_MINUS_SRC_ALPHA:
    case GL_DST_ALPHA:
    case GL_ONE_MINUS_DST_ALPHA:
    case GL_SRC_ALPHA_SATURATE: return GL_TRUE;
    default: return GL_FALSE;
  }
}

OgNode *__glOgMmxConst4(GlContext *gc, GLint word) {
  return __glOgQwordConst(gc, word, word, word, word);
}

GLubyte *__glOgGenMmxBlendFactor(GlContext *gc, GLubyte *out, GLenum factor,
                                 const OgMmxBlendOperands *ops, OgNode *const slots[3]) {
  OgEmitter e{gc, out};
  OgNode *mm5 = OgMm(5), *mm6 = OgMm(6), *mm7 = OgMm(7);
  // One word for all three components: formed once in MM5.
  GLboolean same = GL_TRUE;
  switch (factor) {
    case GL_ZERO: e.put(__glOgPxor(gc, mm5, mm5)); break;
    case GL_ONE: e.put(__glOgMovq(gc, mm5, __glOgMmxConst4(gc, 0x4000))); break;
    case GL_SRC_ALPHA: e.put(__glOgMovq(gc, mm5, ops->src[3])); break;
    case GL_DST_ALPHA: e.put(__glOgMovq(gc, mm5, ops->dst[3])); break;
    case GL_ONE_MINUS_SRC_ALPHA:
    case GL_ONE_MINUS_DST_ALPHA:
      e.put(__glOgMovq(gc, mm5, __glOgMmxConst4(gc, 0x4000)));
      e.put(__glOgPsubw(gc, mm5, factor == GL_ONE_MINUS_SRC_ALPHA ? ops->src[3] : ops->dst[3]));
      break;
    case GL_SRC_ALPHA_SATURATE:
      // min(a, b) = a - (a -sat b) for unsigned words.
      e.put(__glOgMovq(gc, mm6, __glOgMmxConst4(gc, 0x4000)));
      e.put(__glOgPsubw(gc, mm6, ops->dst[3]));
      e.put(__glOgMovq(gc, mm7, ops->src[3]));
      e.put(__glOgPsubusw(gc, mm7, mm6));
      e.put(__glOgMovq(gc, mm5, ops->src[3]));
      e.put(__glOgPsubw(gc, mm5, mm7));
      break;
    default: same = GL_FALSE; break;
  }
  if (same) {
    for (GLint k = 0; k < 3; k++) e.put(__glOgMovq(gc, slots[k], mm5));
    return e.out;
  }
  GLboolean fromSrc = factor == GL_SRC_COLOR || factor == GL_ONE_MINUS_SRC_COLOR;
  GLboolean oneMinus = factor == GL_ONE_MINUS_SRC_COLOR || factor == GL_ONE_MINUS_DST_COLOR;
  for (GLint k = 0; k < 3; k++) {
    OgNode *c = fromSrc ? ops->src[k] : ops->dst[k];
    if (oneMinus) {
      e.put(__glOgMovq(gc, mm5, __glOgMmxConst4(gc, 0x8000)));
      e.put(__glOgPsubw(gc, mm5, c));
    } else {
      e.put(__glOgMovq(gc, mm5, c));
    }
    e.put(__glOgPsrlw(gc, mm5, e.imm(1)));
    e.put(__glOgMovq(gc, slots[k], mm5));
  }
  return e.out;
}

GLubyte *__glOgGenMmxBlend(GlContext *gc, GLubyte *out, const OgMmxBlendState *st) {
  OgEmitter e{gc, out};
  const OgMmxPixelFormat &f = st->format;
  const OgMmxBlendOperands *ops = &st->ops;
  OgNode *mm0 = OgMm(0), *mm5 = OgMm(5), *mm6 = OgMm(6), *mm7 = OgMm(7);
  const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
  const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};

  if (f.bytesPerPixel == 1) {
    e.put(__glOgMovd(gc, mm0, st->store));
    e.put(__glOgPxor(gc, mm7, mm7));
    e.put(__glOgPunpcklbw(gc, mm0, mm7));
  } else {
    e.put(__glOgMovq(gc, mm0, st->store));
  }
  // Destination fields to colour words: the field's top bit to bit 14, its low bits cleared.
  for (GLint k = 0; k < 3; k++) {
    GLint top = __glFloorLog2(max[k]);
    e.put(__glOgMovq(gc, mm5, mm0));
    e.out = __glOgEmitMmxShiftBy(gc, e.out, mm5, top + shift[k], 14);
    e.put(__glOgPand(gc, mm5, __glOgMmxConst4(gc, max[k] << (14 - top))));
    e.put(__glOgMovq(gc, ops->dst[k], mm5));
  }

  GLboolean add = st->srcFactor == GL_ONE && st->dstFactor == GL_ONE;
  GLboolean srcTerm = st->srcFactor != GL_ZERO;
  if (!add) {
    if (srcTerm) e.out = __glOgGenMmxBlendFactor(gc, e.out, st->srcFactor, ops, ops->srcFactor);
    e.out = __glOgGenMmxBlendFactor(gc, e.out, st->dstFactor, ops, ops->dstFactor);
  }
  GLint at = add || srcTerm ? 14 : 12;
  for (GLint k = 0; k < 3; k++) {
    if (add) {
      e.put(__glOgMovq(gc, mm5, ops->src[k]));
      e.put(__glOgPaddsw(gc, mm5, ops->dst[k]));
    } else {
      e.put(__glOgMovq(gc, mm5, ops->dst[k]));
      e.put(__glOgPmulhw(gc, mm5, ops->dstFactor[k]));
      if (srcTerm) {
        e.put(__glOgMovq(gc, mm6, ops->src[k]));
        e.put(__glOgPmulhw(gc, mm6, ops->srcFactor[k]));
        e.put(__glOgPaddsw(gc, mm5, mm6));
        e.put(__glOgPaddsw(gc, mm5, mm5));
        e.put(__glOgPaddsw(gc, mm5, mm5));
      }
    }
    GLint from = at;
    if (ops->dither[k]) {
      e.out = __glOgEmitMmxShiftBy(gc, e.out, mm5, from, 14);
      e.put(__glOgPaddsw(gc, mm5, ops->dither[k]));
      from = 14;
    }
    e.out = __glOgEmitMmxShiftBy(gc, e.out, mm5, from, __glFloorLog2(max[k]) + shift[k]);
    if (k < 2) e.put(__glOgPand(gc, mm5, __glOgMmxConst4(gc, max[k] << shift[k])));
    e.put(k == 0 ? __glOgMovq(gc, mm0, mm5) : __glOgPor(gc, mm0, mm5));
  }
  return e.out;
}

GLubyte *__glOgGenMmxTexel(GlContext *gc, GLubyte *out, const OgMmxColorState *st) {
  OgEmitter e{gc, out};
  const OgMmxBlendState *b = &st->blendState;
  const OgMmxPixelFormat &f = b->format;
  OgNode *mm0 = OgMm(0), *mm5 = OgMm(5);
  if (!st->smooth) {
    if (st->blend) return __glOgGenMmxBlend(gc, e.out, b);
    e.put(__glOgMovq(gc, mm0, st->flatPixel));
    return e.out;
  }
  if (st->blend) {
    for (GLint k = 0; k < 3; k++) e.put(__glOgMovq(gc, b->ops.src[k], OgMm(1 + k)));
    e.out = __glOgGenMmxBlend(gc, e.out, b);
    if (st->advance && st->advanceAlpha) {
      e.put(__glOgMovq(gc, mm5, b->ops.src[3]));
      e.put(__glOgPaddw(gc, mm5, st->step[3]));
      e.put(__glOgMovq(gc, b->ops.src[3], mm5));
    }
  } else {
    const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
    const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
    for (GLint k = 0; k < 3; k++) {
      OgNode *r = k == 0 ? mm0 : mm5;
      e.put(__glOgMovq(gc, r, OgMm(1 + k)));
      e.out = __glOgEmitMmxShiftBy(gc, e.out, r, 14, __glFloorLog2(max[k]) + shift[k]);
      if (k < 2) e.put(__glOgPand(gc, r, __glOgMmxConst4(gc, max[k] << shift[k])));
      if (k > 0) e.put(__glOgPor(gc, mm0, mm5));
    }
  }
  if (st->advance) {
    for (GLint k = 0; k < 3; k++) e.put(__glOgPaddw(gc, OgMm(1 + k), st->step[k]));
  }
  return e.out;
}
