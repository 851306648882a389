// The MMX blend stage: destination unpacking, factors, the weighted sum and the repacking into
// pixel words. It computes, lane by lane, the colour bytes' blend of the fixed path
// (raster/blend_bytes.h) from its words: a colour word holds the fixed path's colour byte in its
// top eight bits (the byte is the word shifted right by 7), the destination is taken as its
// channel times 2^(8 - bits), factors are bytes of 0..255 (a colour factor by bit replication),
// and the colour's rounding half is taken out of the source and added once. The same pixels as
// the fixed path's store stages therefore come out for the same bytes.
//
// Every product x f / 255 is rounded to nearest in one form. With u = x f (PMULLW forms it
// exactly, u <= 65025), round(u / 255) = floor((u + 128) x 257 / 2^16), and
// floor(2 (u + 128) x 257 / 2^16) is the signed high half of (u + 128 - 2^15) x 514 plus 257:
// one add that also centres u on zero for the signed multiply, PMULHW, and (+ 257) >> 1. It
// needs no copy of the product, so no register beyond the operand. x f / 255 never lies half-way
// between two integers (2 x f is even, 255 times an odd number is odd), so x (255 - f) / 255
// rounds to x minus the rounded x f / 255: a "one minus" factor costs a subtraction, not a
// factor of its own, and the alpha pairs need only the alpha byte, formed once per group and kept
// in a register beside the operands. The source lanes are read in their registers and the
// destination group where it lies; the data block is written at a group only for an 8-bit
// group's unpacked pixels and for the alpha byte of the rare pairs that weigh by alpha and by a
// colour. Only those colour pairs take MM4, for the repeats of a colour factor's bits.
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

GLint Bits(GLint max) { return __glFloorLog2(max) + 1; }

// The product's add: its rounding 128, less 2^15 to centre it on zero for the signed multiply.
const GLint kRoundBias = 128 - 0x8000;

// The rounding half the colour words carry (none with dither) on the bytes' scale.
GLint Half(const OgMmxBlendOperands *ops, GLint bits) { return ops->dither[0] ? 0 : 1 << (7 - bits); }

// How a factor weighs its operand x: not at all, fully, by P(x, f) or by x - P(x, f), where
// P(x, f) is x f / 255 rounded and f the source alpha or a colour.
enum TermKind { TERM_ZERO, TERM_ONE, TERM_TIMES, TERM_ONE_MINUS };
enum FactorFrom { FROM_NONE, FROM_ALPHA, FROM_SOURCE, FROM_DESTINATION };

struct Term {
  TermKind kind;
  FactorFrom from;
};

Term TermOf(GLenum factor) {
  switch (factor) {
    case GL_ONE:
    case GL_DST_ALPHA: return {TERM_ONE, FROM_NONE};  // the buffers' alpha is 1
    case GL_SRC_ALPHA: return {TERM_TIMES, FROM_ALPHA};
    case GL_ONE_MINUS_SRC_ALPHA: return {TERM_ONE_MINUS, FROM_ALPHA};
    case GL_SRC_COLOR: return {TERM_TIMES, FROM_SOURCE};
    case GL_ONE_MINUS_SRC_COLOR: return {TERM_ONE_MINUS, FROM_SOURCE};
    case GL_DST_COLOR: return {TERM_TIMES, FROM_DESTINATION};
    case GL_ONE_MINUS_DST_COLOR: return {TERM_ONE_MINUS, FROM_DESTINATION};
    default: return {TERM_ZERO, FROM_NONE};  // zero, one minus the destination alpha, min(alpha, 0)
  }
}

struct BlendRegs {
  OgNode *acc, *scratch, *sum, *other, *factor;  // MM0, MM4 (colour factors only), MM5, MM6, MM7
  OgNode *alpha;   // the alpha bytes: MM7, or a word of the block when MM7 carries colours
  OgNode *dst;     // the destination group as words
};

// reg = the colour byte of source component k without its rounding half. The byte is the
// word's bits 7 to 14, as the fixed path takes its byte from the same bits of the 16.16 value;
// colour words lie in 0..0x7FFF (their lanes never step past the span's colours), so the shift
// leaves the byte alone.
void EmitSourceByte(OgEmitter &e, OgNode *reg, const OgMmxBlendOperands *ops, GLint k, GLint bits) {
  e.put(__glOgMovq(e.gc, reg, ops->src[k]));
  e.put(__glOgPsrlw(e.gc, reg, e.imm(7)));
  const GLint half = Half(ops, bits);
  if (half) e.put(__glOgPsubusw(e.gc, reg, __glOgMmxConst4(e.gc, half)));
}

