// Pack conversions: the clamps before packing, floats to client types, packed pixels and texel
// storage, indices and bitmaps, and the byte-level stages that write the client row.
#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/modifiers.h"
#include "pixel/pixel_format.h"

namespace {

template <class T>
inline void store(void *row, GLint i, T v) {
  memcpy((GLubyte *)row + (size_t)i * sizeof(T), &v, sizeof v);
}

inline GLint componentCount(const PixelSpanInfo *info) { return __glPxRowPixels(info) * info->dst.elementsPerGroup; }

// Truncation toward zero of an extended-precision value to 64 bits; the packers keep the low
// bits. Values no conversion can hold give the x86's integer indefinite.
inline long long trunc64(long double v) {
  if (v > -9.2e18L && v < 9.2e18L) return (long long)v;
  return (long long)0x8000000000000000ull;
}

// Unsigned types: trunc(scale x + 0.5), low bits.
template <class T>
void packUnsigned(const PixelSpanInfo *info, const void *in, void *out, GLfloat scale) {
  const GLint n = componentCount(info);
  const GLfloat *s = (const GLfloat *)in;
  for (GLint i = 0; i < n; i++) store<T>(out, i, (T)trunc64((long double)scale * s[i] + 0.5L));
}

// Signed types: floor(scale x / 2), converted exactly.
template <class T>
void packSigned(const PixelSpanInfo *info, const void *in, void *out, GLfloat scale) {
  const GLint n = componentCount(info);
  const GLfloat *s = (const GLfloat *)in;
  for (GLint i = 0; i < n; i++) store<T>(out, i, (T)trunc64(floorl((long double)scale * s[i] * 0.5L)));
}

// A field of a packed element: the component times the field's largest value, truncated. The
// float nearest v/max can lie just below it (1/31 does), and plain truncation would then store
// v - 1: a field unpacked and packed again would lose a step. The margin of 2^-12 covers that
// representation error (at most 2^-14 for 10-bit fields) and nothing a caller could mean.
inline GLuint fieldOf(GLfloat v, GLuint max) { return (GLuint)trunc64((long double)v * max + 0x1p-12L); }

template <class T, int N, class F>
void packPacked(const PixelSpanInfo *info, const void *in, void *out, F compose) {
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  for (GLint i = 0; i < n; i++, s += N) store<T>(out, i, (T)compose(s));
}

template <class T>
void packIndex(const PixelSpanInfo *info, const void *in, void *out, unsigned long long mask) {
  const GLint n = __glPxRowPixels(info);
  const GLfloat *s = (const GLfloat *)in;
  for (GLint i = 0; i < n; i++) store<T>(out, i, (T)((unsigned long long)trunc64(s[i]) & mask));
}

template <int B>
void writeElements(const PixelSpanInfo *info, const void *in, void *out, bool swap) {
  const GLint count = __glPxRowPixels(info) * __glPxClientElements(&info->dst);
  const GLubyte *s = (const GLubyte *)in;
  GLubyte *d = (GLubyte *)out;
  for (GLint i = 0; i < count; i++, s += B, d += B) {
    if (swap) {
      for (int b = 0; b < B; b++) d[b] = s[B - 1 - b];
    } else {
      memcpy(d, s, B);
    }
  }
}

}  // namespace

void __glPxClampFloat(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = componentCount(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) o[i] = __glClampUnitBits(s[i]);
}

void __glPxClampSigned(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = componentCount(info);
  const GLfloat *s = (const GLfloat *)in;
  GLfloat *o = (GLfloat *)out;
  for (GLint i = 0; i < n; i++) o[i] = __glFloatBits(s[i]) > 0x80000000u ? 0.0f : s[i];
}

void __glPxPackUbyte(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  packUnsigned<GLubyte>(info, in, out, gc->constants.ubyteScale);
}
void __glPxPackByte(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  packSigned<GLbyte>(info, in, out, gc->constants.ubyteScale);
}
void __glPxPackUshort(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  packUnsigned<GLushort>(info, in, out, gc->constants.ushortScale);
}
void __glPxPackShort(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  packSigned<GLshort>(info, in, out, gc->constants.ushortScale);
}
void __glPxPackUint(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  packUnsigned<GLuint>(info, in, out, gc->constants.uintScale);
}
// A depth component is GL's d x (2^32 - 1), rounded, without the colour conversion's margin below
// 2^32: the far end reads as 0xFFFFFFFF. The depths come clamped to [0, 1].
void __glPxPackDepthUint(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = componentCount(info);
  const GLfloat *s = (const GLfloat *)in;
  for (GLint i = 0; i < n; i++) {
    const GLfloat d = s[i] < 0.0f ? 0.0f : s[i] > 1.0f ? 1.0f : s[i];
    store<GLuint>(out, i, (GLuint)trunc64(4294967295.0L * d + 0.5L));
  }
}
void __glPxPackInt(GlContext *gc, PixelSpanInfo *info, const void *in, void *out) {
  packSigned<GLint>(info, in, out, gc->constants.uintScale);
}

