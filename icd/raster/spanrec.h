// The fast span path's records: the SpanRecord that a triangle set-up fills and the span walk
// steps, the SpanStage convention of the stage chain, the chain's successor slots, the per-layout
// stage tables with their shadeIndex / storeIndex codes, and the read-only tables the stages share.
// Generated code addresses the record by offset, so its layout is fixed (asserted for i386).
#pragma once

#include <math.h>
#include <stddef.h>

#include "frame/gltypes.h"
#include "frame/context.h"

struct GlVertex;

// A pair: two words of which the edge walk picks one by the long edge's carry (index 1 carried).
struct SpanRecord {
  GLfloat area;  // twice the triangle's signed area in pixels (the sign is the winding)
  GLint x;  // negated when dir is -1
  GLint y;
  GLint yTop;
  GLint yBottom;
  GLint yMiddle;
  GLint xLong, xShort, xShortLower;  // negated when dir is -1
  GLint xLongStep[2], xShortStep[2], xShortLowerStep[2];
  GLuint errLong, errShort, errShortLower;
  GLuint errLongStep, errShortStep, errShortLowerStep;
  GLint dir;
  // Nonzero where the state takes the 16.16 planes but this triangle's set-up wrote the float
  // records instead (w = 1): a clamped axis with a corner past __glSpanFixedReach.
  GLint texFloats;
  GLubyte *colorAddr;
  GLubyte *colorRowAddr;
  GLint colorStep, colorStep32;
  GLint colorRowStep[2];
  GLubyte *depthAddr;
  GLubyte *depthRowAddr;
  GLint depthStep, depthStep32;
  GLint depthRowStep[2];
  GLubyte *stencilAddr;
  GLubyte *stencilRowAddr;
  GLint stencilStep, stencilStep32;
  GLint stencilRowStep[2];
  GLuint stencilPassMask;
  GLint fog, fogRow, fogDx, fogDx32, fogRowStep[2];
  GLuint z, zRow;
  GLint zDx, zDx32, zRowStep[2];
  GLint red, redRow, redDx, redDx32, redRowStep[2];
  GLint green, greenRow, greenDx, greenDx32, greenRowStep[2];
  GLint blue, blueRow, blueDx, blueDx32, blueRowStep[2];
  GLint alpha, alphaRow, alphaDx, alphaDx32, alphaRowStep[2];
  GLint s, sRow, sDx, sDx32, sRowStep[2];
  GLint t, tRow, tDx, tDx32, tRowStep[2];
  GLuint unused168[2];
  GLfloat lodStep;
  GLuint unused174[13];
  GLfloat sw, swRow, swDx, swDx32, swDx16, swRowStep[2], swDy;
  GLfloat tw, twRow, twDx, twDx32, twDx16, twRowStep[2], twDy;
  GLfloat qw, qwRow, qwDx, qwDx32, qwDx16, qwRowStep[2], qwDy;
  GLfloat lod, lodRow, lodDx, lodDx32, lodDx16, lodRowStep[2];
  const GLubyte *levelTexels;
  GLint levelWidth, levelWidthLog2, levelHeight, levelHeightLog2;
  GLubyte colorBuf[32][4];  // per pixel of the group: red, green, blue, alpha
  GLubyte texelBuf[32 * 4];  // one texel per covered pixel, packed
  const GLint *ditherBase;
  const GLint *ditherCursor;
  GLubyte *color2Addr;
  GLubyte *color2RowAddr;
  GLint color2Step, color2Step32;
  GLint color2RowStep[2];
  GLint zOffset;
  GlContext *ctx;
};