// reg = destination component k on the bytes' scale: the field's top bit to bit 7, the bits below
// the field cleared. A field at either end of the word is cut out by two shifts, which need no mask
// from the pool.
void EmitDestinationByte(OgEmitter &e, OgNode *reg, const BlendRegs &r, const OgMmxPixelFormat &f, GLint k) {
  const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
  const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
  const GLint top = __glFloorLog2(max[k]);
  e.put(__glOgMovq(e.gc, reg, r.dst));
  if (top + shift[k] == 15) {
    e.put(__glOgPsrlw(e.gc, reg, e.imm(shift[k])));
    e.out = __glOgEmitMmxShiftBy(e.gc, e.out, reg, top, 7);
  } else if (shift[k] == 0 && top < 7) {
    e.put(__glOgPsllw(e.gc, reg, e.imm(15 - top)));
    e.put(__glOgPsrlw(e.gc, reg, e.imm(8)));
  } else {
    e.out = __glOgEmitMmxShiftBy(e.gc, e.out, reg, top + shift[k], 7);
    e.put(__glOgPand(e.gc, reg, __glOgMmxConst4(e.gc, max[k] << (7 - top))));
  }
}

// reg = min(reg, 255) for unsigned words.
void EmitMin255(OgEmitter &e, OgNode *reg) {
  e.put(__glOgPaddusw(e.gc, reg, __glOgMmxConst4(e.gc, 0xFF00)));
  e.put(__glOgPsubw(e.gc, reg, __glOgMmxConst4(e.gc, 0xFF00)));
}

// The field of component k from the sum of its terms, its other bits clear. One saturating add
// of `last` (the rounding half or the row's dither in the low byte, the high byte set) caps the
// byte at 255 and leaves the high byte set; the byte's top bits then move to the field. A field at
// either end of the word drops the high byte with the shifts themselves; another is masked.
void EmitField(OgEmitter &e, OgNode *reg, OgNode *last, const OgMmxPixelFormat &f, GLint k) {
  const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
  const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
  const GLint top = __glFloorLog2(max[k]);
  e.put(__glOgPaddusw(e.gc, reg, last));
  if (top + shift[k] == 15) {
    e.out = __glOgEmitMmxShiftBy(e.gc, e.out, reg, 7, top);
    e.put(__glOgPsllw(e.gc, reg, e.imm(shift[k])));
  } else if (shift[k] == 0) {
    e.put(__glOgPsllw(e.gc, reg, e.imm(8)));
    e.put(__glOgPsrlw(e.gc, reg, e.imm(15 - top)));
  } else {
    e.out = __glOgEmitMmxShiftBy(e.gc, e.out, reg, 7, top + shift[k]);
    e.put(__glOgPand(e.gc, reg, __glOgMmxConst4(e.gc, max[k] << shift[k])));
  }
}

// reg = P(reg, factor).
void EmitProduct(OgEmitter &e, OgNode *reg, OgNode *factor, const OgMmxBlendOperands *ops) {
  e.put(__glOgPmullw(e.gc, reg, factor));
  e.put(__glOgPaddw(e.gc, reg, ops->roundBias ? ops->roundBias : __glOgMmxRoundBias(e.gc)));
  e.put(__glOgPmulhw(e.gc, reg, __glOgMmxConst4(e.gc, 514)));
  e.put(__glOgPaddw(e.gc, reg, __glOgMmxConst4(e.gc, 257)));
  e.put(__glOgPsrlw(e.gc, reg, e.imm(1)));
}

// The alpha bytes of the fixed path, floor(alpha + offset), from the words that carry
// alpha x 256/255 with 1.0 at 0x4000: (w x 255 + o) >> 14 with o = offset x 2^14 (1/2, or 1/32
// with dither). As w x 255 = 256 w - w, that is w less the ceiling of (w - o) / 256, all shifted
// right by 6; the ceiling is (w - o + 255) >> 8, arithmetic, which stays within signed words for
// every w below 2^15. Into `reg`; changes `scratch`.
void EmitAlphaByte(OgEmitter &e, OgNode *reg, OgNode *scratch, const OgMmxBlendOperands *ops) {
  GlContext *gc = e.gc;
  const GLint offset = ops->dither[0] ? 1 << 9 : 1 << 13;
  e.put(__glOgMovq(gc, scratch, ops->src[3]));
  e.put(__glOgPsubw(gc, scratch, __glOgMmxConst4(gc, offset - 255)));
  e.put(__glOgPsraw(gc, scratch, e.imm(8)));
  e.put(__glOgMovq(gc, reg, ops->src[3]));
  e.put(__glOgPsubw(gc, reg, scratch));
  e.put(__glOgPsrlw(gc, reg, e.imm(6)));
}

// The colour factor of component k into r.factor: its byte with the channel repeated down it
// (fraction bits carry on into the repeats), at most 255; the destination's is at most 255 as it
// stands. Changes r.scratch.
void EmitColourFactor(OgEmitter &e, const BlendRegs &r, const OgMmxBlendState *st, FactorFrom from, GLint k) {
  const GLint max[3] = {st->format.redMax, st->format.greenMax, st->format.blueMax};
  const GLint bits = Bits(max[k]);
  if (from == FROM_SOURCE)
    EmitSourceByte(e, r.factor, &st->ops, k, bits);
  else
    EmitDestinationByte(e, r.factor, r, st->format, k);
  e.put(__glOgMovq(e.gc, r.scratch, r.factor));
  for (GLint s = bits; s < 8; s += bits) {
    e.put(__glOgPsrlw(e.gc, r.scratch, e.imm(bits)));
    e.put(__glOgPaddw(e.gc, r.factor, r.scratch));
  }
  if (from == FROM_SOURCE) EmitMin255(e, r.factor);
}

