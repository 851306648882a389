// The 3D engine's parts shared by the triangle object and its texel fetch.
#pragma once

#include "kvx/engine_state.h"

// A triangle object's texture as its methods describe it.
struct KvxTexture {
  ULONG context, offset;       // DMA context (0x300) and offset of level 0 (0x304)
  ULONG log2Top, log2Bottom;   // texture format word bits 28-31 and 24-27
  ULONG code;                  // texel format, bits 20-21
  bool wrapS, wrapT, bilinear;
  bool trilinear;              // a non-zero quality word (0x30C): mipmaps blend the two nearest levels
};

ULONG KvxMortonIndex(ULONG x, ULONG y);
// Bytes from level 0 to the start of `level`.
ULONG KvxLevelOffset(ULONG log2Top, ULONG level);
ULONG KvxDecodeTexel(ULONG code, ULONG texel);
bool KvxTextureOf(const KvxObject *object, KvxTexture *tex);
bool KvxReadTexel(const KvxTexture &tex, ULONG level, ULONG x, ULONG y, ULONG *raw);
// 0xAARRGGBB at (s, t) of a level, s and t in units of the level's side.
ULONG KvxSampleTexture(const KvxTexture &tex, ULONG level, double s, double t);
// The same at level of detail lambda (log2 of the texels a pixel step covers on level 0): level 0
// up to lambda 0.5 without mipmaps named or the trilinear filter, else the nearest level; with the
// trilinear filter, level 0 up to lambda 0 and beyond it the two levels around lambda blended by
// its fraction.
ULONG KvxSampleTextureAt(const KvxTexture &tex, double lambda, double s, double t);
