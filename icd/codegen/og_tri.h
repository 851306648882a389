// What the triangle generator's set-up and interpolant parts share: the routine's scratch in the
// context's generator data area, the conversions to fixed point and the generation state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codegen/og_emit.h"
#include "codegen/og_state.h"
#include "codegen/og_walk.h"
#include "frame/gltypes.h"

struct GlVertex;

// Per input vertex: grid position, the vertex, and the values its interpolants start from.
// Texture: s and t as given (affine), or s, t and q times 1/w (perspective).
enum : GLint { Q_Z = 0, Q_COLOR = 1, Q_FOG = 5, Q_S = 6, Q_T = 7, Q_SW = 8, Q_COUNT = 11 };
struct OgTriVertex {
  GLint gx, gy;
  GlVertex *v;
  GLint pad;
  alignas(8) GLdouble q[Q_COUNT];
};

// The routine's scratch in the context's generator data area (not reentrant, like the routine).
// EBP holds its address plus OG_TRI_SCRATCH_BIAS throughout the routine, so that the words used
// most, which come first, are reached with one-byte displacements.
struct OgTriScratch {
  OgTriVertex *top, *mid, *bot;
  GLint cw, cwNear, cwDown;
  GLint dyLong, dxMid, dxLong, dyMid;
  GLint dirMask, risingMask;  // 0 or -1: right-to-left spans; a falling long edge
  GLint den;
  GLfloat ftmp;
  GLint signMask;  // dirMask's sign bit: negates a float
  alignas(8) GLdouble area16, tp, up, vp, wp, nx, cy, ddx, ddy, conv;
  OgTriVertex vtx[3];
};
enum : GLint {
  OG_TRI_SCRATCH_BIAS = 128,
  OG_TRI_SPARE_BYTES = 256,  // at the end of a routine's code area, never written
};
static_assert(sizeof(OgTriScratch) + 8 <= OG_SHARED_AREA_BYTES, "scratch fits the data area");
static_assert(offsetof(OgTriScratch, vtx) <= 2 * OG_TRI_SCRATCH_BIAS, "the words used most lie near EBP");

struct OgTri {
  OgEmitter e;
  OgTriScratch *s;
  GLuint mode;
  bool depth, smooth, rgba, fog, stencil, dither;
  // The fused walk blends with alpha words that carry 1.0 as 256: alpha times 256/255, converted
  // without the colour's rounding offset.
  bool fusedAlpha;
  // Smooth RGBA's alpha record: a fused walk reads it only to blend (the MMX walk's blend).
  bool alpha;
  OgTexShape tex;

  // The smooth colour's interpolated components: red, green, blue and alpha where needed, or the
  // index.
  GLint channels() const { return rgba ? (alpha ? 4 : 3) : 1; }

  // A word of the scratch (through EBP) or elsewhere (absolute).
  OgNode *S(const void *field) {
    const uintptr_t at = (uintptr_t)field, base = (uintptr_t)s;
    if (at < base || at >= base + sizeof(OgTriScratch)) return e.abs(field);
    return e.at(OG_EBP, (GLint)(at - base) - OG_TRI_SCRATCH_BIAS);
  }
  OgNode *R(size_t field) { return e.at(OG_EDI, (GLint)field); }
  OgNode *B(GLint reg, size_t field) { return e.at(reg, (GLint)field); }
  OgNode *r32(GLint n) { return OgR32(n); }
  void op(OgNode *n) { e.put(n); }
};

inline GlContext *OgTriGc(OgTri &t) { return t.e.gc; }

// Offset added before conversion and the magic number of the conversion: adding 1.5 x 2^(52-k)
// to a double leaves round(v x 2^k) in the low word of the sum.
struct OgConversion {
  GLdouble offset, magic;
};
// The record of every interpolant the state needs (colour, depth, fog), by CALLs of the gradient
// subroutine at `gradient`, placed by __glOgEmitGradient.
void __glOgEmitInterpolants(OgTri &t, OgNode *gradient);
void __glOgEmitGradient(OgTri &t);
// The texture records (16.16 s and t, or the float s/w, t/w and 1/w records and the level of
// detail), by CALLs of the float gradient at `floatGradient` for the float ones; and the level
// values of the texture in use, read at run time. Runs before the x values are negated.
void __glOgEmitTextureInterpolants(OgTri &t, OgNode *gradient, OgNode *floatGradient);
void __glOgEmitFloatGradient(OgTri &t);
// Right-to-left spans: the float per-pixel steps negated, then their 32- and 16-pixel steps.
void __glOgEmitTextureSteps(OgTri &t);
// st0 (a float value times a float factor) rounded to float, then kept as a double at dst.
void __glOgStoreRoundedToFloat(OgTri &t, OgNode *dst);
// The context's scale of colour component k (red, green, blue, alpha) into buffer units.
const GLfloat *__glOgColorRatio(GlContext *gc, GLint k);
// st0, a scaled alpha, times 256/255 for the fused walk (nothing otherwise).
void __glOgEmitFusedAlphaScale(OgTri &t);
