// Unsigned-byte images straight into 16-bit texel storage: one integer expression per texel,
// each field taken from the top bits of its byte.
#include <string.h>

#include "frame/context.h"
#include "pixel/modifiers.h"

namespace {

// G bytes per source pixel, one 16-bit texel out.
template <int G, class F>
void convert(const PixelSpanInfo *info, const void *in, void *out, F texel) {
  // The count is in pixels, so the loop reads G * n bytes and writes 2 * n.
  const GLint n = __glPxRowPixels(info);
  const GLubyte *s = (const GLubyte *)in;
  GLubyte *o = (GLubyte *)out;
  for (GLint i = 0; i < n; i++, s += G, o += 2) {
    const GLushort t = (GLushort)texel(s);
    // Copying bytes lets the output row start at any address; the texel lands in host byte order,
    // as the GLushort texel unpackers read it.
    memcpy(o, &t, 2);
  }
}

// Low bits are cut off, not rounded: (255, 128, 64) gives 31, 32 and 8, packed as 0xFC08.
GLuint rgb565(GLuint r, GLuint g, GLuint b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
// Bit 15 is set in every texel, so it reads as opaque if taken as 1555.
GLuint rgb555(GLuint r, GLuint g, GLuint b) { return 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
// Alpha keeps its top bit alone: 127 becomes 0 and 128 becomes 1.
GLuint argb1555(GLuint r, GLuint g, GLuint b, GLuint a) { return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
// Alpha takes the top four bits: r, g, b, a of 0x12, 0x34, 0x56, 0x78 pack to 0x7135.
GLuint argb4444(GLuint r, GLuint g, GLuint b, GLuint a) { return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; }

}  // namespace

// Green keeps one more bit than red and blue, so a grey may come out slightly tinted: 4 gives
// 0x0020.
void __glPxConvUbyteTexel565L(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<1>(info, in, out, [](const GLubyte *p) { return rgb565(p[0], p[0], p[0]); });
}
void __glPxConvUbyteTexel565Rgb(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<3>(info, in, out, [](const GLubyte *p) { return rgb565(p[0], p[1], p[2]); });
}
// The fourth byte is stepped over and its alpha dropped.
void __glPxConvUbyteTexel565Rgba(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<4>(info, in, out, [](const GLubyte *p) { return rgb565(p[0], p[1], p[2]); });
}
void __glPxConvUbyteTexel555L(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<1>(info, in, out, [](const GLubyte *p) { return rgb555(p[0], p[0], p[0]); });
}
void __glPxConvUbyteTexel555Rgb(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<3>(info, in, out, [](const GLubyte *p) { return rgb555(p[0], p[1], p[2]); });
}
void __glPxConvUbyteTexel555Rgba(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<4>(info, in, out, [](const GLubyte *p) { return rgb555(p[0], p[1], p[2]); });
}
void __glPxConvUbyteTexel1555La(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<2>(info, in, out, [](const GLubyte *p) { return argb1555(p[0], p[0], p[0], p[1]); });
}
void __glPxConvUbyteTexel1555Rgba(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<4>(info, in, out, [](const GLubyte *p) { return argb1555(p[0], p[1], p[2], p[3]); });
}
// The one byte fills alpha as well as the colours: 0x9C gives 0x9999.
void __glPxConvUbyteTexel4444I(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<1>(info, in, out, [](const GLubyte *p) { return argb4444(p[0], p[0], p[0], p[0]); });
}
void __glPxConvUbyteTexel4444La(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<2>(info, in, out, [](const GLubyte *p) { return argb4444(p[0], p[0], p[0], p[1]); });
}
void __glPxConvUbyteTexel4444Rgba(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<4>(info, in, out, [](const GLubyte *p) { return argb4444(p[0], p[1], p[2], p[3]); });
}
// The OR sets all colour bits and covers the low half of the alpha byte, leaving its top four bits
// in 12 to 15: 0x5A gives 0x5FFF.
void __glPxConvUbyteTexelA4(GlContext *, PixelSpanInfo *info, const void *in, void *out) {
  convert<1>(info, in, out, [](const GLubyte *p) { return (GLuint)p[0] << 8 | 0x0FFFu; });
}
