// The 3D engine's texture reads: square levels of 16-bit texels in Morton order, one after
// another from the triangle object's texture offset in its texture DMA context (method 0x300),
// decoded by the format code of the texture format word, with wrap or clamp and the nearest or
// bilinear filter.
#include <math.h>

#include <algorithm>

#include "kvx/kvx_state.h"
#include "kvx/triangle3d.h"

// Bit i of v moves to bit 2i.
static ULONG spread(ULONG v) {
  ULONG out = 0;
  for (int bit = 0; bit < 16; bit++) {
    out |= ((v >> bit) & 1) << (2 * bit);
  }
  return out;
}

ULONG KvxMortonIndex(ULONG x, ULONG y) { return spread(x) | spread(y) << 1; }

ULONG KvxLevelOffset(ULONG log2Top, ULONG level) {
  ULONG bytes = 0;
  for (ULONG i = 0; i < level; i++) {
    ULONG side = 1u << (log2Top - i);
    bytes += 2 * side * side;
  }
  return bytes;
}

// Format codes of bits 20-23: 0 ARGB 1-5-5-5, 1 RGB 5-5-5, 2 ARGB 4-4-4-4, 3 RGB 5-6-5.
ULONG KvxDecodeTexel(ULONG code, ULONG t) {
  auto widen = [](ULONG v, int bits) { return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); };
  ULONG a = 255, r, g, b;
  switch (code) {
    case 0:
      a = (t & 0x8000) ? 255 : 0;
      [[fallthrough]];
    case 1:
      r = widen((t >> 10) & 31, 5), g = widen((t >> 5) & 31, 5), b = widen(t & 31, 5);
      break;
    case 2:
      a = widen(t >> 12, 4), r = widen((t >> 8) & 15, 4), g = widen((t >> 4) & 15, 4), b = widen(t & 15, 4);
      break;
    default:
      r = widen((t >> 11) & 31, 5), g = widen((t >> 5) & 63, 6), b = widen(t & 31, 5);
      break;
  }
  return a << 24 | r << 16 | g << 8 | b;
}

bool KvxReadTexel(const KvxTexture &tex, ULONG level, ULONG x, ULONG y, ULONG *raw) {
  uint64_t offset = (uint64_t)tex.offset + KvxLevelOffset(tex.log2Top, level) + 2 * (uint64_t)KvxMortonIndex(x, y);
  const BYTE *p = KvxDmaAddress(tex.context, offset, 2, "texel fetch");
  if (!p) {
    return false;
  }
  *raw = (ULONG)p[0] | (ULONG)p[1] << 8;
  return true;
}

bool KvxTextureOf(const KvxObject *object, KvxTexture *tex) {
  auto method = [object](ULONG m) {
    auto at = object->methods.find(m);
    return at == object->methods.end() ? 0u : at->second;
  };
  ULONG format = method(0x308), control = method(0x314);
  tex->context = method(0x300);
  tex->offset = method(0x304);
  tex->log2Top = format >> 28;
  tex->log2Bottom = (format >> 24) & 15;
  tex->code = (format >> 20) & 3;
  tex->wrapS = ((control >> 4) & 3) == 1;
  tex->wrapT = ((control >> 6) & 3) == 1;
  tex->bilinear = (control & 2) != 0;
  tex->trilinear = method(0x30C) != 0;
  return tex->log2Top >= tex->log2Bottom && tex->log2Top <= 11;
}

static LONG address(LONG i, ULONG side, bool wrap) {
  if (wrap) {
    return i & (LONG)(side - 1);
  }
  return i < 0 ? 0 : (i >= (LONG)side ? (LONG)side - 1 : i);
}

static ULONG texel(const KvxTexture &tex, ULONG level, LONG x, LONG y) {
  ULONG side = 1u << (tex.log2Top - level), raw = 0;
  KvxReadTexel(tex, level, (ULONG)address(x, side, tex.wrapS), (ULONG)address(y, side, tex.wrapT), &raw);
  return KvxDecodeTexel(tex.code, raw);
}

