// Unpack conversions: client element types, packed pixels and texel storage, indices and bitmaps
// to rows of floats, and the clamp of converted values to [0, 1].
#include <stdint.h>
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/modifiers.h"
#include "pixel/pixel_format.h"
#include "pixel/span_chain.h"

namespace {

// Elements are read with memcpy: the byte-level stages leave them in order, and the compiler
// turns it into a plain load.
template <class T>
inline T element(const void *row, GLint i) {
  T v;
  memcpy(&v, (const GLubyte *)row + (size_t)i * sizeof(T), sizeof v);
  return v;
}

inline GLint componentCount(const PixelSpanInfo *info) { return __glPxRowPixels(info) * info->src.elementsPerGroup; }

// Products are formed in extended precision and rounded once, when stored.
template <class T, bool SIGNED>
void unpackScaled(const PixelSpanInfo *info, const void *in, void *out, GLfloat reciprocal) {
  const GLint n = componentCount(info);
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) {
    const long double c = (long double)element<T>(in, i);
    o[i] = (GLfloat)((SIGNED ? 2.0L * c + 1.0L : c) * (long double)reciprocal);
  }
}

template <class T>
void unpackIndex(const PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = __glPxRowPixels(info);
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) o[i] = (GLfloat)element<T>(in, i);
}

// How far the index transfer later in this chain shifts right: 0 when it shifts left or is not
// in the chain.
GLint rightShiftAhead(const GlContext *gc, const PixelSpanInfo *info) {
  const GLint k = gc->pixel.transfer.indexShift;
  if (k >= 0) return 0;
  for (GLint m = 0; m < info->modifierCount; m++) {
    if (info->modifiers[m] == __glPxModifyIndex || info->modifiers[m] == __glPxModifyStencil) {
      return (GLint)((0u - (GLuint)k) & 31);
    }
  }
  return 0;
}

// A float holds 24 bits and a 32-bit index has more, yet only low bits survive the mask that ends
// every index path, taken after the transfer's right shift when there is one: a map's size or the
// stencil's bits (16 at most), or the index bits of a colour-index buffer, which the visual gives.
// Where that mask is 24 bits or narrower the float carries the 24 bits from the one the shift
// brings down to bit 0, the bits below cleared: it is exact, and the shift, offset and mask give
// what they would give the whole index. A wider colour-index buffer (none of this driver's pixel
// formats has one) would lose bits either way; it takes the index whole, rounded to the float.
template <class T>
void unpackWideIndex(const GlContext *gc, const PixelSpanInfo *info, const void *in, void *out) {
  if (gc->visual.colorIndexMode && gc->visual.indexBits > 24) {
    unpackIndex<T>(info, in, out);
    return;
  }
  const GLint n = __glPxRowPixels(info);
  const GLint r = rightShiftAhead(gc, info);
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) {
    const int64_t v = element<T>(in, i);
    o[i] = (GLfloat)(((v >> r) & 0xFFFFFF) << r);
  }
}

// A bit field of a packed element as a fraction of the field's largest value.
inline GLfloat field(GLuint v, int shift, GLuint max) {
  double r;
  switch (max) {
    case 3: r = 1.0 / 3; break;
    case 7: r = 1.0 / 7; break;
    case 15: r = 1.0 / 15; break;
    case 31: r = 1.0 / 31; break;
    case 63: r = 1.0 / 63; break;
    case 255: r = 1.0 / 255; break;
    case 1023: r = 1.0 / 1023; break;
    default: r = 1.0; break;  // one-bit alpha
  }
  return (GLfloat)(((v >> shift) & max) * r);
}

// A packed or storage layout: for each output component, its shift and largest value.
struct PackedLayout {
  GLint components;
  GLint shift[4];
  GLuint max[4];
};

const PackedLayout kUbyte332 = {3, {5, 2, 0}, {7, 7, 3}};
const PackedLayout kUshort4444 = {4, {12, 8, 4, 0}, {15, 15, 15, 15}};
const PackedLayout kUshort5551 = {4, {11, 6, 1, 0}, {31, 31, 31, 1}};
const PackedLayout kUint8888 = {4, {24, 16, 8, 0}, {255, 255, 255, 255}};
const PackedLayout kUint1010102 = {4, {22, 12, 2, 0}, {1023, 1023, 1023, 3}};
const PackedLayout kTexel565 = {3, {11, 5, 0}, {31, 63, 31}};
const PackedLayout kTexel555 = {3, {10, 5, 0}, {31, 31, 31}};
const PackedLayout kTexel1555 = {4, {10, 5, 0, 15}, {31, 31, 31, 1}};
const PackedLayout kTexel4444 = {4, {8, 4, 0, 12}, {15, 15, 15, 15}};
const PackedLayout kTexelA4 = {1, {12}, {15}};

