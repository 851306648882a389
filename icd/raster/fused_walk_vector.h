// The host build's vector span walker of the fused depth-and-colour forms: eight pixels of a row
// at a time with AVX-512 masked loads and stores, so that a span of any length up to eight costs
// no loop exit that the branch predictor misses and touches no word outside it. Lane j of a group
// is pixel j of the group, or pixel 7 - j for right-to-left rows, so that the group's words lie
// in ascending memory either way and one masked load or store covers them. Each lane's values
// are its first pixel's plus its pixel index times the per-pixel step, which modulo 2^32 is what
// the scalar walker's repeated additions give: same pixels, same words.
//
// Every function here carries the instruction set it needs and is only run where the processor
// has it; the triangle procedures that inline it carry it too. The set brings fused multiply-adds,
// which would round a set-up's product and sum once instead of twice: the file that includes
// this is built without contraction.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include "raster/fused_walk.h"

#define KORA_VECTOR_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

template <bool G6, bool DITHER, bool WIDE, GLenum FUNC>
struct FusedVectorSpan {
  static constexpr int kDepthBytes = WIDE ? 4 : 2;
  bool reversed;
  __m256i zLane, redLane, greenLane, blueLane, ditherLane;
  GLuint z8;
  GLint red8, green8, blue8;
  GLint depthGroupStep, colorGroupStep;  // bytes from one group's lowest word to the next's

  KORA_VECTOR_TARGET explicit FusedVectorSpan(const SpanRecord *r) : reversed(r->dir < 0) {
    const __m256i index = reversed ? _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)
                                   : _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    zLane = _mm256_mullo_epi32(index, _mm256_set1_epi32(r->zDx));
    redLane = _mm256_mullo_epi32(index, _mm256_set1_epi32(r->redDx));
    greenLane = _mm256_mullo_epi32(index, _mm256_set1_epi32(r->greenDx));
    blueLane = _mm256_mullo_epi32(index, _mm256_set1_epi32(r->blueDx));
    ditherLane = _mm256_and_si256(index, _mm256_set1_epi32(3));
    z8 = (GLuint)r->zDx * 8u;
    red8 = (GLint)((GLuint)r->redDx * 8u);
    green8 = (GLint)((GLuint)r->greenDx * 8u);
    blue8 = (GLint)((GLuint)r->blueDx * 8u);
    depthGroupStep = r->dir * 8 * kDepthBytes;
    colorGroupStep = r->dir * 16;
  }

  // The group's lanes that lie on the span, `left` pixels of it still to draw.
  KORA_VECTOR_TARGET __mmask8 lanes(GLint left) const {
    const unsigned count = left >= 8 ? 8u : (unsigned)left;
    const unsigned low = (1u << count) - 1u;
    return (__mmask8)(reversed ? (low << (8 - count)) & 0xFFu : low);
  }

  KORA_VECTOR_TARGET __m256i channel(GLint first, __m256i lane, __m256i dither, int mask) const {
    return _mm256_and_si256(
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(first), lane), dither), 16),
        _mm256_set1_epi32(mask));
  }

  KORA_VECTOR_TARGET void row(FusedRow s) const {
    if (s.n <= 0) return;
    // Lowest addresses of the first group.
    GLubyte *depth = reversed ? s.depth - 7 * kDepthBytes : s.depth;
    GLubyte *color = reversed ? s.color - 7 * 2 : s.color;
    GLuint z = s.z;
    GLint red = s.red, green = s.green, blue = s.blue;
    __m256i dither = _mm256_setzero_si256();
    if (DITHER)
      dither = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)s.dither)), ditherLane);
    constexpr int cmp = FUNC == GL_LESS ? _MM_CMPINT_LT : _MM_CMPINT_LE;
    for (GLint left = s.n; left > 0; left -= 8) {
      const __mmask8 on = lanes(left);
      const __m256i zv = _mm256_add_epi32(_mm256_set1_epi32((int)z), zLane);
      __mmask8 pass;
      if (WIDE) {
        const __m256i stored = _mm256_maskz_loadu_epi32(on, depth);
        pass = _mm256_mask_cmp_epu32_mask(on, zv, stored, cmp);
        _mm256_mask_storeu_epi32(depth, pass, zv);
      } else {
        const __m128i v = _mm256_cvtepi32_epi16(_mm256_srli_epi32(zv, 16));
        const __m128i stored = _mm_maskz_loadu_epi16(on, depth);
        pass = _mm_mask_cmp_epu16_mask(on, v, stored, cmp);
        _mm_mask_storeu_epi16(depth, pass, v);
      }
      const __m256i packed = _mm256_or_si256(
          _mm256_or_si256(_mm256_slli_epi32(channel(red, redLane, dither, 31), G6 ? 11 : 10),
                          _mm256_slli_epi32(channel(green, greenLane, dither, G6 ? 63 : 31), 5)),
          channel(blue, blueLane, dither, 31));
      _mm_mask_storeu_epi16(color, pass, _mm256_cvtepi32_epi16(packed));
      depth += depthGroupStep;
      color += colorGroupStep;
      z += z8;
      red += red8;
      green += green8;
      blue += blue8;
    }
  }
};

// Whether the fused forms are picked with the vector walker: the processor (and the system) has
// AVX-512 F, BW and VL. Tests turn it off to check the scalar walker too.
extern bool __glFusedVectorRows;
#endif
