// Rectangle fills of 8-, 16- and 32-bit pixels, used by the memory clears. Whole aligned words
// are written wherever possible and partial words only at the edges; the 32-bit fill uses the
// process's generated MMX fill routine when the processor has MMX, else 8-byte stores.
#include <string.h>

#include "codegen/og_mmx.h"
#include "raster/colorbuf.h"

namespace {

// count words from dst, 8-byte stores between a leading and a trailing single word; on x86-64
// 16-byte stores in the middle (a frame's colour and depth clears are most of a megabyte).
GLubyte *fillWords(GLubyte *dst, GLuint value, size_t count) {
  // Four equal bytes (black, white, a depth cleared to 0 or 1) make a byte fill: the C library's
  // writes a megabyte without first reading it into the cache.
  if (value == (value & 0xFF) * 0x01010101u) {
    memset(dst, (int)(value & 0xFF), count * 4);
    return dst + count * 4;
  }
  if (count && ((uintptr_t)dst & 7)) {
    memcpy(dst, &value, 4);
    dst += 4;
    count--;
  }
  const unsigned long long pair = (unsigned long long)value << 32 | value;
#if defined(__x86_64__)
  if (count >= 2 && ((uintptr_t)dst & 15)) {
    memcpy(dst, &pair, 8);
    dst += 8;
    count -= 2;
  }
  typedef unsigned long long Quad __attribute__((vector_size(16)));
  const Quad quad = {pair, pair};
  for (; count >= 4; count -= 4, dst += 16) *(Quad *)dst = quad;
#endif
  for (; count >= 2; count -= 2, dst += 8) memcpy(dst, &pair, 8);
  if (count) {
    memcpy(dst, &value, 4);
    dst += 4;
  }
  return dst;
}

void store16(GLubyte *p, GLuint value) {
  const GLushort v = (GLushort)value;
  memcpy(p, &v, 2);
}

// Bytes [0, n) from p take the value, byte by byte.
void fillBytes(GLubyte *p, GLint n, GLuint value) {
  for (GLint i = 0; i < n; i++) p[i] = (GLubyte)value;
}

}  // namespace

void __glFillRect32(GlContext *gc, GLubyte *first, GLint width, GLint height, GLint gap,
                    GLuint value) {
  if (width <= 0 || height <= 0) return;
  if (gap == 0) {
    width *= height;
    height = 1;
  }
#if defined(__i386__)
  // Generated code runs only in the i386 build.
  if (OgFillRoutine fill = __glOgMmxFillRoutine(gc)) {
    for (GLint y = 0; y < height; y++) first = __glOgCallFill(fill, first, value, width) + gap;
    __glOgEmms();
    return;
  }
#else
  (void)gc;
#endif
  for (GLint y = 0; y < height; y++) first = fillWords(first, value, (size_t)width) + gap;
}

void __glFillRect16(GlContext *gc, GLubyte *first, GLint width, GLint height, GLint gap,
                    GLuint value) {
  if (width <= 0 || height <= 0) return;
  value &= 0xFFFF;
  const GLuint both = value << 16 | value;
  if (gap == 0) {
    GLint n = width * height;
    if ((uintptr_t)first & 3) {
      store16(first, value);
      first += 2;
      n--;
    }
    if (n & 1) store16(first + 2 * (n - 1), value);
    __glFillRect32(gc, first, n / 2, 1, 0, both);
    return;
  }
  const GLint pitch = 2 * width + gap;
  if ((uintptr_t)first & 3) {
    for (GLint y = 0; y < height; y++) store16(first + y * pitch, value);
    first += 2;
    gap += 2;
    width--;
  }
  if (width & 1) {
    for (GLint y = 0; y < height; y++) store16(first + y * pitch + 2 * (width - 1), value);
    gap += 2;
    width--;
  }
  __glFillRect32(gc, first, width / 2, height, gap, both);
}

void __glFillRect8(GlContext *gc, GLubyte *first, GLint width, GLint height, GLint gap,
                   GLuint value) {
  if (width <= 0 || height <= 0) return;
  value &= 0xFF;
  const GLuint word = value * 0x01010101u;
  // One run: the unaligned head and the tail byte by byte, the aligned middle as words.
  auto run = [gc, word, value](GLubyte *p, GLint n) {
    if (n <= 3) {
      fillBytes(p, n, value);
      return;
    }
    if (const GLint a = (GLint)((uintptr_t)p & 3)) {
      fillBytes(p, 4 - a, value);
      p += 4 - a;
      n -= 4 - a;
    }
    fillBytes(p + (n & ~3), n & 3, value);
    __glFillRect32(gc, p, n / 4, 1, 0, word);
  };
  if (gap == 0) {
    run(first, width * height);
    return;
  }
  for (GLint y = 0; y < height; y++, first += width + gap) run(first, width);
}
