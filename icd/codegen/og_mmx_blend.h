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

// The blend operands, each four words in the walk's data block. Colour words carry full range at
// 2^15, alpha words 1.0 as 0x4000. The stage writes the destination's channel bytes into
// dst[0..2] and factor words of 0..255 into the factor slots; dst[3] holds four words 0x4000
// (the buffers of this path have no alpha, so the stage takes the destination alpha as 1).
struct OgMmxBlendOperands {
  OgNode *src[4];  // red, green, blue, alpha
  OgNode *dst[4];
  OgNode *srcFactor[3];
  OgNode *dstFactor[3];
  OgNode *dither[3];  // the row's dither words of red, green and blue; null without dither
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
// Writes the three factor words of `factor` (0..255) into slots[0..2], after the destination
// bytes are in st->ops.dst; changes MM5 to MM7.
GLubyte *__glOgGenMmxBlendFactor(GlContext *gc, GLubyte *out, GLenum factor,
                                 const OgMmxBlendState *st, OgNode *const slots[3]);
// Blends the source operands with the destination group; leaves four packed pixels as words in
// MM0 and changes only MM0 and MM5 to MM7, so the walk's colour and depth lanes survive.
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
