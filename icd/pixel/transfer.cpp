// Pixel transfer on float rows: scale, bias and colour maps for colour components; shift, offset
// and maps for indices and stencil values; scale and bias for depth.
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/pixel_round.h"
#include "pixel/span_chain.h"

namespace {

constexpr int NONE = -1;
enum : GLint { MAP_I_TO_I, MAP_S_TO_S, MAP_I_TO_R, MAP_I_TO_G, MAP_I_TO_B, MAP_I_TO_A, MAP_R_TO_R };

// A map entry by an index already masked or clamped to the map. A map left empty by a failed
// allocation behaves as the one-entry default, which holds 0.
GLfloat floatEntry(const PixelMap &m, GLint j) {
  if (m.size <= 0 || !m.table) return 0.0f;
  return static_cast<const GLfloat *>(m.table)[j];
}
GLint intEntry(const PixelMap &m, GLint n) {
  if (m.size <= 0 || !m.table) return 0;
  return static_cast<const GLint *>(m.table)[n & (m.size - 1)];
}
GLint mapLast(const PixelMap &m) { return m.size > 0 && m.table ? m.size - 1 : 0; }

struct ComponentSetup {
  GLfloat scale[4], bias[4], bufferScale[4];
  GLint last[4];
  const PixelMap *map[4];
  bool mapColor;
};

void setupComponents(GlContext *gc, ComponentSetup *c) {
  const GlPixelTransferState &t = gc->pixel.transfer;
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat s[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
  const GLfloat b[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
  const GLfloat fs[4] = {f.redScale, f.greenScale, f.blueScale, f.alphaScale};
  c->mapColor = t.mapColor != 0;
  for (int i = 0; i < 4; i++) {
    c->bufferScale[i] = fs[i];
    c->map[i] = &gc->pixel.pixelMaps[MAP_R_TO_R + i];
    c->last[i] = mapLast(*c->map[i]);
    c->scale[i] = c->mapColor ? s[i] : s[i] * fs[i];
    c->bias[i] = c->mapColor ? b[i] : b[i] * fs[i];
  }
}

GLfloat transferComponent(const ComponentSetup &c, int i, GLfloat in) {
  const GLfloat v = c.bias[i] + c.scale[i] * in;
  if (c.mapColor) {
    GLint j = __glPxTruncDouble((double)((GLfloat)c.last[i] * v) + 0.5);
    if (j < 0) j = 0;
    if (j > c.last[i]) j = c.last[i];
    return floatEntry(*c.map[i], j) * c.bufferScale[i];
  }
  if (v > c.bufferScale[i]) return c.bufferScale[i];
  const GLuint bits = __glFloatBits(v);
  if ((bits & 0x80000000u) && bits != 0x80000000u) return 0.0f;
  return v;
}

// N inputs per pixel; R, G, B, A give the input position of each output component (NONE: taken
// from the default of a missing component). LUM: red, green and blue all come from input 0.
template <int N, int R, int G, int B, int A>
void modifyColor(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  ComponentSetup c;
  setupComponents(gc, &c);
  const GLfloat *missing = gc->pixel.pixelCache.missingRgba;
  const int pos[4] = {R, G, B, A};
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = static_cast<const GLfloat *>(in);
  GLfloat *o = static_cast<GLfloat *>(out);
  for (GLint p = 0; p < n; p++, s += N, o += 4) {
    for (int i = 0; i < 4; i++) o[i] = pos[i] == NONE ? missing[i] : transferComponent(c, i, s[pos[i]]);
  }
}

// The index shift limited as the index and stencil paths limit it.
GLint limitShift(GLint k, GLint bits) {
  if (k > bits) {
    k &= 31;
    if (k > bits) k = bits;
  }
  return k;
}

// In 64 bits: an unpacked 32-bit index may reach past bit 31 (see unpackIndex), and a right
// shift brings those bits down. Results wrap to 32 bits, as the masks that follow keep low bits.
GLint shiftOffset(GLfloat v, GLint k, GLint offset) {
  int64_t n = __glPxIndexWhole(v);
  if (k >= 0) {
    n = (int64_t)((uint64_t)n << (k & 31));
  } else {
    n >>= (0u - (GLuint)k) & 31;
  }
  return (GLint)((GLuint)(uint64_t)n + (GLuint)offset);
}

}  // namespace

void __glPxModifyRgba(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<4, 0, 1, 2, 3>(gc, i, in, out); }
void __glPxModifyAbgr(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<4, 3, 2, 1, 0>(gc, i, in, out); }
void __glPxModifyBgra(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<4, 2, 1, 0, 3>(gc, i, in, out); }
void __glPxModifyRgb(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<3, 0, 1, 2, NONE>(gc, i, in, out); }
void __glPxModifyBgr(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<3, 2, 1, 0, NONE>(gc, i, in, out); }
void __glPxModifyRed(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<1, 0, NONE, NONE, NONE>(gc, i, in, out); }
void __glPxModifyGreen(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<1, NONE, 0, NONE, NONE>(gc, i, in, out); }
void __glPxModifyBlue(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<1, NONE, NONE, 0, NONE>(gc, i, in, out); }
void __glPxModifyAlpha(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<1, NONE, NONE, NONE, 0>(gc, i, in, out); }
void __glPxModifyLuminance(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<1, 0, 0, 0, NONE>(gc, i, in, out); }
void __glPxModifyLuminanceAlpha(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<2, 0, 0, 0, 1>(gc, i, in, out); }
void __glPxModifyLumAlphaStorage(GlContext *gc, PixelSpanInfo *i, const void *in, void *out) { modifyColor<2, 0, NONE, NONE, 1>(gc, i, in, out); }

void __glPxModifyIndex(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const GlPixelTransferState &t = gc->pixel.transfer;
  const PixelMap *maps = gc->pixel.pixelMaps;
  const GLint k = limitShift(t.indexShift, gc->visual.indexBits);
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = static_cast<const GLfloat *>(in);
  GLfloat *o = static_cast<GLfloat *>(out);
  if (info->dst.format == GL_COLOR_INDEX) {
    for (GLint p = 0; p < n; p++) {
      const GLint v = shiftOffset(s[p], k, t.indexOffset);
      o[p] = t.mapColor ? (GLfloat)intEntry(maps[MAP_I_TO_I], v) : (GLfloat)v;
    }
    return;
  }
  // Indices become colours: always through the four index-to-colour maps.
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat fs[4] = {f.redScale, f.greenScale, f.blueScale, f.alphaScale};
  for (GLint p = 0; p < n; p++, o += 4) {
    const GLint v = shiftOffset(s[p], k, t.indexOffset);
    for (int c = 0; c < 4; c++) {
      const PixelMap &m = maps[MAP_I_TO_R + c];
      o[c] = (m.size > 0 ? floatEntry(m, v & (m.size - 1)) : 0.0f) * fs[c];
    }
  }
}

void __glPxModifyStencil(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const GlPixelTransferState &t = gc->pixel.transfer;
  const GLint k = limitShift(t.indexShift, gc->visual.stencilBits);
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = static_cast<const GLfloat *>(in);
  GLfloat *o = static_cast<GLfloat *>(out);
  for (GLint p = 0; p < n; p++) {
    const GLint v = shiftOffset(s[p], k, t.indexOffset);
    o[p] = t.mapStencil ? (GLfloat)intEntry(gc->pixel.pixelMaps[MAP_S_TO_S], v) : (GLfloat)v;
  }
}

void __glPxModifyDepth(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const GlPixelTransferState &t = gc->pixel.transfer;
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = static_cast<const GLfloat *>(in);
  GLfloat *o = static_cast<GLfloat *>(out);
  for (GLint p = 0; p < n; p++) {
    const GLfloat v = s[p] * t.depthScale + t.depthBias;
    o[p] = __glClampUnitBits(v);
  }
}
