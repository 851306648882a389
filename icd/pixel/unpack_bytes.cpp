// Byte-level unpack stages: they run first on a client row, so that the conversions always read
// aligned elements in host byte order, and under a shrinking zoom they drop the pixels no
// destination column shows before any conversion work.
#include <string.h>

#include "frame/context.h"
#include "pixel/modifiers.h"
#include "pixel/pixel_format.h"

namespace {

enum ElementMove { MOVE_PLAIN, MOVE_SWAP, MOVE_BYTES };

template <int B>
inline void moveElement(const GLubyte *src, GLubyte *dst, ElementMove how) {
  if (how == MOVE_SWAP) {
    for (int i = 0; i < B; i++) dst[i] = src[B - 1 - i];
  } else {
    memcpy(dst, src, B);  // byte-wise: safe on any alignment
  }
}

template <int B>
void moveRow(PixelSpanInfo *info, const void *in, void *out, ElementMove how) {
  const GLint count = __glPxRowPixels(info) * __glPxClientElements(&info->src);
  const GLubyte *s = (const GLubyte *)in;
  GLubyte *d = (GLubyte *)out;
  for (GLint i = 0; i < count; i++, s += B, d += B) moveElement<B>(s, d, how);
}

// One group of `elements` elements of B bytes for each destination column: the group at the
// source pixel, then the step table's advance, until the steps cover the row's source pixels.
template <int B>
void shrinkRow(PixelSpanInfo *info, const void *in, void *out, GLint elements, ElementMove how) {
  const GLint groupBytes = B * elements;
  const GLubyte *s = (const GLubyte *)in;
  GLubyte *d = (GLubyte *)out;
  const GLshort *steps = info->xSteps;
  GLint taken = 0;
  for (GLint k = 0;; k++) {
    const GLubyte *group = s + (ptrdiff_t)taken * groupBytes;
    for (GLint e = 0; e < elements; e++) moveElement<B>(group + e * B, d + e * B, how);
    d += groupBytes;
    taken += steps[k];
    if (taken >= info->width) break;
  }
}

}  // namespace

void __glPxSwapUnpack2(GlContext *, PixelSpanInfo *info, const void *in, void *out) { moveRow<2>(info, in, out, MOVE_SWAP); }
void __glPxSwapUnpack4(GlContext *, PixelSpanInfo *info, const void *in, void *out) { moveRow<4>(info, in, out, MOVE_SWAP); }
void __glPxAlignUnpack2(GlContext *, PixelSpanInfo *info, const void *in, void *out) { moveRow<2>(info, in, out, MOVE_BYTES); }
void __glPxAlignUnpack4(GlContext *, PixelSpanInfo *info, const void *in, void *out) { moveRow<4>(info, in, out, MOVE_BYTES); }

void __glPxShrinkUnpack1(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<1>(info, in, out, __glPxClientElements(&info->src), MOVE_PLAIN);
}
void __glPxShrinkUnpack2(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<2>(info, in, out, __glPxClientElements(&info->src), MOVE_PLAIN);
}
void __glPxShrinkUnpack4(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<4>(info, in, out, __glPxClientElements(&info->src), MOVE_PLAIN);
}
void __glPxSwapUnpackShrink2(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<2>(info, in, out, __glPxClientElements(&info->src), MOVE_SWAP);
}
void __glPxSwapUnpackShrink4(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<4>(info, in, out, __glPxClientElements(&info->src), MOVE_SWAP);
}
void __glPxAlignUnpackShrink2(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<2>(info, in, out, __glPxClientElements(&info->src), MOVE_BYTES);
}
void __glPxAlignUnpackShrink4(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<4>(info, in, out, __glPxClientElements(&info->src), MOVE_BYTES);
}

void __glPxPickUbyte(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<1>(info, in, out, 1, MOVE_PLAIN);
}
void __glPxPickRgbUbyte(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<1>(info, in, out, 3, MOVE_PLAIN);
}
void __glPxPickRgbaUbyte(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  shrinkRow<1>(info, in, out, 4, MOVE_PLAIN);
}