template <class T>
void unpackPacked(const PixelSpanInfo *info, const void *in, void *out, const PackedLayout &layout) {
  const GLint n = __glPxRowPixels(info);
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) {
    const GLuint v = element<T>(in, i);
    for (GLint c = 0; c < layout.components; c++) *o++ = field(v, layout.shift[c], layout.max[c]);
  }
}

// Bit i of a bitmap row that starts `offset` bits into its first byte.
inline bool bitAt(const GLubyte *row, GLint offset, GLint i, bool lsbFirst) {
  const GLint bit = offset + i;
  const GLint shift = lsbFirst ? (bit & 7) : 7 - (bit & 7);
  return (row[bit >> 3] >> shift) & 1;
}

}  // namespace

void __glPxUnpackUbyte(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = componentCount(info);
  const GLubyte *s = (const GLubyte *)in;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) o[i] = gc->ubyteToFloat[s[i]];
}
void __glPxUnpackByte(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackScaled<GLbyte, true>(info, in, out, gc->constants.ubyteInvScale);
}
void __glPxUnpackUshort(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackScaled<GLushort, false>(info, in, out, gc->constants.ushortInvScale);
}
void __glPxUnpackShort(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackScaled<GLshort, true>(info, in, out, gc->constants.ushortInvScale);
}
void __glPxUnpackUint(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackScaled<GLuint, false>(info, in, out, gc->constants.uintInvScale);
}
void __glPxUnpackInt(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackScaled<GLint, true>(info, in, out, gc->constants.uintInvScale);
}

void __glPxUnpackUbyte332(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLubyte>(info, in, out, kUbyte332);
}
void __glPxUnpackUshort4444(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kUshort4444);
}
void __glPxUnpackUshort5551(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kUshort5551);
}
void __glPxUnpackUint8888(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLuint>(info, in, out, kUint8888);
}
void __glPxUnpackUint1010102(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLuint>(info, in, out, kUint1010102);
}
void __glPxUnpackTexel565(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kTexel565);
}
void __glPxUnpackTexel555(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kTexel555);
}
void __glPxUnpackTexel1555(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kTexel1555);
}
void __glPxUnpackTexel4444(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kTexel4444);
}
void __glPxUnpackTexelA4(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  unpackPacked<GLushort>(info, in, out, kTexelA4);
}

void __glPxUnpackIndexUbyte(GlContext *, PixelSpanInfo *info, const void *in, void *out) { unpackIndex<GLubyte>(info, in, out); }
void __glPxUnpackIndexByte(GlContext *, PixelSpanInfo *info, const void *in, void *out) { unpackIndex<GLbyte>(info, in, out); }
void __glPxUnpackIndexUshort(GlContext *, PixelSpanInfo *info, const void *in, void *out) { unpackIndex<GLushort>(info, in, out); }
void __glPxUnpackIndexShort(GlContext *, PixelSpanInfo *info, const void *in, void *out) { unpackIndex<GLshort>(info, in, out); }
void __glPxUnpackIndexUint(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackWideIndex<GLuint>(gc, info, in, out);
}
void __glPxUnpackIndexInt(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  unpackWideIndex<GLint>(gc, info, in, out);
}

void __glPxUnpackBitmap(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = __glPxRowPixels(info);
  const bool lsb = info->src.lsbFirst != 0;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) o[i] = bitAt((const GLubyte *)in, info->src.bitOffset, i, lsb) ? 1.0f : 0.0f;
}

void __glPxUnpackBitmapShrink(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const bool lsb = info->src.lsbFirst != 0;
  const GLshort *steps = info->xSteps;
  GLfloat *o = (GLfloat *)out;
  GLint countdown = 1;
  for (GLint i = 0; i < info->width; i++) {
    if (countdown == 1) {
      *o++ = bitAt((const GLubyte *)in, info->src.bitOffset, i, lsb) ? 1.0f : 0.0f;
      countdown = *steps++;
    } else {
      countdown--;
    }
  }
}

void __glPxClampUnpacked(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = componentCount(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) o[i] = __glClampUnitBits(s[i]);
}
