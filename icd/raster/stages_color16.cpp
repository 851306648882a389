// Colour stages of 16-bit chains: the red, green, blue and, where the member asks, alpha bytes of
// every covered pixel into colorBuf, with the texture environment of unit 0 applied, then on to
// spanAfterColor with the mask unchanged. The bytes carry the channel value times 8 (times 4 for
// the 6-bit green of 5-6-5) plus fraction bits, the scale the store stages expect.
#include "raster/spanrec.h"

namespace {

enum Env {
  ENV_NONE,            // c
  ENV_REPLACE,         // K(t)
  ENV_MODULATE,        // M(t, c)
  ENV_BLEND,           // M(t, E) + M(255 - t, c)
  ENV_REPLACE_TA,      // K(t), alpha tA
  ENV_DECAL,           // K(M(t, tA) + M(255 - tA, c))
  ENV_MODULATE_TA,     // M(t, c), alpha M(tA, a)
  ENV_BLEND_TA,        // blend, alpha M(tA, a)
  ENV_BLEND_INTENSITY, // blend, alpha M(tA, E_A) + M(255 - tA, a)
  ENV_ALPHA_REPLACE,   // c, alpha the one-byte texel
  ENV_ALPHA_MODULATE,  // c, alpha M(texel, a)
};

constexpr GLint texelBytes(Env e) {
  switch (e) {
    case ENV_NONE: return 0;
    case ENV_REPLACE:
    case ENV_MODULATE:
    case ENV_BLEND: return 3;
    case ENV_ALPHA_REPLACE:
    case ENV_ALPHA_MODULATE: return 1;
    default: return 4;
  }
}

// Alpha written from the texel alone, from the fragment, or not at all.
enum AlphaOut { ALPHA_NONE, ALPHA_FRAGMENT, ALPHA_ENV };

template <bool G6, bool SMOOTH, Env ENV, AlphaOut AOUT>
void FASTCALL colorStage(GLuint mask, SpanRecord *r) {
  constexpr GLint greenShift = G6 ? 14 : 13;
  constexpr GLuint greenClamp = G6 ? 252 : 248;
  GlContext *gc = r->ctx;
  const GLuint passMask = mask;
  if (ENV != ENV_NONE) gc->procs.spanStages[SPAN_TEXTURE](mask, r);
  const GLubyte *texel = r->texelBuf;
  const GLubyte *e = gc->span.texEnvColorBytes;
  GLint red = r->red, green = r->green, blue = r->blue, alpha = r->alpha;
  const GLint redDx = r->redDx, greenDx = r->greenDx, blueDx = r->blueDx, alphaDx = r->alphaDx;
  GLubyte *out = r->colorBuf[0];

  while (mask) {
    if (mask & 0x80000000u) {
      const GLint c[3] = {(GLint)(((GLuint)red >> 13) & 0xFF),
                          (GLint)(((GLuint)green >> greenShift) & 0xFF),
                          (GLint)(((GLuint)blue >> 13) & 0xFF)};
      const GLint a = (GLint)(((GLuint)alpha >> 16) & 0xFF);
      const GLuint clamp[3] = {248, greenClamp, 248};
      for (int k = 0; k < 3; k++) {
        const GLint t = texel[k];
        GLuint v;
        switch (ENV) {
          case ENV_NONE:
          case ENV_ALPHA_REPLACE:
          case ENV_ALPHA_MODULATE: v = (GLuint)c[k]; break;
          case ENV_REPLACE:
          case ENV_REPLACE_TA: v = (GLuint)t < clamp[k] ? (GLuint)t : clamp[k]; break;
          case ENV_MODULATE:
          case ENV_MODULATE_TA: v = __glModulate16(t, c[k], (GLint)clamp[k]); break;
          case ENV_DECAL:
            v = __glMul255(t, texel[3]) + __glMul255(255 - texel[3], c[k]);
            if (v > clamp[k]) v = clamp[k];
            break;
          default: v = __glMul255(t, e[k]) + __glMul255(255 - t, c[k]); break;
        }
        out[k] = (GLubyte)v;
      }
      if (AOUT == ALPHA_FRAGMENT) {
        out[3] = (GLubyte)a;
      } else if (AOUT == ALPHA_ENV) {
        switch (ENV) {
          case ENV_REPLACE_TA: out[3] = texel[3]; break;
          case ENV_MODULATE_TA:
          case ENV_BLEND_TA: out[3] = (GLubyte)__glMul255(texel[3], a); break;
          case ENV_BLEND_INTENSITY:
            out[3] = (GLubyte)(__glMul255(texel[3], e[3]) + __glMul255(255 - texel[3], a));
            break;
          case ENV_ALPHA_REPLACE: out[3] = texel[0]; break;
          case ENV_ALPHA_MODULATE: out[3] = (GLubyte)__glMul255(texel[0], a); break;
          default: break;
        }
      }
      texel += texelBytes(ENV);
    }
    mask <<= 1;
    out += 4;
    if (SMOOTH) {
      red += redDx;
      green += greenDx;
      blue += blueDx;
      alpha += alphaDx;
    }
  }
  gc->procs.spanStages[SPAN_AFTER_COLOR](passMask, r);
}

#define CS(G6, SM, ENV, AO) colorStage<G6, SM, ENV, AO>
#define E4 nullptr, nullptr, nullptr, nullptr

// Index = shadeIndex; pairs are flat then smooth, odd entries produce alpha.
#define COLOR_ARRAY(G6)                                                                      \
  {CS(G6, false, ENV_NONE, ALPHA_NONE), CS(G6, false, ENV_NONE, ALPHA_FRAGMENT),             \
   CS(G6, true, ENV_NONE, ALPHA_NONE), CS(G6, true, ENV_NONE, ALPHA_FRAGMENT),               \
   CS(G6, false, ENV_REPLACE, ALPHA_NONE), CS(G6, false, ENV_REPLACE, ALPHA_FRAGMENT),       \
   CS(G6, false, ENV_REPLACE, ALPHA_NONE), CS(G6, true, ENV_REPLACE, ALPHA_FRAGMENT),        \
   E4,                                                                                       \
   CS(G6, false, ENV_MODULATE, ALPHA_NONE), CS(G6, false, ENV_MODULATE, ALPHA_FRAGMENT),     \
   CS(G6, true, ENV_MODULATE, ALPHA_NONE), CS(G6, true, ENV_MODULATE, ALPHA_FRAGMENT),       \
   CS(G6, false, ENV_BLEND, ALPHA_NONE), CS(G6, false, ENV_BLEND, ALPHA_FRAGMENT),           \
   CS(G6, true, ENV_BLEND, ALPHA_NONE), CS(G6, true, ENV_BLEND, ALPHA_FRAGMENT),             \
   E4, E4, E4, E4,                                                                           \
   nullptr, CS(G6, false, ENV_REPLACE_TA, ALPHA_ENV), nullptr,                               \
   CS(G6, false, ENV_REPLACE_TA, ALPHA_ENV),                                                 \
   CS(G6, false, ENV_DECAL, ALPHA_NONE), CS(G6, false, ENV_DECAL, ALPHA_FRAGMENT),           \
   CS(G6, true, ENV_DECAL, ALPHA_NONE), CS(G6, true, ENV_DECAL, ALPHA_FRAGMENT),             \
   nullptr, CS(G6, false, ENV_MODULATE_TA, ALPHA_ENV), nullptr,                              \
   CS(G6, true, ENV_MODULATE_TA, ALPHA_ENV),                                                 \
   nullptr, CS(G6, false, ENV_BLEND_TA, ALPHA_ENV), nullptr,                                 \
   CS(G6, true, ENV_BLEND_TA, ALPHA_ENV),                                                    \
   nullptr, CS(G6, false, ENV_BLEND_INTENSITY, ALPHA_ENV), nullptr,                          \
   CS(G6, true, ENV_BLEND_INTENSITY, ALPHA_ENV),                                             \
   nullptr, CS(G6, false, ENV_ALPHA_REPLACE, ALPHA_ENV), nullptr,                            \
   CS(G6, true, ENV_ALPHA_REPLACE, ALPHA_ENV),                                               \
   nullptr, CS(G6, false, ENV_ALPHA_MODULATE, ALPHA_ENV), nullptr,                           \
   CS(G6, true, ENV_ALPHA_MODULATE, ALPHA_ENV)}

}  // namespace

const SpanStage __glColor555Stages[64] = COLOR_ARRAY(false);
const SpanStage __glColor565Stages[64] = COLOR_ARRAY(true);
