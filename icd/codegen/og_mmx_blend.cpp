// The MMX blend stage: destination unpacking, factor words, the weighted sum and the repacking
// into pixel words. It computes, lane by lane, the colour bytes' blend of the fixed path
// (raster/blend_bytes.h) from its words: a colour word holds the fixed path's colour byte in its
// top eight bits (the byte is the word shifted right by 7), the destination is taken as its
// channel times 2^(8 - bits), factors are words of 0..255 (a colour factor by bit replication),
// each product x f is rounded to nearest as (t + (t >> 8)) >> 8 with t = x f + 128, which PMULLW
// forms exactly (x f <= 65025), and the colour's rounding half is taken out of the source and
// added once. The same pixels as the fixed path's store stages therefore come out for the same
// bytes.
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

namespace {

// The buffers of this walk hold no alpha: the destination alpha is 1, so some factors are
// constants: 0, 255, or -1 for a factor formed per group.
GLint ConstantFactor(GLenum factor) {
  switch (factor) {
    case GL_ZERO:
    case GL_ONE_MINUS_DST_ALPHA:
    case GL_SRC_ALPHA_SATURATE: return 0;  // min(alpha, 1 - 1)
    case GL_ONE:
    case GL_DST_ALPHA: return 255;
    default: return -1;
  }
}

GLint Bits(GLint max) { return __glFloorLog2(max) + 1; }

// The rounding half the colour words carry (none with dither) on the bytes' scale.
GLint Half(const OgMmxBlendOperands *ops, GLint bits) { return ops->dither[0] ? 0 : 1 << (7 - bits); }

// reg = the colour byte of source component k without its rounding half. The byte is the
// word's bits 7 to 14, as the fixed path takes its byte from the same bits of the 16.16 value.
void EmitSourceByte(OgEmitter &e, OgNode *reg, const OgMmxBlendOperands *ops, GLint k, GLint bits) {
  e.put(__glOgMovq(e.gc, reg, ops->src[k]));
  e.put(__glOgPsrlw(e.gc, reg, e.imm(7)));
  e.put(__glOgPand(e.gc, reg, __glOgMmxConst4(e.gc, 0xFF)));
  const GLint half = Half(ops, bits);
  if (half) e.put(__glOgPsubusw(e.gc, reg, __glOgMmxConst4(e.gc, half)));
}

// reg = min(reg, 255) for unsigned words; changes `scratch`.
void EmitMin255(OgEmitter &e, OgNode *reg, OgNode *scratch) {
  e.put(__glOgMovq(e.gc, scratch, reg));
  e.put(__glOgPsubusw(e.gc, scratch, __glOgMmxConst4(e.gc, 255)));
  e.put(__glOgPsubw(e.gc, reg, scratch));
}

// reg = reg x factor / 255 rounded to nearest; changes MM7.
void EmitProduct(OgEmitter &e, OgNode *reg, OgNode *factor) {
  OgNode *mm7 = OgMm(7);
  e.put(__glOgPmullw(e.gc, reg, factor));
  e.put(__glOgPaddw(e.gc, reg, __glOgMmxConst4(e.gc, 128)));
  e.put(__glOgMovq(e.gc, mm7, reg));
  e.put(__glOgPsrlw(e.gc, mm7, e.imm(8)));
  e.put(__glOgPaddw(e.gc, reg, mm7));
  e.put(__glOgPsrlw(e.gc, reg, e.imm(8)));
}

}  // namespace

