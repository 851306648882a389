// Fast span stages that only narrow the coverage mask or pass it on: the no-op end of a chain
// that may write no colour, the polygon stipple, the clip rectangle, the alpha test, and the
// front-and-back store that runs the generic store once per buffer.
#include "raster/spanrec.h"

namespace {

struct ReversedBytes {
  GLubyte bytes[256];
  constexpr ReversedBytes() : bytes() {
    for (int v = 0; v < 256; v++) {
      int r = 0;
      for (int b = 0; b < 8; b++)
        if (v & (1 << b)) r |= 0x80 >> b;
      bytes[v] = (GLubyte)r;
    }
  }
};
constexpr ReversedBytes kReversed;

// Bit i exchanged with bit 31 - i: each byte reversed, the byte order reversed.
inline GLuint reverseBits(GLuint m) {
  return (GLuint)kReversed.bytes[m & 0xFF] << 24 | (GLuint)kReversed.bytes[(m >> 8) & 0xFF] << 16 |
         (GLuint)kReversed.bytes[(m >> 16) & 0xFF] << 8 | kReversed.bytes[m >> 24];
}

// The group's leftmost drawable x: right-to-left groups keep x negated and start at their
// rightmost pixel.
inline GLint leftmostX(const SpanRecord *r) { return r->dir > 0 ? r->x : -31 - r->x; }

// A mask computed in screen order (bit 31 = leftmost pixel) in the group's own pixel order.
inline GLuint inWalkOrder(const SpanRecord *r, GLuint screenMask) {
  return r->dir > 0 ? screenMask : reverseBits(screenMask);
}

}  // namespace


void FASTCALL __glSpanNop(GLuint mask, SpanRecord *r) {
  (void)mask;
  (void)r;
}

void FASTCALL __glSpanStipple(GLuint mask, SpanRecord *r) {
  if (!mask) return;
  GlContext *gc = r->ctx;
  const GLint row = gc->drawable.yInverted ? gc->drawable.height - 1 - r->y : r->y;
  const GLuint word = gc->span.stipple[row & 31];
  const GLuint k = (GLuint)leftmostX(r) & 31;
  const GLuint rotated = k ? (word << k | word >> (32 - k)) : word;
  mask &= inWalkOrder(r, rotated);
  if (mask) __glSpanNext(r, SPAN_AFTER_STIPPLE, mask);
}

void FASTCALL __glSpanClipRect(GLuint mask, SpanRecord *r) {
  GlContext *gc = r->ctx;
  const GLint *box = gc->transform.clipBox;  // xmin, ymin, xmax, ymax in window coordinates
  const GLint wy = r->y + gc->limits.windowBiasY;
  if (wy < box[1] || wy >= box[3]) return;
  const GLint x0 = leftmostX(r) + gc->limits.windowBiasX;
  if (x0 + 31 < box[0] || x0 >= box[2]) return;
  GLuint screen = 0xFFFFFFFFu;
  if (x0 < box[0]) screen >>= box[0] - x0;
  if (x0 + 31 >= box[2]) screen &= 0xFFFFFFFFu << (x0 + 32 - box[2]);
  mask &= inWalkOrder(r, screen);
  if (mask) __glSpanNext(r, SPAN_AFTER_CLIP, mask);
}

void FASTCALL __glSpanAlphaTest(GLuint mask, SpanRecord *r) {
  const GLubyte *table = r->ctx->buffers.frontBuffer.alphaTestTable;
  GLuint walk = mask, bit = 0x80000000u;
  for (GLint i = 0; walk; i++, walk <<= 1, bit >>= 1)
    if ((walk & 0x80000000u) && !table[r->colorBuf[i][3]]) mask &= ~bit;
  if (mask) __glSpanNext(r, SPAN_AFTER_ALPHA, mask);
}

void FASTCALL __glSpanStoreFrontAndBack(GLuint mask, SpanRecord *r) {
  GlContext *gc = r->ctx;
  BufferObject *const keptBuffer = gc->drawBuffer;
  GLubyte *const keptAddr = r->colorAddr;
  const GLint *const keptDither = r->ditherCursor;
  gc->drawBuffer = &gc->buffers.backBuffer;
  __glSpanNext(r, SPAN_FRONT_BACK_STORE, mask);
  r->ditherCursor = keptDither;
  r->colorAddr = r->color2Addr;
  gc->drawBuffer = &gc->buffers.frontBuffer;
  __glSpanNext(r, SPAN_FRONT_BACK_STORE, mask);
  r->colorAddr = keptAddr;
  gc->drawBuffer = keptBuffer;
}