#if defined(KORA_I386)
static_assert(sizeof(SpanRecord) == 864, "SpanRecord is 864 bytes");
static_assert(offsetof(SpanRecord, x) == 0x004);
static_assert(offsetof(SpanRecord, y) == 0x008);
static_assert(offsetof(SpanRecord, yTop) == 0x00C);
static_assert(offsetof(SpanRecord, yBottom) == 0x010);
static_assert(offsetof(SpanRecord, yMiddle) == 0x014);
static_assert(offsetof(SpanRecord, xLong) == 0x018);
static_assert(offsetof(SpanRecord, xShort) == 0x01C);
static_assert(offsetof(SpanRecord, xShortLower) == 0x020);
static_assert(offsetof(SpanRecord, xLongStep) == 0x024);
static_assert(offsetof(SpanRecord, xShortStep) == 0x02C);
static_assert(offsetof(SpanRecord, xShortLowerStep) == 0x034);
static_assert(offsetof(SpanRecord, errLong) == 0x03C);
static_assert(offsetof(SpanRecord, errShort) == 0x040);
static_assert(offsetof(SpanRecord, errShortLower) == 0x044);
static_assert(offsetof(SpanRecord, errLongStep) == 0x048);
static_assert(offsetof(SpanRecord, errShortStep) == 0x04C);
static_assert(offsetof(SpanRecord, errShortLowerStep) == 0x050);
static_assert(offsetof(SpanRecord, dir) == 0x054);
static_assert(offsetof(SpanRecord, texFloats) == 0x058);
static_assert(offsetof(SpanRecord, colorAddr) == 0x05C);
static_assert(offsetof(SpanRecord, colorRowAddr) == 0x060);
static_assert(offsetof(SpanRecord, colorStep) == 0x064);
static_assert(offsetof(SpanRecord, colorStep32) == 0x068);
static_assert(offsetof(SpanRecord, colorRowStep) == 0x06C);
static_assert(offsetof(SpanRecord, depthAddr) == 0x074);
static_assert(offsetof(SpanRecord, depthRowAddr) == 0x078);
static_assert(offsetof(SpanRecord, depthStep) == 0x07C);
static_assert(offsetof(SpanRecord, depthStep32) == 0x080);
static_assert(offsetof(SpanRecord, depthRowStep) == 0x084);
static_assert(offsetof(SpanRecord, stencilAddr) == 0x08C);
static_assert(offsetof(SpanRecord, stencilRowAddr) == 0x090);
static_assert(offsetof(SpanRecord, stencilStep) == 0x094);
static_assert(offsetof(SpanRecord, stencilStep32) == 0x098);
static_assert(offsetof(SpanRecord, stencilRowStep) == 0x09C);
static_assert(offsetof(SpanRecord, stencilPassMask) == 0x0A4);
static_assert(offsetof(SpanRecord, fog) == 0x0A8);
static_assert(offsetof(SpanRecord, fogRow) == 0x0AC);
static_assert(offsetof(SpanRecord, fogDx) == 0x0B0);
static_assert(offsetof(SpanRecord, fogDx32) == 0x0B4);
static_assert(offsetof(SpanRecord, fogRowStep) == 0x0B8);
static_assert(offsetof(SpanRecord, z) == 0x0C0);
static_assert(offsetof(SpanRecord, zRow) == 0x0C4);
static_assert(offsetof(SpanRecord, zDx) == 0x0C8);
static_assert(offsetof(SpanRecord, zDx32) == 0x0CC);
static_assert(offsetof(SpanRecord, zRowStep) == 0x0D0);
static_assert(offsetof(SpanRecord, red) == 0x0D8);
static_assert(offsetof(SpanRecord, redRow) == 0x0DC);
static_assert(offsetof(SpanRecord, redDx) == 0x0E0);
static_assert(offsetof(SpanRecord, redDx32) == 0x0E4);
static_assert(offsetof(SpanRecord, redRowStep) == 0x0E8);
static_assert(offsetof(SpanRecord, green) == 0x0F0);
static_assert(offsetof(SpanRecord, greenRowStep) == 0x100);
static_assert(offsetof(SpanRecord, blue) == 0x108);
static_assert(offsetof(SpanRecord, blueRowStep) == 0x118);
static_assert(offsetof(SpanRecord, alpha) == 0x120);
static_assert(offsetof(SpanRecord, alphaRowStep) == 0x130);
static_assert(offsetof(SpanRecord, s) == 0x138);
static_assert(offsetof(SpanRecord, sRowStep) == 0x148);
static_assert(offsetof(SpanRecord, t) == 0x150);
static_assert(offsetof(SpanRecord, tRowStep) == 0x160);
static_assert(offsetof(SpanRecord, lodStep) == 0x170);
static_assert(offsetof(SpanRecord, sw) == 0x1A8);
static_assert(offsetof(SpanRecord, swDx16) == 0x1B8);
static_assert(offsetof(SpanRecord, swRowStep) == 0x1BC);
static_assert(offsetof(SpanRecord, swDy) == 0x1C4);
static_assert(offsetof(SpanRecord, tw) == 0x1C8);
static_assert(offsetof(SpanRecord, twDy) == 0x1E4);
static_assert(offsetof(SpanRecord, qw) == 0x1E8);
static_assert(offsetof(SpanRecord, qwDy) == 0x204);
static_assert(offsetof(SpanRecord, lod) == 0x208);
static_assert(offsetof(SpanRecord, lodRowStep) == 0x21C);
static_assert(offsetof(SpanRecord, levelTexels) == 0x224);
static_assert(offsetof(SpanRecord, levelWidth) == 0x228);
static_assert(offsetof(SpanRecord, levelWidthLog2) == 0x22C);
static_assert(offsetof(SpanRecord, levelHeight) == 0x230);
static_assert(offsetof(SpanRecord, levelHeightLog2) == 0x234);
static_assert(offsetof(SpanRecord, colorBuf) == 0x238);
static_assert(offsetof(SpanRecord, texelBuf) == 0x2B8);
static_assert(offsetof(SpanRecord, ditherBase) == 0x338);
static_assert(offsetof(SpanRecord, ditherCursor) == 0x33C);
static_assert(offsetof(SpanRecord, color2Addr) == 0x340);
static_assert(offsetof(SpanRecord, color2RowAddr) == 0x344);
static_assert(offsetof(SpanRecord, color2Step) == 0x348);
static_assert(offsetof(SpanRecord, color2Step32) == 0x34C);
static_assert(offsetof(SpanRecord, color2RowStep) == 0x350);
static_assert(offsetof(SpanRecord, zOffset) == 0x358);
static_assert(offsetof(SpanRecord, ctx) == 0x35C);
#endif

