// Final stages of 16-bit chains: compute each covered pixel's colour (fragment colour, texture
// environment, dither), pack it into 5-5-5 or 5-6-5 and store it, in one pass over the group.
// The flat and smooth GL_REPLACE members do the same work. One instance per combination so that the inner loop tests nothing but the mask bit;
// the GL_MODULATE members take covered pixels in a row a block at a time (eight in SSE2 lanes in the
// host build; four in MMX lanes in the i386 build, in the members of the MMX tables).
#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define FINAL_SSE2 1
#define FINAL_MMX 0
#elif defined(__i386__)
#include <mmintrin.h>
#define FINAL_SSE2 0
#define FINAL_MMX 1
#else
#define FINAL_SSE2 0
#define FINAL_MMX 0
#endif

#include "raster/pack16.h"
#include "raster/spanrec.h"

namespace {

enum Env {
  ENV_NONE,
  ENV_REPLACE3,
  ENV_MODULATE3,
  ENV_BLEND3,
  ENV_REPLACE4,
  ENV_DECAL4,
  ENV_MODULATE4,
  ENV_BLEND4,
  ENV_ALPHA_ONLY,  // an alpha-only texture: a final stage writes no alpha, so nothing changes
};

constexpr GLint texelBytes(Env e) {
  return e == ENV_NONE || e == ENV_ALPHA_ONLY ? 0 : (e >= ENV_REPLACE4 ? 4 : 3);
}

// Channel layout: 5-5-5 keeps green at 5 bits, 5-6-5 widens it to 6.
template <bool G6>
struct Pack {
  static constexpr GLint redPos = G6 ? 11 : 10;
  static constexpr GLint greenBits = G6 ? 6 : 5;
  static GLushort pack(GLuint r, GLuint g, GLuint b) {
    return (GLushort)((r << redPos) | (g << 5) | b);
  }
};

// An 8-bit result to a channel of `bits` bits; dithered by the word d. A result near 255 plus the
// dither term would reach the next channel's bits, so it saturates at the channel's maximum.
template <GLint BITS, bool DITHER>
inline GLuint convert8(GLuint v, GLint d) {
  if (DITHER) v += (GLuint)d >> (8 + BITS);
  GLuint c = v >> (8 - BITS);
  const GLuint max = (1u << BITS) - 1;
  return c > max ? max : c;
}

// GL_REPLACE texel channel: plain truncation, or dither with the one overflow value folded back.
template <GLint BITS, bool DITHER>
inline GLuint replaceChannel(GLuint t, GLint d) {
  if (!DITHER) return t >> (8 - BITS);
  GLuint v = ((t << (16 - (8 - BITS))) + (GLuint)d) >> 16;
  return v - (v >> BITS);
}

// One colour channel under the texture environment: the texel's component k and the fragment's
// channel byte c, both on the chain's scale whose whole factor is FULL (a constant, so that the
// modulation's division is a multiplication).
template <Env ENV, GLint FULL>
inline GLuint texelEnv(const GLubyte *texel, int k, GLint c, GLint envByte) {
  const GLint t = texel[k];
  if (ENV == ENV_MODULATE3 || ENV == ENV_MODULATE4) return __glModulate16(t, c, FULL);
  if (ENV == ENV_BLEND3 || ENV == ENV_BLEND4) return __glMul255(t, envByte) + __glMul255(255 - t, c);
  return __glMul255(t, texel[3]) + __glMul255(c, 255 - texel[3]);  // ENV_DECAL4
}

// The GL_MODULATE blocks: covered pixels in a row, one per 16-bit lane of a vector, with the
// arithmetic of the pixel loop below lane by lane. The lanes are SSE2's eight in the host build and
// MMX's four in the i386 build, where only the MMX tables' members take them (installed for a
// context that may use MMX); the block is written once over the operations of either.
#if FINAL_SSE2
struct Sse2Lanes {
  typedef __m128i V;
  static constexpr int N = 8;
  static V set16(short v) { return _mm_set1_epi16(v); }
  static V set32(GLint v) { return _mm_set1_epi32(v); }
  // v, v + d, v + 2d, ... in the 32-bit lanes.
  static V series(GLuint v, GLuint d) {
    return _mm_setr_epi32((int)v, (int)(v + d), (int)(v + 2 * d), (int)(v + 3 * d));
  }
  static V load32(const GLint *p) { return _mm_loadu_si128((const __m128i *)p); }
  // The texel words of the block: the first half's and the second half's.
  template <GLint B>
  static void texels(const GLubyte *texel, V *lo, V *hi) {
    GLuint words[8];
    for (int k = 0; k < 8; k++) memcpy(&words[k], texel + B * k, 4);
    *lo = _mm_loadu_si128((const __m128i *)words);
    *hi = _mm_loadu_si128((const __m128i *)(words + 4));
  }
  static V add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V srl32(V a, int n) { return _mm_srli_epi32(a, n); }
  static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V srl16(V a, int n) { return _mm_srli_epi16(a, n); }
  static V sll16(V a, int n) { return _mm_slli_epi16(a, n); }
  static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V mulhi16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V minu8(V a, V b) { return _mm_min_epu8(a, b); }
  static V band(V a, V b) { return _mm_and_si128(a, b); }
  static V bor(V a, V b) { return _mm_or_si128(a, b); }
  static void store(GLubyte *addr, V pixels, GLint step) {
    if (step > 0) {
      _mm_storeu_si128((__m128i *)addr, pixels);
    } else {
      // Right to left: the eighth pixel lies lowest.
      pixels = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0x1B), 0x1B), 0x4E);
      _mm_storeu_si128((__m128i *)(addr - 14), pixels);
    }
  }
};
typedef Sse2Lanes Lanes;
#define LANES_FN static inline
#elif FINAL_MMX
// Original MMX only: no unsigned high product (the products below stay under 2^15, where the
// signed one is the same word) and no minimum (a - (a -us b), with unsigned saturation, is one).
#define LANES_FN static inline __attribute__((target("mmx"), always_inline))
struct MmxLanes {
  typedef __m64 V;
  static constexpr int N = 4;
  LANES_FN V set16(short v) { return _mm_set1_pi16(v); }
  LANES_FN V set32(GLint v) { return _mm_set1_pi32(v); }
  LANES_FN V series(GLuint v, GLuint d) { return _mm_setr_pi32((int)v, (int)(v + d)); }
  LANES_FN V load32(const GLint *p) {
    V v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  template <GLint B>
  LANES_FN void texels(const GLubyte *texel, V *lo, V *hi) {
    GLint words[4];
    for (int k = 0; k < 4; k++) memcpy(&words[k], texel + B * k, 4);
    *lo = _mm_setr_pi32(words[0], words[1]);
    *hi = _mm_setr_pi32(words[2], words[3]);
  }
  LANES_FN V add32(V a, V b) { return _mm_add_pi32(a, b); }
  LANES_FN V srl32(V a, int n) { return _mm_srli_pi32(a, n); }
  LANES_FN V packs32(V a, V b) { return _mm_packs_pi32(a, b); }
  LANES_FN V add16(V a, V b) { return _mm_add_pi16(a, b); }
  LANES_FN V srl16(V a, int n) { return _mm_srli_pi16(a, n); }
  LANES_FN V sll16(V a, int n) { return _mm_slli_pi16(a, n); }
  LANES_FN V mullo16(V a, V b) { return _mm_mullo_pi16(a, b); }
  LANES_FN V mulhi16(V a, V b) { return _mm_mulhi_pi16(a, b); }
  LANES_FN V min16(V a, V b) { return _mm_sub_pi16(a, _mm_subs_pu16(a, b)); }
  LANES_FN V minu8(V a, V b) { return _mm_sub_pi8(a, _mm_subs_pu8(a, b)); }
  LANES_FN V band(V a, V b) { return _mm_and_si64(a, b); }
  LANES_FN V bor(V a, V b) { return _mm_or_si64(a, b); }
  LANES_FN void store(GLubyte *addr, V pixels, GLint step) {
    if (step < 0) {
      // Right to left: the fourth pixel lies lowest; the halves swap, then the words in each.
      pixels = _mm_or_si64(_mm_srli_si64(pixels, 32), _mm_slli_si64(pixels, 32));
      pixels = _mm_or_si64(_mm_srli_pi32(pixels, 16), _mm_slli_pi32(pixels, 16));
      addr -= 6;
    }
    memcpy(addr, &pixels, sizeof pixels);
  }
};
typedef MmxLanes Lanes;
#endif

#if FINAL_SSE2 || FINAL_MMX
// The divisions by the channel maximum become exact multiplications: for the products up to
// 248 x 248, p / 248 = (p / 8) / 31 = ((p >> 3) x 8457) >> 18, and up to 252 x 252, p / 252 =
// ((p >> 2) x 16645) >> 20 (each quotient's error times the largest dividend stays below a whole
// step).
template <bool G6, bool SMOOTH, bool DITHER, Env ENV>
struct ModulateBlock {
  typedef Pack<G6> P;
  typedef Lanes L;
  typedef L::V V;
  static constexpr GLint B = texelBytes(ENV);
  static constexpr int HALF = L::N / 2;  // the 32-bit lanes of a vector
  // Green's maximum and the bit of its 16.16 value where its byte starts.
  static constexpr GLint GREEN_FULL = G6 ? 252 : 248, GREEN_SHIFT = G6 ? 14 : 13;

