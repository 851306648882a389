// Texture upload in the chip's layout: each level a square of 16-bit texels in Morton order (x's
// bits in the even index bits, y's in the odd ones), non-square levels stretched to squares by
// repeating texels, levels below 4 x 4 expanded first. The copies step the interleaved coordinates
// with one add and one mask instead of spreading every coordinate anew.
#include "hw/hw_context.h"
#include "hw/hw_texture.h"

struct SpreadTable {
  GLuint entry[256];
};

// Entry i: the 8 bits of i moved to bits 0, 2, ..., 14.
static constexpr SpreadTable kSpread = [] {
  SpreadTable t{};
  for (GLuint i = 0; i < 256; i++)
    for (int bit = 0; bit < 8; bit++) t.entry[i] |= ((i >> bit) & 1u) << (2 * bit);
  return t;
}();

GLuint __glHwSpread(GLuint v) {
  return kSpread.entry[(v >> 8) & 0xFF] << 16 | kSpread.entry[v & 0xFF];
}

static inline GLuint StepX(GLuint x) { return __glHwNextSpreadX(x); }
static inline GLuint StepY(GLuint y) { return __glHwNextSpreadY(y); }

GLubyte *__glHwLevelAddress(const HwTexMemory *record, GLint n) {
  size_t texels = 0;
  for (GLint i = 0; i < n; i++) texels += (size_t)1 << (2 * (record->log2Top - i));
  return record->cpuAddress + 2 * texels;
}

static const GLushort *Row(const GLushort *source, GLint sourcePitch, GLint y) {
  return (const GLushort *)((const GLubyte *)source + (size_t)y * (size_t)sourcePitch);
}

void __glHwSwizzleCopy(GLint x0, GLint y0, GLint x1, GLint y1, GLint, GLint, GLint sourcePitch,
                       const GLushort *source, GLushort *destination) {
  GLuint Y = __glHwSpread((GLuint)y0) << 1;
  const GLuint X0 = __glHwSpread((GLuint)x0);
  for (GLint y = y0; y <= y1; y++, Y = StepY(Y)) {
    const GLushort *row = Row(source, sourcePitch, y);
    GLuint X = X0;
    for (GLint x = x0; x <= x1; x++, X = StepX(X)) destination[X | Y] = row[x];
  }
}

void __glHwSwizzleStretch(GLint x0, GLint y0, GLint x1, GLint y1, GLint w, GLint h, GLint sourcePitch,
                          const GLushort *source, GLushort *destination) {
  const GLint f = h / w;
  GLuint Y = __glHwSpread((GLuint)y0) << 1;
  const GLuint X0 = __glHwSpread((GLuint)(x0 * f));
  for (GLint y = y0; y <= y1; y++, Y = StepY(Y)) {
    const GLushort *row = Row(source, sourcePitch, y);
    GLuint X = X0;
    for (GLint x = x0; x <= x1; x++) {
      const GLushort t = row[x];
      for (GLint i = 0; i < f; i++, X = StepX(X)) destination[X | Y] = t;
    }
  }
}

void __glHwSwizzleShrink(GLint x0, GLint y0, GLint x1, GLint y1, GLint w, GLint h, GLint sourcePitch,
                         const GLushort *source, GLushort *destination) {
  const GLint f = w / h;
  GLuint Y = __glHwSpread((GLuint)(y0 * f)) << 1;
  const GLuint X0 = __glHwSpread((GLuint)x0);
  for (GLint y = y0; y <= y1; y++) {
    const GLushort *row = Row(source, sourcePitch, y);
    for (GLint i = 0; i < f; i++, Y = StepY(Y)) {
      GLuint X = X0;
      for (GLint x = x0; x <= x1; x++, X = StepX(X)) destination[X | Y] = row[x];
    }
  }
}

static HwSwizzleProc SwizzleFor(GLint w, GLint h) {
  return w == h ? __glHwSwizzleCopy : h > w ? __glHwSwizzleStretch : __glHwSwizzleShrink;
}

// Levels of side 1 or 2 become 4 texels wide or tall; the others are stored as they are.
static const GLushort *Expand(const GLushort *s, GLint *w, GLint *h, GLushort out[8]) {
  if (*w >= 4 || *h >= 4) return s;
  if (*w == 2) {
    const GLint rows = *h;
    for (GLint r = 0; r < rows; r++) {
      out[4 * r] = out[4 * r + 1] = s[2 * r];
      out[4 * r + 2] = out[4 * r + 3] = s[2 * r + 1];
    }
    *w = 4;
  } else {
    out[0] = out[1] = s[0];
    out[2] = out[3] = *h == 2 ? s[1] : s[0];
    *h = 4;
  }
  return out;
}

// The whole w x h image into its square.
static void StoreLevel(const GLushort *source, GLushort *destination, GLint w, GLint h) {
  GLushort expanded[8];
  source = Expand(source, &w, &h, expanded);
  SwizzleFor(w, h)(0, 0, w - 1, h - 1, w, h, 2 * w, source, destination);
}

void __glHwUploadLevel(const GLushort *source, GLint n, HwTexMemory *record, GLint w, GLint h) {
  StoreLevel(source, (GLushort *)__glHwLevelAddress(record, n), w, h);
}

void __glHwTexSubImage(GlContext *gc, TextureObject *tex, GLint level, GLint x, GLint y, GLint xEnd, GLint yEnd) {
  HwChannelState *state = __glHwTextureChannel(gc);
  HwTexMemory *record = tex->hwMemory;
  if (!record || !state) return;
  // A texture that changes piecemeal is kept where a copy is cheap.
  record->flags |= TEX_NO_VIDMEM;
  if (!(record->flags & TEX_RESIDENT)) return;
  if (state->halfWords && state->kickoffCount - record->kickStamp < 2) {
    __glHwCloneTexture(state, tex);
    state->triStateDirty = 1;
    record = tex->hwMemory;
  }
  state->stateKind = HW_STATE_NONE;
  if (level > record->log2Top - record->log2Bottom) return;  // held by the 4 x 4 level
  const TextureLevel *l = tex->levels[level];
  if (!l->buffer || !l->texelFormat || l->texelFormat->bitsPerTexel != 16) return;
  const GLushort *source = (const GLushort *)l->buffer;
  GLushort *destination = (GLushort *)__glHwLevelAddress(record, level);
  const GLint w = l->width, h = l->height;
  if (w < 4 && h < 4)
    StoreLevel(source, destination, w, h);
  else
    SwizzleFor(w, h)(x, y, xEnd - 1, yEnd - 1, w, h, 2 * w, source, destination);
}
