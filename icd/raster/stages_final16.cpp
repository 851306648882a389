// Final stages of 16-bit chains: compute each covered pixel's colour (fragment colour, texture
// environment, dither), pack it into 5-5-5 or 5-6-5 and store it, in one pass over the group.
// The flat and smooth GL_REPLACE members do the same work. One instance per combination so that the inner loop tests nothing but the mask bit;
// in the host build the GL_MODULATE members take eight covered pixels in a row at a time.
#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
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

#if defined(__SSE2__) && defined(__x86_64__)
// Eight covered pixels in a row under GL_MODULATE, in the 16-bit lanes of SSE2: the arithmetic of
// the pixel loop below, lane by lane. The divisions by the channel maximum become exact
// multiplications: for the products up to 248 x 248, p / 248 = (p / 8) / 31 = ((p >> 3) x 8457)
// >> 18, and up to 252 x 252, p / 252 = ((p >> 2) x 16645) >> 20 (each quotient's error times the
// largest dividend stays below a whole step).
template <bool G6, bool SMOOTH, bool DITHER, Env ENV>
struct ModulateBlock {
  typedef Pack<G6> P;
  static constexpr GLint B = texelBytes(ENV);

  // One texel component of the eight, as lanes.
  static __m128i component(__m128i lo, __m128i hi, int k) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8 * k), byte),
                           _mm_and_si128(_mm_srli_epi32(hi, 8 * k), byte));
  }
  // The fragment's channel byte of the eight pixels from its 16.16 value and step.
  template <int SHIFT>
  static __m128i channel(GLint value, GLint step) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    if (!SMOOTH) return _mm_set1_epi16((short)(((GLuint)value >> SHIFT) & 0xFF));
    const GLuint v = (GLuint)value, d = (GLuint)step;
    const __m128i lo = _mm_setr_epi32((int)v, (int)(v + d), (int)(v + 2 * d), (int)(v + 3 * d));
    const __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32((int)(4 * d)));
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, SHIFT), byte),
                           _mm_and_si128(_mm_srli_epi32(hi, SHIFT), byte));
  }
  template <GLint FULL>
  static __m128i modulate(__m128i t, __m128i c) {
    const __m128i full = _mm_set1_epi16(FULL);
    const __m128i p = _mm_mullo_epi16(_mm_min_epi16(t, full), _mm_min_epi16(c, full));
    if (FULL == 248) return _mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(p, 3), _mm_set1_epi16(8457)), 2);
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(p, 2), _mm_set1_epi16(16645)), 4);
  }
  // convert8 of the lanes with the eight dither words.
  template <GLint BITS>
  static __m128i convert(__m128i v, const GLint *dither) {
    if (DITHER) {
      const __m128i lo = _mm_loadu_si128((const __m128i *)dither), hi = _mm_loadu_si128((const __m128i *)(dither + 4));
      v = _mm_add_epi16(v, _mm_packs_epi32(_mm_srli_epi32(lo, 8 + BITS), _mm_srli_epi32(hi, 8 + BITS)));
    }
    return _mm_min_epi16(_mm_srli_epi16(v, 8 - BITS), _mm_set1_epi16((1 << BITS) - 1));
  }
  static void store(const GLubyte *texel, GLint red, GLint green, GLint blue, GLint redDx, GLint greenDx,
                    GLint blueDx, const GLint *dither, GLubyte *addr, GLint step) {
    GLuint words[8];
    for (int k = 0; k < 8; k++) memcpy(&words[k], texel + B * k, 4);
    const __m128i lo = _mm_loadu_si128((const __m128i *)words), hi = _mm_loadu_si128((const __m128i *)(words + 4));
    const __m128i rc = modulate<248>(component(lo, hi, 0), channel<13>(red, redDx));
    const __m128i gc = modulate<G6 ? 252 : 248>(component(lo, hi, 1), channel<G6 ? 14 : 13>(green, greenDx));
    const __m128i bc = modulate<248>(component(lo, hi, 2), channel<13>(blue, blueDx));
    __m128i pixels = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(convert<5>(rc, dither), P::redPos),
                                               _mm_slli_epi16(convert<P::greenBits>(gc, dither), 5)),
                                  convert<5>(bc, dither));
    if (step > 0) {
      _mm_storeu_si128((__m128i *)addr, pixels);
    } else {
      // Right to left: the eighth pixel lies lowest.
      pixels = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0x1B), 0x1B), 0x4E);
      _mm_storeu_si128((__m128i *)(addr - 14), pixels);
    }
  }
};
#define __GL_FINAL_BLOCKS 1
#else
#define __GL_FINAL_BLOCKS 0
#endif

template <bool G6, bool SMOOTH, bool DITHER, Env ENV>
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
#if __GL_FINAL_BLOCKS
    // Eight covered pixels in a row: one block of vector lanes.
    if ((ENV == ENV_MODULATE3 || ENV == ENV_MODULATE4) && (mask >> 24) == 0xFFu && (step == 2 || step == -2)) {
      ModulateBlock<G6, SMOOTH, DITHER, ENV>::store(texel, red, green, blue, redDx, greenDx, blueDx, dither, addr, step);
      mask <<= 8;
      addr += 8 * step;
      texel += 8 * texelBytes(ENV);
      if (SMOOTH) {
        red += (GLint)(8u * (GLuint)redDx);
        green += (GLint)(8u * (GLuint)greenDx);
        blue += (GLint)(8u * (GLuint)blueDx);
      }
      if (DITHER) dither += 8;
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
#define FINAL_GROUP(G6, ENV)                                                             \
  finalStage<G6, false, false, ENV>, finalStage<G6, false, true, ENV>,                   \
      finalStage<G6, true, false, ENV>, finalStage<G6, true, true, ENV>
#define EMPTY_GROUP nullptr, nullptr, nullptr, nullptr

#define FINAL_ARRAY(G6)                                                                   \
  {FINAL_GROUP(G6, ENV_NONE),       FINAL_GROUP(G6, ENV_REPLACE3),                        \
   EMPTY_GROUP,                     FINAL_GROUP(G6, ENV_MODULATE3),                       \
   FINAL_GROUP(G6, ENV_BLEND3),     FINAL_GROUP(G6, ENV_BLEND3),                          \
   EMPTY_GROUP,                     EMPTY_GROUP,                                          \
   FINAL_GROUP(G6, ENV_NONE),       FINAL_GROUP(G6, ENV_REPLACE4),                        \
   FINAL_GROUP(G6, ENV_DECAL4),     FINAL_GROUP(G6, ENV_MODULATE4),                       \
   FINAL_GROUP(G6, ENV_BLEND4),     FINAL_GROUP(G6, ENV_BLEND4),                          \
   FINAL_GROUP(G6, ENV_ALPHA_ONLY), FINAL_GROUP(G6, ENV_ALPHA_ONLY)}

}  // namespace

const SpanStage __glFinal555Stages[64] = FINAL_ARRAY(false);
const SpanStage __glFinal565Stages[64] = FINAL_ARRAY(true);