// The successor slots: indices into procs.spanStages, in table order.
enum : GLint {
  SPAN_FIRST = 0,
  SPAN_TEXTURE = 1,
  SPAN_AFTER_CLIP = 2,
  SPAN_AFTER_STIPPLE = 3,
  SPAN_AFTER_DEPTH = 4,
  SPAN_AFTER_COLOR = 5,
  SPAN_AFTER_FOG = 6,
  SPAN_AFTER_ALPHA = 7,
  SPAN_AFTER_STENCIL = 9,  // word 8 is not used
  SPAN_STENCIL_FAIL = 10,
  SPAN_DEPTH_FAIL = 11,
  SPAN_DEPTH_PASS = 12,
  SPAN_AFTER_STENCIL_UPDATE = 13,
  SPAN_FRONT_BACK_STORE = 14,
  SPAN_MIN_SAMPLER = 15,
  SPAN_MAG_SAMPLER = 16,
  SPAN_STAGE_SLOTS = 17,
};

// shadeIndex parts.
enum : GLuint {
  SHADE_DITHER = 0x01,
  SHADE_ALPHA = 0x01,
  SHADE_SMOOTH = 0x02,
  SHADE_ENV_MASK = 0x1C,
  SHADE_ENV_REPLACE = 0x04,
  SHADE_ENV_DECAL = 0x08,
  SHADE_ENV_MODULATE = 0x0C,
  SHADE_ENV_BLEND = 0x10,
  SHADE_ENV_BLEND_INTENSITY = 0x14,
  SHADE_TEX_ALPHA = 0x20,
  SHADE_ENV_ALPHA_REPLACE = 0x38,
  SHADE_ENV_ALPHA_MODULATE = 0x3C,
};

// storeIndex parts.
enum : GLuint {
  STORE_LOGIC_OP = 0x0F,
  STORE_BLEND_FACTORS = 0x0F,
  STORE_DITHER = 0x10,
  STORE_BLEND = 0x20,
  STORE_ALPHA = 0x40,
};

// Per-layout stage tables, indexed by BufferObject::layout (12 entries; null where a layout has
// no array or no stage).
enum : GLint { SPAN_LAYOUTS = 12 };
extern const SpanStage *const spanFinalStages[SPAN_LAYOUTS];   // 64 entries each
extern const SpanStage *const spanColorStages[SPAN_LAYOUTS];   // 64 entries each
extern const SpanStage *const spanStoreStages[SPAN_LAYOUTS];   // 128 entries each
extern const SpanStage spanGenericStores[SPAN_LAYOUTS];

extern const SpanStage __glFinal555Stages[64];
extern const SpanStage __glFinal565Stages[64];
#if defined(__i386__)
// The final stages whose GL_MODULATE members take four covered pixels in a row at a time in MMX
// registers (the others are those of the tables above), for a context that may use MMX.
extern const SpanStage __glFinal555MmxStages[64];
extern const SpanStage __glFinal565MmxStages[64];
#endif
extern const SpanStage __glColor555Stages[64];
extern const SpanStage __glColor565Stages[64];
extern const SpanStage __glColor332Stages[64];  // untextured members only
extern const SpanStage __glStore555Stages[128];
extern const SpanStage __glStore565Stages[128];
// Colour-index shade stages, by the SHADE_DITHER and SHADE_SMOOTH bits.
extern const SpanStage __glIndexStages[4];

