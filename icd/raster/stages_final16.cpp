// Final stages of 16-bit chains: compute each covered pixel's colour (fragment colour, texture
// environment, dither), pack it into 5-5-5 or 5-6-5 and store it, in one pass over the group.
// The flat and smooth GL_REPLACE members do the same work. One instance per combination so that the inner loop tests nothing but the mask bit.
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