// The factor of a term: the alpha bytes, or the colour formed now.
OgNode *FactorOf(OgEmitter &e, const BlendRegs &r, const OgMmxBlendState *st, Term t, GLint k) {
  if (t.from == FROM_ALPHA) return r.alpha;
  EmitColourFactor(e, r, st, t.from, k);
  return r.factor;
}

}  // namespace

OgNode *__glOgMmxRoundBias(GlContext *gc) { return __glOgMmxConst4(gc, kRoundBias); }

GLboolean __glOgMmxBlendUsesMm4(GLenum srcFactor, GLenum dstFactor) {
  const FactorFrom src = TermOf(srcFactor).from, dst = TermOf(dstFactor).from;
  return src == FROM_SOURCE || src == FROM_DESTINATION || dst == FROM_SOURCE || dst == FROM_DESTINATION;
}

GLubyte *__glOgGenMmxBlend(GlContext *gc, GLubyte *out, const OgMmxBlendState *st) {
  OgEmitter e{gc, out};
  const OgMmxPixelFormat &f = st->format;
  const OgMmxBlendOperands *ops = &st->ops;
  const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
  const Term src = TermOf(st->srcFactor), dst = TermOf(st->dstFactor);
  const bool alpha = src.from == FROM_ALPHA || dst.from == FROM_ALPHA;
  const bool colour = src.from == FROM_SOURCE || src.from == FROM_DESTINATION ||
                      dst.from == FROM_SOURCE || dst.from == FROM_DESTINATION;
  BlendRegs r{OgMm(0), OgMm(4), OgMm(5), OgMm(6), OgMm(7), OgMm(7), st->store};

  if (f.bytesPerPixel == 1) {
    // Four bytes unpacked to words once, read by every component.
    e.put(__glOgMovd(gc, r.other, st->store));
    e.put(__glOgPxor(gc, r.acc, r.acc));
    e.put(__glOgPunpcklbw(gc, r.other, r.acc));
    e.put(__glOgMovq(gc, ops->unpacked, r.other));
    r.dst = ops->unpacked;
  }
  if (alpha) {
    EmitAlphaByte(e, r.factor, r.sum, ops);
    if (colour) {
      e.put(__glOgMovq(gc, ops->alphaBytes, r.factor));
      r.alpha = ops->alphaBytes;
    }
  }
  for (GLint k = 0; k < 3; k++) {
    const GLint bits = Bits(max[k]), half = Half(ops, bits);
    // The first component is summed where the pixels are gathered.
    OgNode *sum = k == 0 ? r.acc : r.sum;
    // The source term into the sum.
    if (src.kind == TERM_ZERO) {
      e.put(__glOgPxor(gc, sum, sum));
    } else {
      EmitSourceByte(e, sum, ops, k, bits);
      if (src.kind == TERM_TIMES) {
        EmitProduct(e, sum, FactorOf(e, r, st, src, k), ops);
      } else if (src.kind == TERM_ONE_MINUS) {
        OgNode *factor = FactorOf(e, r, st, src, k);
        e.put(__glOgMovq(gc, r.other, sum));
        EmitProduct(e, r.other, factor, ops);
        e.put(__glOgPsubw(gc, sum, r.other));
      }
    }
    // The destination term added.
    if (dst.kind != TERM_ZERO) {
      OgNode *factor = dst.kind == TERM_ONE ? nullptr : FactorOf(e, r, st, dst, k);
      EmitDestinationByte(e, r.other, r, f, k);
      if (dst.kind != TERM_TIMES) e.put(__glOgPaddw(gc, sum, r.other));
      if (factor) {
        EmitProduct(e, r.other, factor, ops);
        e.put(dst.kind == TERM_TIMES ? __glOgPaddw(gc, sum, r.other) : __glOgPsubw(gc, sum, r.other));
      }
    }
    EmitField(e, sum, ops->dither[k] ? ops->dither[k] : __glOgMmxConst4(gc, 0xFF00 + half), f, k);
    if (k > 0) e.put(__glOgPor(gc, r.acc, sum));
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
    // The lanes are read where they are.
    OgMmxBlendState lanes = *b;
    for (GLint k = 0; k < 3; k++) lanes.ops.src[k] = OgMm(1 + k);
    e.out = __glOgGenMmxBlend(gc, e.out, &lanes);
    if (st->advance && st->advanceAlpha) {
      if (b->ops.src[3]->kind == OG_KIND_MMX) {
        e.put(__glOgPaddw(gc, b->ops.src[3], st->step[3]));
      } else {
        e.put(__glOgMovq(gc, mm5, b->ops.src[3]));
        e.put(__glOgPaddw(gc, mm5, st->step[3]));
        e.put(__glOgMovq(gc, b->ops.src[3], mm5));
      }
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
