// The MMX blend stage of the four-pixel span walk, its factor words and the factor classifiers.
#pragma once

#include "codegen/og_node.h"
#include "frame/gltypes.h"

// A colour buffer's fields as the MMX stages shift and mask them (blue is the lowest field).
struct OgMmxPixelFormat {
  GLint bytesPerPixel;  // 1 or 2
  GLint redMax, greenMax, blueMax;
  GLint redShift, greenShift, blueShift;
};

// The blend operands. Colour words carry full range at 2^15, alpha words 1.0 as 0x4000; each
// operand is an MMX register or four words of the walk's data block. The stage reads the
// destination group itself; it writes only `unpacked` (an 8-bit group's pixels as words) and,
// when a colour factor takes the factor register beside an alpha factor, `alphaBytes`.
struct OgMmxBlendOperands {
  OgNode *src[4];     // red, green, blue, alpha
  OgNode *dither[3];  // the row's dither on the bytes' scale (its words shifted right by 7) of
                      // red, green and blue, each word's high byte set; null without dither
  OgNode *unpacked;
  OgNode *alphaBytes;
  OgNode *roundBias;  // the products' add held in a register (__glOgMmxRoundBias), or null
};

struct OgMmxBlendState {
  GLenum srcFactor, dstFactor;
  OgMmxPixelFormat format;
  OgNode *store;  // the destination group
  OgMmxBlendOperands ops;
};

GLint __glOgBlendFactorCode(GLenum factor);
GLboolean __glOgBlendFactorUsesAlpha(GLenum factor);
// Four equal words from the 8-byte constant pool.
OgNode *__glOgMmxConst4(GlContext *gc, GLint word);
// The four words every product of the blend adds, which a caller may keep in a register.
OgNode *__glOgMmxRoundBias(GlContext *gc);
// Whether the blend of these factors takes MM4 (only a colour among the factors does).
GLboolean __glOgMmxBlendUsesMm4(GLenum srcFactor, GLenum dstFactor);
// Blends the source operands with the destination group; leaves four packed pixels as words in
// MM0 and changes only MM0 and MM5 to MM7 (and MM4 where __glOgMmxBlendUsesMm4 says so), so the
// walk's colour lanes survive and its depth lanes or a held bias may stay in MM4.
GLubyte *__glOgGenMmxBlend(GlContext *gc, GLubyte *out, const OgMmxBlendState *st);

// The colour stage of one group. Smooth colour: the red, green and blue lanes in MM1 to MM3 and
// the alpha lanes in ops.src[3]; flat colour: the row's packed pixel in `flatPixel`, and with
// blending the flat words in ops.src.
struct OgMmxColorState {
  GLboolean smooth;
  GLboolean blend;
  GLboolean advance;            // add the 4-pixel steps to the lanes after the group
  GLboolean advanceAlpha;       // also the alpha lanes (blending reads alpha)
  OgMmxBlendState blendState;   // format, factors, store operand and operands
  OgNode *flatPixel;
  OgNode *step[4];              // red, green, blue and alpha 4-pixel steps
};

// Leaves four packed pixels as words in MM0.
GLubyte *__glOgGenMmxTexel(GlContext *gc, GLubyte *out, const OgMmxColorState *st);