// The top field of each layout is not masked; the fields below it are.
void __glPxPackUbyte332(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLubyte, 3>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[0], 7) << 5 | (fieldOf(p[1], 7) & 7) << 2 | (fieldOf(p[2], 3) & 3);
  });
}
void __glPxPackUshort4444(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 4>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[0], 15) << 12 | (fieldOf(p[1], 15) & 15) << 8 | (fieldOf(p[2], 15) & 15) << 4 |
           (fieldOf(p[3], 15) & 15);
  });
}
void __glPxPackUshort5551(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 4>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[0], 31) << 11 | (fieldOf(p[1], 31) & 31) << 6 | (fieldOf(p[2], 31) & 31) << 1 |
           (fieldOf(p[3], 1) & 1);
  });
}
void __glPxPackUint8888(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLuint, 4>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[0], 255) << 24 | (fieldOf(p[1], 255) & 255) << 16 | (fieldOf(p[2], 255) & 255) << 8 |
           (fieldOf(p[3], 255) & 255);
  });
}
void __glPxPackUint1010102(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLuint, 4>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[0], 1023) << 22 | (fieldOf(p[1], 1023) & 1023) << 12 | (fieldOf(p[2], 1023) & 1023) << 2 |
           (fieldOf(p[3], 3) & 3);
  });
}
void __glPxPackTexel565(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 3>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[0], 31) << 11 | (fieldOf(p[1], 63) & 63) << 5 | (fieldOf(p[2], 31) & 31);
  });
}
void __glPxPackTexel555(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 3>(info, in, out, [](const GLfloat *p) {
    return 0x8000u | (fieldOf(p[0], 31) & 31) << 10 | (fieldOf(p[1], 31) & 31) << 5 | (fieldOf(p[2], 31) & 31);
  });
}
void __glPxPackTexel1555(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 4>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[3], 1) << 15 | (fieldOf(p[0], 31) & 31) << 10 | (fieldOf(p[1], 31) & 31) << 5 |
           (fieldOf(p[2], 31) & 31);
  });
}
void __glPxPackTexel4444(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 4>(info, in, out, [](const GLfloat *p) {
    return fieldOf(p[3], 15) << 12 | (fieldOf(p[0], 15) & 15) << 8 | (fieldOf(p[1], 15) & 15) << 4 |
           (fieldOf(p[2], 15) & 15);
  });
}
void __glPxPackTexelA4(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  packPacked<GLushort, 1>(info, in, out, [](const GLfloat *p) { return fieldOf(p[0], 15) << 12 | 0x0FFFu; });
}

void __glPxPackIndexUbyte(GlContext *, PixelSpanInfo *info, const void *in, void *out) { packIndex<GLubyte>(info, in, out, 0xFF); }
void __glPxPackIndexByte(GlContext *, PixelSpanInfo *info, const void *in, void *out) { packIndex<GLbyte>(info, in, out, 0x7F); }
void __glPxPackIndexUshort(GlContext *, PixelSpanInfo *info, const void *in, void *out) { packIndex<GLushort>(info, in, out, 0xFFFF); }
void __glPxPackIndexShort(GlContext *, PixelSpanInfo *info, const void *in, void *out) { packIndex<GLshort>(info, in, out, 0x7FFF); }
void __glPxPackIndexUint(GlContext *, PixelSpanInfo *info, const void *in, void *out) { packIndex<GLuint>(info, in, out, 0xFFFFFFFFu); }
void __glPxPackIndexInt(GlContext *, PixelSpanInfo *info, const void *in, void *out) { packIndex<GLint>(info, in, out, 0x7FFFFFFF); }

// Bits outside the row in its first and last byte belong to the neighbouring pixels of the
// client's image: those bytes are read, modified and written back.
void __glPxPackIndexBitmap(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  const GLint n = __glPxRowPixels(info);
  const bool lsb = info->dst.lsbFirst != 0;
  const GLfloat *s = (const GLfloat *)in;
  GLubyte *row = (GLubyte *)out;
  GLint bit = info->dst.bitOffset;
  for (GLint i = 0; i < n;) {
    GLubyte *byte = row + (bit >> 3);
    GLubyte mask = 0, bits = 0;
    for (; i < n && (mask == 0 || (bit & 7) != 0); i++, bit++) {
      const GLubyte b = (GLubyte)(lsb ? 1u << (bit & 7) : 0x80u >> (bit & 7));
      mask |= b;
      if (trunc64(s[i]) & 1) bits |= b;
    }
    *byte = mask == 0xFF ? bits : (GLubyte)((*byte & ~mask) | bits);
  }
}

void __glPxSwapPack2(GlContext *, PixelSpanInfo *info, const void *in, void *out) { writeElements<2>(info, in, out, true); }
void __glPxSwapPack4(GlContext *, PixelSpanInfo *info, const void *in, void *out) { writeElements<4>(info, in, out, true); }
void __glPxAlignPack2(GlContext *, PixelSpanInfo *info, const void *in, void *out) { writeElements<2>(info, in, out, false); }
void __glPxAlignPack4(GlContext *, PixelSpanInfo *info, const void *in, void *out) { writeElements<4>(info, in, out, false); }

void __glPxCopySpan(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  memcpy(out, in, (size_t)info->src.elementSize * info->src.elementsPerGroup * __glPxRowPixels(info));
}
