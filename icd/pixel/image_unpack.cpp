// The packed copy of a client image under the unpack modes.
#include "pixel/image_unpack.h"

#include <stdint.h>
#include <string.h>

#include "frame/context.h"
#include "pixel/pixel_format.h"

namespace {

// Entry i is i with its eight bits in reverse order: lsbFirst bitmaps read through it.
struct BitReversal {
  GLubyte entry[256];
  constexpr BitReversal() : entry() {
    for (int i = 0; i < 256; i++) {
      int r = 0;
      // Bit b moves to bit 7 - b: 0x01 becomes 0x80 and 0x06 becomes 0x60.
      for (int b = 0; b < 8; b++)
        if (i & (1 << b)) r |= 0x80 >> b;
      entry[i] = (GLubyte)r;
    }
  }
};
constexpr BitReversal kReverse;

// The first k bits of a byte.
constexpr GLubyte kLeadingBits[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// Rounds up to a multiple of the alignment: 5 bytes at alignment 4 give 8. Zero or a negative
// alignment counts as 1, which avoids a division by zero.
int64_t alignUp(int64_t bytes, GLint alignment) {
  const int64_t a = alignment > 0 ? alignment : 1;
  return (bytes + a - 1) / a * a;
}

void unpackBitmap(const PixelStoreModes &m, GLint width, GLint height, GLint n, const GLubyte *pixels,
                  GLubyte *out) {
  const int64_t rowLength = m.rowLength > 0 ? m.rowLength : width;
  const int64_t stride = alignUp((rowLength * n + 7) / 8, m.alignment);
  const int64_t skip = (int64_t)m.skipPixels * n;
  const GLubyte *row = pixels + (int64_t)m.skipRows * stride + skip / 8;
  // The bit offset within a byte is the same for all rows because the stride is whole bytes.
  // Skipping 11 bits moves one byte on and leaves k = 3.
  const GLint k = (GLint)(skip % 8);
  const int64_t bits = (int64_t)width * n;
  const GLubyte *reverse = m.lsbFirst ? kReverse.entry : nullptr;
  auto fetch = [reverse](GLubyte b) { return reverse ? reverse[b] : b; };
  for (GLint y = 0; y < height; y++, row += stride) {
    const GLubyte *s = row;
    // Each pass makes one output byte. A row of 10 bits runs with left = 10 and then 2, and the
    // second byte keeps its top two bits with the rest zero.
    for (int64_t left = bits; left > 0; left -= 8, s++) {
      GLubyte v = fetch(s[0]);
      if (k > 0) {
        v = (GLubyte)((v & (0xFF >> k)) << k);
        // With k = 3, the low five bits of s[0] move up and the top three of s[1] fill the gap.
        // When five bits or fewer remain, s[0] holds them all and s[1] is not read, so the copy
        // stays within the row.
        if (left > 8 - k) v |= (GLubyte)((fetch(s[1]) & kLeadingBits[k]) >> (8 - k));
      }
      *out++ = left < 8 ? (GLubyte)(v & kLeadingBits[left]) : v;
    }
  }
}

}  // namespace

GLint __glImageSize(GLint width, GLint height, GLenum format, GLenum type) {
  if (width < 0 || height < 0) return -1;
  const int64_t n = __glPxElementsPerGroup(format, type);
  int64_t bytes;
  if (type == GL_BITMAP) {
    bytes = (int64_t)height * n * (((int64_t)width + 7) >> 3);
  } else {
    // Each factor is below 2^31 and the product of the first two below 2^62: check as we go.
    const int64_t pixels = (int64_t)width * height;
    const int64_t group = n * __glPxBytesPerElement(type);
    // Dividing the limit avoids overflowing the product. With 16-byte groups the limit is
    // 134217727 pixels, so 16384 x 8192 is refused by one pixel. A zero group skips the division.
    if (group > 0 && pixels > INT32_MAX / group) return -1;
    bytes = pixels * group;
  }
  return bytes > INT32_MAX ? -1 : (GLint)bytes;
}

void __glUnpackImage(GlContext *gc, GLint width, GLint height, GLint images, GLenum format, GLenum type,
                     const void *pixels, void *out) {
  const PixelStoreModes &m = gc->pixel.unpackModes;
  const GLint n = __glPxElementsPerGroup(format, type);
  const GLubyte *src = static_cast<const GLubyte *>(pixels);
  GLubyte *dst = static_cast<GLubyte *>(out);
  if (type == GL_BITMAP) {
    unpackBitmap(m, width, height, n, src, dst);
    return;
  }
  const GLint s = __glPxBytesPerElement(type);
  const int64_t rowLength = m.rowLength > 0 ? m.rowLength : width;
  const int64_t stride = alignUp(rowLength * n * s, m.alignment);
  const size_t copied = (size_t)width * n * s;
  const size_t elements = (size_t)width * n;
  // Five RGB ubyte pixels at alignment 4 have a stride of 16 but 15 copied bytes. Skipping two
  // rows and one pixel then moves src by 35.
  src += (int64_t)m.skipRows * stride + (int64_t)m.skipPixels * n * s;
  for (GLint image = 0; image < images; image++) {
    const GLubyte *row = src + (int64_t)image * height * stride;
    // Single-byte elements have nothing to swap and take the faster copies below.
    if (m.swapBytes && s > 1) {
      for (GLint y = 0; y < height; y++, row += stride) {
        const GLubyte *e = row;
        for (size_t i = 0; i < elements; i++, e += s, dst += s)
          for (GLint b = 0; b < s; b++) dst[b] = e[s - 1 - b];
      }
    } else if ((size_t)stride == copied) {
      // Without padding, the rows are contiguous on both sides and one copy takes the whole image.
      memcpy(dst, row, copied * (size_t)height);
      dst += copied * (size_t)height;
    } else {
      for (GLint y = 0; y < height; y++, row += stride, dst += copied) memcpy(dst, row, copied);
    }
  }
}

void __glUnpackImage2D(GlContext *gc, GLint width, GLint height, GLenum format, GLenum type, const void *pixels,
                       void *out) {
  __glUnpackImage(gc, width, height, 1, format, type, pixels, out);
}