// The generic stores, one per layout (spanGenericStores).
void FASTCALL __glStoreCI8Span(GLuint mask, SpanRecord *r);
void FASTCALL __glStoreRgb8Span(GLuint mask, SpanRecord *r);
void FASTCALL __glStoreRgb555Span(GLuint mask, SpanRecord *r);
void FASTCALL __glStoreRgb565Span(GLuint mask, SpanRecord *r);
void FASTCALL __glStoreRgb888Span(GLuint mask, SpanRecord *r);
void FASTCALL __glStoreRgb8888Span(GLuint mask, SpanRecord *r);

// Ordered dither: the left-to-right table (4 rows of 35 words) followed directly by the
// right-to-left one; 16.16 fractions in 1/16 steps.
enum : GLint { DITHER_ROW_WORDS = 35, DITHER_TABLE_WORDS = 4 * DITHER_ROW_WORDS };
extern const GLint (&__glDitherTables)[2 * DITHER_TABLE_WORDS];
// Entry n has the n highest bits set.
extern const GLuint (&__glSpanMaskTable)[33];
// floor(v * v / 255) for v = -255 .. 255, entry 0 for v = -255.
extern const GLubyte (&__glSquareTable)[511];

// x * y / 255 of two bytes without a multiplication (exact when either is 0 or 255).
static inline GLuint __glMul255(GLint x, GLint y) {
  const GLubyte *sq = __glSquareTable + 255;
  return ((GLuint)sq[x] + sq[y] - sq[x - y]) >> 1;
}

// GL_MODULATE of a texel byte and a colour byte of a 16-bit chain, both on the chain's scale (the
// channel value times 8, or times 4 for the 6-bit green, the colour with fraction bits): the
// channel's maximum `full` (248 or 252) and above is a whole factor, so that white leaves a texel
// as GL_REPLACE writes it and a white texel leaves the colour. (__glMul255 takes 255 as the whole
// factor: white came out about 252 / 255 of the texel, a step low on the brighter texels.)
static inline GLuint __glModulate16(GLint t, GLint c, GLint full) {
  const GLuint a = (GLuint)(t < full ? t : full), b = (GLuint)(c < full ? c : full);
  return a * b / (GLuint)full;
}

// Whether the triangle set-ups hand the textured stages s and t as 16.16 planes (the affine
// stages) rather than s/w, t/w and q/w as floats (the perspective, MinMag and Mipmap stages): one
// filter and no perspective correction. A 16.16 plane wraps modulo 2^32, past 2^15 texture widths,
// which a repeating axis cannot tell from the true value but a clamped one can: a triangle with a
// clamped axis and a corner past __glSpanFixedReach takes the floats (w = 1, the same affine
// interpolation; __glSpanTexNear), whose stages hold the coordinate before they convert it, and
// the affine stages hand it to them (SpanRecord::texFloats).
static inline bool __glSpanTexPlanes(GLuint mode, const TextureObject *tex) {
  return tex && tex->minFilter == tex->magFilter && !(mode & MODE_TEX_PERSPECTIVE);
}

// A 16.16 coordinate holds 2^15 texture widths either side of 0: within this many, neither a
// plane across a triangle, nor a half's ends (2^30 at most) and steps, leave the 32-bit range.
constexpr GLfloat __glSpanFixedReach = 16384.0f;

static inline bool __glSpanTexClamped(const TextureObject *tex) {
  return tex->wrapS != GL_REPEAT || tex->wrapT != GL_REPEAT;
}

// Whether s and t of a corner lie within __glSpanFixedReach (not-a-number does not).
static inline bool __glSpanTexNear(const GLfloat texture[4]) {
  return fabsf(texture[0]) < __glSpanFixedReach && fabsf(texture[1]) < __glSpanFixedReach;
}

// Calls the stage in a successor slot.
static inline void __glSpanNext(SpanRecord *r, GLint slot, GLuint mask) {
  r->ctx->procs.spanStages[slot](mask, r);
}

