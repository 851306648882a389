// Expansion of a format's components to RGBA on the unpack side, and the reduction of RGBA rows
// to a destination's components on the pack side. Component positions are template arguments,
// so each member is one tight loop.
#include "frame/context.h"
#include "pixel/modifiers.h"

namespace {

constexpr int NONE = -1;  // a component the source lacks

// R, G, B, A: the input position of each output component, or NONE.
template <int N, int R, int G, int B, int A, bool SCALED>
void expand(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat scale[4] = {SCALED ? f.redScale : 1.0f, SCALED ? f.greenScale : 1.0f,
                            SCALED ? f.blueScale : 1.0f, SCALED ? f.alphaScale : 1.0f};
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  // Backwards, so that a row may expand in place.
  for (GLint i = n - 1; i >= 0; i--) {
    const GLfloat *p = s + (ptrdiff_t)i * N;
    GLfloat *q = o + (ptrdiff_t)i * 4;
    const GLfloat r = R == NONE ? 0.0f : p[R] * scale[0];
    const GLfloat g = G == NONE ? 0.0f : p[G] * scale[1];
    const GLfloat b = B == NONE ? 0.0f : p[B] * scale[2];
    const GLfloat a = A == NONE ? scale[3] : p[A] * scale[3];
    q[0] = r;
    q[1] = g;
    q[2] = b;
    q[3] = a;
  }
}

// Writes N outputs per RGBA pixel: output j takes component C[j] (0 red ... 3 alpha).
template <int N, int C0, int C1 = NONE, int C2 = NONE, int C3 = NONE, bool SCALED = false>
void reduce(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat inv[4] = {SCALED ? f.redInvScale : 1.0f, SCALED ? f.greenInvScale : 1.0f,
                          SCALED ? f.blueInvScale : 1.0f, SCALED ? f.alphaInvScale : 1.0f};
  const int c[4] = {C0, C1, C2, C3};
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  // Forwards, so that a row may shrink in place.
  for (GLint i = 0; i < n; i++, s += 4) {
    GLfloat v[N];
    for (int j = 0; j < N; j++) v[j] = s[c[j]] * inv[c[j]];
    for (int j = 0; j < N; j++) *o++ = v[j];
  }
}

// Red of each three-component pixel: a luminance level's storage read back (storage of four
// components reduces through the red and luminance-alpha reductions).
void keepFirstOf3(PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  // Forwards, so that a row may shrink in place.
  for (GLint i = 0; i < n; i++, s += 3) *o++ = s[0];
}

// Luminance of a read: the sum of the three colours in [0, 1], at most 1.
template <bool ALPHA>
void reduceLuminance(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++, s += 4) {
    GLfloat l = s[1] * f.greenInvScale + s[2] * f.blueInvScale + s[0] * f.redInvScale;
    if (l > 1.0f) l = 1.0f;
    const GLfloat a = s[3] * f.alphaInvScale;
    *o++ = l;
    if (ALPHA) *o++ = a;
  }
}

}  // namespace

#define PX_EXPAND(name, N, R, G, B, A)                                                                        \
  void name##Scaled(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {                          \
    expand<N, R, G, B, A, true>(gc, info, in, out);                                                           \
  }                                                                                                           \
  void name(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) { expand<N, R, G, B, A, false>(gc, info, in, out); }

PX_EXPAND(__glPxExpandRed, 1, 0, NONE, NONE, NONE)
PX_EXPAND(__glPxExpandGreen, 1, NONE, 0, NONE, NONE)
PX_EXPAND(__glPxExpandBlue, 1, NONE, NONE, 0, NONE)
PX_EXPAND(__glPxExpandAlpha, 1, NONE, NONE, NONE, 0)
PX_EXPAND(__glPxExpandRgb, 3, 0, 1, 2, NONE)
PX_EXPAND(__glPxExpandBgr, 3, 2, 1, 0, NONE)
PX_EXPAND(__glPxExpandAbgr, 4, 3, 2, 1, 0)
PX_EXPAND(__glPxExpandBgra, 4, 2, 1, 0, 3)
PX_EXPAND(__glPxExpandLuminance, 1, 0, 0, 0, NONE)
PX_EXPAND(__glPxExpandLuminanceAlpha, 2, 0, 0, 0, 1)
PX_EXPAND(__glPxExpandLumAlphaStorage, 2, 0, NONE, NONE, 1)
PX_EXPAND(__glPxExpandIntensity, 1, 0, 0, 0, 0)
#undef PX_EXPAND

// RGBA in [0, 1] needs no unscaled expansion: the row is already in the chain's form.
void __glPxExpandRgbaScaled(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  expand<4, 0, 1, 2, 3, true>(gc, info, in, out);
}

#define PX_REDUCE(name, N, ...)                                                                   \
  void name##Scaled(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {              \
    reduce<N, __VA_ARGS__, true>(gc, info, in, out);                                              \
  }                                                                                               \
  void name(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) { reduce<N, __VA_ARGS__, false>(gc, info, in, out); }

PX_REDUCE(__glPxReduceRed, 1, 0, NONE, NONE, NONE)
PX_REDUCE(__glPxReduceGreen, 1, 1, NONE, NONE, NONE)
PX_REDUCE(__glPxReduceBlue, 1, 2, NONE, NONE, NONE)
PX_REDUCE(__glPxReduceAlpha, 1, 3, NONE, NONE, NONE)
PX_REDUCE(__glPxReduceRgb, 3, 0, 1, 2, NONE)
PX_REDUCE(__glPxReduceBgr, 3, 2, 1, 0, NONE)
PX_REDUCE(__glPxReduceAbgr, 4, 3, 2, 1, 0)
PX_REDUCE(__glPxReduceBgra, 4, 2, 1, 0, 3)
PX_REDUCE(__glPxReduceLumAlphaStorage, 2, 0, 3, NONE, NONE)
#undef PX_REDUCE

void __glPxReduceRgbaScaled(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  reduce<4, 0, 1, 2, 3, true>(gc, info, in, out);
}
void __glPxUnscaleRgba(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  reduce<4, 0, 1, 2, 3, true>(gc, info, in, out);
}
void __glPxReduceLuminanceScaled(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  reduceLuminance<false>(gc, info, in, out);
}
void __glPxReduceLuminanceAlphaScaled(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  reduceLuminance<true>(gc, info, in, out);
}

void __glPxKeepFirstOf3(GlContext *, PixelSpanInfo *info, const void *in, void *out) { keepFirstOf3(info, in, out); }

// A luminance reduction before a packed destination: the packer reads red, green and blue.
void __glPxReplicateLuminance(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = n - 1; i >= 0; i--) o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = s[i];
}