ULONG KvxSampleTexture(const KvxTexture &tex, ULONG level, double s, double t) {
  double side = (double)(1u << (tex.log2Top - level));
  double u = s * side, v = t * side;
  if (!tex.bilinear) {
    return texel(tex, level, (LONG)floor(u), (LONG)floor(v));
  }
  // The filter's centre lies 7/16 of a level-0 texel beyond the point the coordinates name; the
  // driver's coordinate bias takes that off, so that the filter weighs the texels around GL's
  // sample point, half a texel below the coordinates.
  const double centre = 7.0 / (double)(16u << tex.log2Top);
  u = (s + centre) * side - 0.5;
  v = (t + centre) * side - 0.5;
  LONG x0 = (LONG)floor(u), y0 = (LONG)floor(v);
  double fu = u - x0, fv = v - y0;
  ULONG corner[4] = {texel(tex, level, x0, y0), texel(tex, level, x0 + 1, y0), texel(tex, level, x0, y0 + 1),
                     texel(tex, level, x0 + 1, y0 + 1)};
  double weight[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
  ULONG out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double sum = 0;
    for (int k = 0; k < 4; k++) {
      sum += weight[k] * (double)((corner[k] >> shift) & 0xFF);
    }
    out |= (ULONG)floor(sum + 0.5) << shift;
  }
  return out;
}

ULONG KvxSampleTextureAt(const KvxTexture &tex, double lambda, double s, double t) {
  const ULONG deepest = tex.log2Top - tex.log2Bottom;
  if (deepest == 0) return KvxSampleTexture(tex, 0, s, t);
  if (!(tex.trilinear && tex.bilinear)) {
    if (!(lambda > 0.5)) return KvxSampleTexture(tex, 0, s, t);
    return KvxSampleTexture(tex, (ULONG)std::min((double)deepest, floor(lambda + 0.5)), s, t);
  }
  if (!(lambda > 0)) return KvxSampleTexture(tex, 0, s, t);
  if (lambda >= (double)deepest) return KvxSampleTexture(tex, deepest, s, t);
  const ULONG d = (ULONG)floor(lambda);
  const double f = lambda - d;
  const ULONG a = KvxSampleTexture(tex, d, s, t), b = KvxSampleTexture(tex, d + 1, s, t);
  ULONG out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double mixed = (1 - f) * (double)((a >> shift) & 0xFF) + f * (double)((b >> shift) & 0xFF);
    out |= (ULONG)floor(mixed + 0.5) << shift;
  }
  return out;
}

// Under the engine lock.
static bool object_texel(const KvxObject *object, ULONG level, ULONG x, ULONG y, ULONG *raw, ULONG *argb) {
  KvxTexture tex;
  bool found = object && object->info->number == 0x48 && KvxTextureOf(object, &tex) &&
               level <= tex.log2Top - tex.log2Bottom && x < (1u << (tex.log2Top - level)) &&
               y < (1u << (tex.log2Top - level)) && KvxReadTexel(tex, level, x, y, raw);
  if (found) {
    *argb = KvxDecodeTexel(tex.code, *raw);
  }
  return found;
}

KVX_EXPORT bool KvxTextureTexel(ULONG triangleObject, ULONG level, ULONG x, ULONG y, ULONG *raw, ULONG *argb) {
  KvxLock();
  bool found = object_texel(KvxFindObject(triangleObject), level, x, y, raw, argb);
  KvxUnlock();
  return found;
}

KVX_EXPORT bool KvxDmaChannelTextureTexel(ULONG channel, ULONG triangleObject, ULONG level, ULONG x, ULONG y,
                                          ULONG *raw, ULONG *argb) {
  KvxLock();
  const KvxObject *object = nullptr;
  for (const auto &c : g_engine.dmaChannels) {
    auto at = c.second.objects.find(triangleObject);
    if (c.second.handle == channel && at != c.second.objects.end()) {
      object = &at->second;
      // The texture is fetched as the channel's objects reach it: through its owner's contexts.
      g_engine.owner = c.second.owner;
      break;
    }
  }
  bool found = object_texel(object, level, x, y, raw, argb);
  g_engine.owner = g_engine.channelOwner;
  KvxUnlock();
  return found;
}