// The fixed triangle rasterizer and its level-of-detail set-up.
void __glRasterTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
// The fixed rasterizer drawing the chain of the C depth stage and the 16-bit final stage of
// `shadeIndex` itself, in one pass per group; null where the state has no such form.
GlTriangleProc __glFusedRasterTriangle(GlContext *gc, GLuint shadeIndex);
void __glTriangleLodSetup(GlContext *gc, SpanRecord *r, GlVertex *top, GlVertex *bottom,
                          GlVertex *middle, GLfloat tp, GLfloat up, GLfloat vp, GLfloat wp,
                          GLfloat slope, GLfloat nx, GLfloat cy);
GLfloat __glTextureRho(GlContext *gc, SpanRecord *r, GLfloat sw, GLfloat tw, GLfloat qw);
// The level-of-detail field (rho squared times q / w) of a triangle whose q / w is qw everywhere,
// from the record's s / w and t / w gradients.
GLfloat __glAffineTextureLod(GlContext *gc, const SpanRecord *r, GLfloat qw);

// The span-stage picker: 1 when it installed the fast path, 0 when the general path must draw.
GLint __glPickSpanStageProcs(GlContext *gc);

// Stages that other parts of the fast path provide; the picker reaches them only through these
// declarations and declines the fast path while one it needs is missing.
void FASTCALL __glSpanNop(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanStipple(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanClipRect(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanAlphaTest(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanFogIndex(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanFogRgb(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanFogPerPixel(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanFogPerPixelRgb(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanStoreFrontAndBack(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanStencilTest(GLuint mask, SpanRecord *r);
void FASTCALL __glSpanStencilUpdate(GLuint mask, SpanRecord *r);
SpanStage __glPickStencilOpStage(GlContext *gc, GLenum op);
void FASTCALL __glStencilOpKeep(GLuint mask, SpanRecord *r);
void FASTCALL __glStencilOpZero(GLuint mask, SpanRecord *r);
void FASTCALL __glStencilOpReplace(GLuint mask, SpanRecord *r);
void FASTCALL __glStencilOpIncr(GLuint mask, SpanRecord *r);
void FASTCALL __glStencilOpDecr(GLuint mask, SpanRecord *r);
void FASTCALL __glStencilOpInvert(GLuint mask, SpanRecord *r);
void __glTriangleWindowClip(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);

// Texel samplers and the twelve textured-span stages: texel kind (RGBA, RGB, one byte) by
// variant (affine, Persp, MinMag, Mipmap).
// The samplers (texture, level index or lambda in 16.16, s and t in 16.16, texel out) are kept in
// the stage slots SPAN_MIN_SAMPLER and SPAN_MAG_SAMPLER and called with their own shape.
#define __GL_SPAN_SAMPLER(name) void name(TextureObject *tex, GLint levelOrLambda, GLint s, GLint t, GLubyte texel[4]);
__GL_SPAN_SAMPLER(__glTexFetchNearest)
__GL_SPAN_SAMPLER(__glTexFetchLinear)
__GL_SPAN_SAMPLER(__glTexFetchNearestScaled)
__GL_SPAN_SAMPLER(__glTexFetchLinearScaled)
__GL_SPAN_SAMPLER(__glTexFetchNearestMipmapNearest)
__GL_SPAN_SAMPLER(__glTexFetchLinearMipmapNearest)
__GL_SPAN_SAMPLER(__glTexFetchNearestMipmapLinear)
__GL_SPAN_SAMPLER(__glTexFetchLinearMipmapLinear)
#undef __GL_SPAN_SAMPLER
void FASTCALL __glTexSpanRgba(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgbaPersp(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgbaMinMag(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgbaMipmap(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgb(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgbPersp(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgbMinMag(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanRgbMipmap(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanByte(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanBytePersp(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanByteMinMag(GLuint mask, SpanRecord *r);
void FASTCALL __glTexSpanByteMipmap(GLuint mask, SpanRecord *r);
// The texels of a perspective half (its covered pixels in the top 16 bits of `bits`) whose straight
// 16.16 line, from its near end (q / w, s / w, t / w in `nearEnd`, the record's steps already
// written) over n pixels to q / w = q1, may stray more than half a texel from s / q: each covered
// pixel divided on its own, as the perspective stages divide a straying half's pixels, the texels
// read by the samplers in the stage slots and appended at `out` as the C perspective stages append
// them (`kind` 0: the alpha byte, 1: three components, 2: four), the record's steps 0; the end of
// what was appended. Null, with nothing written, where the line holds.
GLubyte *__glTexHalfExactTexels(SpanRecord *r, const GLfloat nearEnd[3], GLfloat q1, GLint n, GLuint bits,
                                GLint kind, GLubyte *out);