GLubyte *__glOgGenMmxBlendFactor(GlContext *gc, GLubyte *out, GLenum factor,
                                 const OgMmxBlendState *st, OgNode *const slots[3]) {
  OgEmitter e{gc, out};
  const OgMmxBlendOperands *ops = &st->ops;
  OgNode *mm5 = OgMm(5), *mm6 = OgMm(6);
  const GLint constant = ConstantFactor(factor);
  if (constant >= 0 || factor == GL_SRC_ALPHA || factor == GL_ONE_MINUS_SRC_ALPHA) {
    // One word for all three components, formed once in MM5.
    if (constant >= 0) {
      e.put(__glOgMovq(gc, mm5, __glOgMmxConst4(gc, constant)));
    } else {
      // The alpha byte of the fixed path, floor(alpha + offset), from the word that carries
      // alpha x 256/255 with 1.0 at 0x4000: (w x 255 + offset x 2^14) >> 14, as the high half
      // of w x 1020 plus the carry of its low half and the offset (1/2, or 1/32 with dither).
      const GLint r = ops->dither[0] ? 9 : 13;  // offset x 2^14 = 2^r
      e.put(__glOgMovq(gc, mm5, ops->src[3]));
      e.put(__glOgMovq(gc, mm6, mm5));
      e.put(__glOgPmulhw(gc, mm5, __glOgMmxConst4(gc, 1020)));
      e.put(__glOgPmullw(gc, mm6, __glOgMmxConst4(gc, 1020)));
      e.put(__glOgPsrlw(gc, mm6, e.imm(r + 2)));
      e.put(__glOgPaddw(gc, mm6, __glOgMmxConst4(gc, 1)));
      e.put(__glOgPsrlw(gc, mm6, e.imm(14 - r)));
      e.put(__glOgPaddw(gc, mm5, mm6));
      if (factor == GL_ONE_MINUS_SRC_ALPHA) {
        e.put(__glOgMovq(gc, mm6, __glOgMmxConst4(gc, 255)));
        e.put(__glOgPsubw(gc, mm6, mm5));
        e.put(__glOgMovq(gc, mm5, mm6));
      }
    }
    for (GLint k = 0; k < 3; k++) e.put(__glOgMovq(gc, slots[k], mm5));
    return e.out;
  }
  // A colour: its byte with the channel repeated down it (fraction bits carry on into the
  // repeats), at most 255. The destination words hold the channel's bytes already.
  const GLint max[3] = {st->format.redMax, st->format.greenMax, st->format.blueMax};
  const bool fromSrc = factor == GL_SRC_COLOR || factor == GL_ONE_MINUS_SRC_COLOR;
  const bool oneMinus = factor == GL_ONE_MINUS_SRC_COLOR || factor == GL_ONE_MINUS_DST_COLOR;
  for (GLint k = 0; k < 3; k++) {
    const GLint bits = Bits(max[k]);
    if (fromSrc)
      EmitSourceByte(e, mm5, ops, k, bits);
    else
      e.put(__glOgMovq(gc, mm5, ops->dst[k]));
    e.put(__glOgMovq(gc, mm6, mm5));
    for (GLint s = bits; s < 8; s += bits) {
      e.put(__glOgPsrlw(gc, mm6, e.imm(bits)));
      e.put(__glOgPaddw(gc, mm5, mm6));
    }
    if (fromSrc) EmitMin255(e, mm5, mm6);
    if (oneMinus) {
      e.put(__glOgMovq(gc, mm6, __glOgMmxConst4(gc, 255)));
      e.put(__glOgPsubw(gc, mm6, mm5));
      e.put(__glOgMovq(gc, mm5, mm6));
    }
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
  // Destination fields to bytes: the field's top bit to bit 7, the bits below it cleared.
  for (GLint k = 0; k < 3; k++) {
    const GLint top = __glFloorLog2(max[k]);
    e.put(__glOgMovq(gc, mm5, mm0));
    e.out = __glOgEmitMmxShiftBy(gc, e.out, mm5, top + shift[k], 7);
    e.put(__glOgPand(gc, mm5, __glOgMmxConst4(gc, max[k] << (7 - top))));
    e.put(__glOgMovq(gc, ops->dst[k], mm5));
  }

  const GLint srcConst = ConstantFactor(st->srcFactor), dstConst = ConstantFactor(st->dstFactor);
  if (srcConst < 0) e.out = __glOgGenMmxBlendFactor(gc, e.out, st->srcFactor, st, ops->srcFactor);
  if (dstConst < 0) e.out = __glOgGenMmxBlendFactor(gc, e.out, st->dstFactor, st, ops->dstFactor);
  for (GLint k = 0; k < 3; k++) {
    const GLint bits = Bits(max[k]), half = Half(ops, bits);
    // Source term in MM5, destination term in MM6.
    if (srcConst != 0) {
      EmitSourceByte(e, mm5, ops, k, bits);
      if (srcConst < 0) EmitProduct(e, mm5, ops->srcFactor[k]);
    } else {
      e.put(__glOgPxor(gc, mm5, mm5));
    }
    if (dstConst != 0) {
      e.put(__glOgMovq(gc, mm6, ops->dst[k]));
      if (dstConst < 0) EmitProduct(e, mm6, ops->dstFactor[k]);
      e.put(__glOgPaddw(gc, mm5, mm6));
    }
    if (half) e.put(__glOgPaddw(gc, mm5, __glOgMmxConst4(gc, half)));
    if (ops->dither[k]) {
      // The row's dither words on the bytes' scale.
      e.put(__glOgMovq(gc, mm6, ops->dither[k]));
      e.put(__glOgPsrlw(gc, mm6, e.imm(7)));
      e.put(__glOgPaddw(gc, mm5, mm6));
    }
    EmitMin255(e, mm5, mm6);
    e.out = __glOgEmitMmxShiftBy(gc, e.out, mm5, 7, __glFloorLog2(max[k]) + shift[k]);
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