  // The bytes at bit `shift` of the 32-bit lanes of two vectors, as 16-bit lanes.
  LANES_FN V bytes(V lo, V hi, int shift) {
    const V byte = L::set32(0xFF);
    return L::packs32(L::band(L::srl32(lo, shift), byte), L::band(L::srl32(hi, shift), byte));
  }
  // A channel of the fragment colour along the blocks: the 16.16 values of the next block's first
  // half and the step over half a block (smooth), or the channel byte in every lane (flat).
  struct Channel {
    V values, halfStep;
  };
  // FULL: the channel's maximum, which the bytes are held to.
  template <int SHIFT, GLint FULL>
  LANES_FN Channel channel(GLint value, GLint step) {
    const GLint byte = (GLint)(((GLuint)value >> SHIFT) & 0xFF);
    if (!SMOOTH) return {L::set16((short)(byte < FULL ? byte : FULL)), L::set32(0)};
    return {L::series((GLuint)value, (GLuint)step), L::set32((GLint)(HALF * (GLuint)step))};
  }
  // The channel bytes of the block's pixels, at most FULL; the channel moves on to the next block.
  template <int SHIFT, GLint FULL>
  LANES_FN V next(Channel *c) {
    if (!SMOOTH) return c->values;
    const V hi = L::add32(c->values, c->halfStep);
    const V b = bytes(c->values, hi, SHIFT);
    c->values = L::add32(hi, c->halfStep);
    return L::min16(b, L::set16(FULL));
  }
  // The product of a texel component and a channel byte, both at most FULL, over FULL.
  template <GLint FULL>
  LANES_FN V modulate(V t, V c) {
    const V p = L::mullo16(t, c);
    if (FULL == 248) return L::srl16(L::mulhi16(L::srl16(p, 3), L::set16(8457)), 2);
    return L::srl16(L::mulhi16(L::srl16(p, 2), L::set16(16645)), 4);
  }
  // convert8 of the lanes with the block's dither words. Nothing saturates: a quotient is at most
  // the channel's maximum (248 or 252: 31 or 63 whole levels) and a dither word less than one level.
  template <GLint BITS>
  LANES_FN V convert(V v, const GLint *dither) {
    if (DITHER)
      v = L::add16(v, L::packs32(L::srl32(L::load32(dither), 8 + BITS), L::srl32(L::load32(dither + HALF), 8 + BITS)));
    return L::srl16(v, 8 - BITS);
  }
  LANES_FN void store(const GLubyte *texel, Channel *red, Channel *green, Channel *blue, const GLint *dither,
                      GLubyte *addr, GLint step) {
    V lo, hi;
    L::texels<B>(texel, &lo, &hi);
    // The texel components at most their channels' maxima, a whole texel at a time.
    const V full = L::set32((GLint)(0xFFF8F8F8u | (GLuint)GREEN_FULL << 8));
    lo = L::minu8(lo, full);
    hi = L::minu8(hi, full);
    const V rc = modulate<248>(bytes(lo, hi, 0), next<13, 248>(red));
    const V gc = modulate<GREEN_FULL>(bytes(lo, hi, 8), next<GREEN_SHIFT, GREEN_FULL>(green));
    const V bc = modulate<248>(bytes(lo, hi, 16), next<13, 248>(blue));
    const V pixels = L::bor(L::bor(L::sll16(convert<5>(rc, dither), P::redPos),
                                   L::sll16(convert<P::greenBits>(gc, dither), 5)),
                            convert<5>(bc, dither));
    L::store(addr, pixels, step);
  }
  // The blocks of covered pixels that the mask starts with, one after the other; the number of
  // pixels drawn.
  LANES_FN GLint run(GLuint mask, const GLubyte *texel, GLint red, GLint green, GLint blue, GLint redDx,
                     GLint greenDx, GLint blueDx, const GLint *dither, GLubyte *addr, GLint step) {
    constexpr GLuint block = (1u << L::N) - 1;
    Channel rc = channel<13, 248>(red, redDx), gc = channel<GREEN_SHIFT, GREEN_FULL>(green, greenDx),
            bc = channel<13, 248>(blue, blueDx);
    GLint n = 0;
    do {
      store(texel, &rc, &gc, &bc, dither, addr, step);
      mask <<= L::N;
      n += L::N;
      texel += L::N * B;
      addr += L::N * step;
      if (DITHER) dither += L::N;
    } while ((mask >> (32 - L::N)) == block);
    return n;
  }
#if FINAL_MMX
  // The stage's x87 successors need the register stack back that MMX took.
  static __attribute__((target("mmx"), noinline)) GLint runThenEmpty(
      GLuint mask, const GLubyte *texel, GLint red, GLint green, GLint blue, GLint redDx, GLint greenDx,
      GLint blueDx, const GLint *dither, GLubyte *addr, GLint step) {
    const GLint n = run(mask, texel, red, green, blue, redDx, greenDx, blueDx, dither, addr, step);
    _mm_empty();
    return n;
  }
#endif
};
#endif

// MMX: whether the i386 build's GL_MODULATE members take blocks (MMX lanes); the host build's
// always do (SSE2 lanes).
template <bool G6, bool SMOOTH, bool DITHER, Env ENV, bool MMX = false>
void FASTCALL finalStage(GLuint mask, SpanRecord *r) {
  if (ENV == ENV_ALPHA_ONLY) return;
  typedef Pack<G6> P;
  constexpr GLint GB = P::greenBits;
  constexpr GLint greenShift = G6 ? 14 : 13;
  if (ENV != ENV_NONE) r->ctx->procs.spanStages[SPAN_TEXTURE](mask, r);
  const GLubyte *texel = r->texelBuf;
  const GLubyte *envColor = r->ctx->span.texEnvColorBytes;
  GLubyte *addr = r->colorAddr;
  const GLint step = r->colorStep;
  GLint red = r->red, green = r->green, blue = r->blue;
  // Steps in locals: the pixel stores may alias the record as far as the compiler knows.
  const GLint redDx = r->redDx, greenDx = r->greenDx, blueDx = r->blueDx;
  const GLint *dither = r->ditherCursor;
  const GLushort flatPixel = (GLushort)r->redRow;

  while (mask) {
#if FINAL_SSE2 || FINAL_MMX
    // Covered pixels in a row, a block of vector lanes at a time.
    constexpr bool blocks = (ENV == ENV_MODULATE3 || ENV == ENV_MODULATE4) && (FINAL_SSE2 || MMX);
    constexpr GLuint block = (1u << Lanes::N) - 1;
    if (blocks && (mask >> (32 - Lanes::N)) == block && (step == 2 || step == -2)) {
      typedef ModulateBlock<G6, SMOOTH, DITHER, ENV> Block;
#if FINAL_MMX
      const GLint n = Block::runThenEmpty(mask, texel, red, green, blue, redDx, greenDx, blueDx, dither, addr, step);
#else
      const GLint n = Block::run(mask, texel, red, green, blue, redDx, greenDx, blueDx, dither, addr, step);
#endif
      mask = n < 32 ? mask << n : 0;
      addr += n * step;
      texel += n * texelBytes(ENV);
      if (SMOOTH) {
        red += (GLint)((GLuint)n * (GLuint)redDx);
        green += (GLint)((GLuint)n * (GLuint)greenDx);
        blue += (GLint)((GLuint)n * (GLuint)blueDx);
      }
      if (DITHER) dither += n;
      continue;
    }
#endif
    if (mask & 0x80000000u) {
      const GLint d = DITHER ? *dither : 0;
      GLushort pixel;
      if (ENV == ENV_NONE) {
        if (!SMOOTH && !DITHER) {
          pixel = flatPixel;
        } else {
          pixel = __glPackSmooth16<G6>(red, green, blue, d);
        }
      } else if (ENV == ENV_REPLACE3 || ENV == ENV_REPLACE4) {
        pixel = P::pack(replaceChannel<5, DITHER>(texel[0], d),
                        replaceChannel<GB, DITHER>(texel[1], d),
                        replaceChannel<5, DITHER>(texel[2], d));
      } else {
        const GLint redByte = (GLint)(((GLuint)red >> 13) & 0xFF);
        const GLint greenByte = (GLint)(((GLuint)green >> greenShift) & 0xFF);
        const GLint blueByte = (GLint)(((GLuint)blue >> 13) & 0xFF);
        pixel = P::pack(convert8<5, DITHER>(texelEnv<ENV, 248>(texel, 0, redByte, envColor[0]), d),
                        convert8<GB, DITHER>(texelEnv<ENV, G6 ? 252 : 248>(texel, 1, greenByte, envColor[1]), d),
                        convert8<5, DITHER>(texelEnv<ENV, 248>(texel, 2, blueByte, envColor[2]), d));
      }
      *(GLushort *)addr = pixel;
      texel += texelBytes(ENV);
    }
    mask <<= 1;
    addr += step;
    if (SMOOTH) {
      red += redDx;
      green += greenDx;
      blue += blueDx;
    }
    if (DITHER) dither++;
  }
  if (DITHER) r->ditherCursor = dither;
}

// The four members of a group: flat, flat dithered, smooth, smooth dithered.
#define STAGE_GROUP(G6, ENV, MMX)                                                        \
  finalStage<G6, false, false, ENV, MMX>, finalStage<G6, false, true, ENV, MMX>,         \
      finalStage<G6, true, false, ENV, MMX>, finalStage<G6, true, true, ENV, MMX>
#define FINAL_GROUP(G6, ENV) STAGE_GROUP(G6, ENV, false)
#define MMX_GROUP(G6, ENV) STAGE_GROUP(G6, ENV, true)
#define EMPTY_GROUP nullptr, nullptr, nullptr, nullptr

// MODULATE_GROUP: the GL_MODULATE members' group.
#define FINAL_ARRAY(G6, MODULATE_GROUP)                                                   \
  {FINAL_GROUP(G6, ENV_NONE),       FINAL_GROUP(G6, ENV_REPLACE3),                        \
   EMPTY_GROUP,                     MODULATE_GROUP(G6, ENV_MODULATE3),                    \
   FINAL_GROUP(G6, ENV_BLEND3),     FINAL_GROUP(G6, ENV_BLEND3),                          \
   EMPTY_GROUP,                     EMPTY_GROUP,                                          \
   FINAL_GROUP(G6, ENV_NONE),       FINAL_GROUP(G6, ENV_REPLACE4),                        \
   FINAL_GROUP(G6, ENV_DECAL4),     MODULATE_GROUP(G6, ENV_MODULATE4),                    \
   FINAL_GROUP(G6, ENV_BLEND4),     FINAL_GROUP(G6, ENV_BLEND4),                          \
   FINAL_GROUP(G6, ENV_ALPHA_ONLY), FINAL_GROUP(G6, ENV_ALPHA_ONLY)}

}  // namespace

const SpanStage __glFinal555Stages[64] = FINAL_ARRAY(false, FINAL_GROUP);
const SpanStage __glFinal565Stages[64] = FINAL_ARRAY(true, FINAL_GROUP);
#if FINAL_MMX
const SpanStage __glFinal555MmxStages[64] = FINAL_ARRAY(false, MMX_GROUP);
const SpanStage __glFinal565MmxStages[64] = FINAL_ARRAY(true, MMX_GROUP);
#endif
