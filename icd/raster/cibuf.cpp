// The colour-index colour buffer. Indices travel as floats in the first colour component; they
// become pixels only here: add the dither offset (or one half), truncate, logic op, write mask.
#include "raster/cibuf.h"

#include <math.h>
#include <string.h>

#include "frame/state_util.h"
#include "raster/colorbuf_pixel.h"

namespace {

// The order matters: the ownership test comes before memory is touched, and the logic op works on
// whole integers after the offset has been truncated away. Without dither, 5.7 + 0.5 becomes 6.
// The index is not clamped, so the write mask alone holds it to the buffer's bits.
inline void storeIndex(BufferObject *buf, Fragment *frag, GLint bytes) {
  GlContext *gc = buf->owner;
  const GLuint mode = gc->span.rasterMode;
  const GLint x = frag->x, y = frag->y;
  if ((mode & MODE_WINDOW_CLIP) && !__glTestOwnershipMask(gc, x, y)) return;
  GLubyte *p = pixelAddress(buf, x, y);
  const GLfloat d = (mode & MODE_DITHER) ? ditherOffset(x, y) : 0.5f;
  GLuint value = (GLuint)__glTruncToInt(frag->color[0] + d);
  const GLuint dst = readPacked(p, bytes);
  if (mode & MODE_LOGICOP) value = logicOp(gc->colorBufferState.logicOp, value, dst);
  // With a write mask of 0x0F and a keep mask of 0xF0, storing 0x35 over 0xA2 gives 0xA5. A bit
  // that is in neither mask is written as zero.
  writePacked(p, bytes, (dst & buf->keepMask) | (value & buf->writeMask));
}

inline void fetchIndex(BufferObject *buf, GLint x, GLint y, GLfloat out[4], GLint bytes) {
  // Only the first component is written; the other three keep whatever the caller had in them.
  out[0] = (GLfloat)readPacked(pixelAddress(buf, x, y), bytes);
}

BufferStoreFragmentProc storeForBytes(GLint bytes) {
  switch (bytes) {
    case 2: return __glStoreCI16;
    case 4: return __glStoreCI32;
    default: return __glStoreCI8;
  }
}

BufferReadPixelProc fetchForBits(GLint bits) {
  if (bits <= 8) return __glFetchCI8;
  if (bits <= 16) return __glFetchCI16;
  return __glFetchCI32;
}

}  // namespace

void __glStoreCI8(BufferObject *buf, Fragment *frag) { storeIndex(buf, frag, 1); }
void __glStoreCI16(BufferObject *buf, Fragment *frag) { storeIndex(buf, frag, 2); }
void __glStoreCI32(BufferObject *buf, Fragment *frag) { storeIndex(buf, frag, 4); }

void __glFetchCI8(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetchIndex(buf, x, y, out, 1); }
void __glFetchCI16(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetchIndex(buf, x, y, out, 2); }
void __glFetchCI32(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetchIndex(buf, x, y, out, 4); }

// The span's fragments go one by one to the buffer's fragment store, as in the RGB kind.
GLboolean __glStoreCISpan(GlContext *gc) { return __glStoreRGBSpan(gc); }
GLboolean __glStoreCIStippledSpan(GlContext *gc) { return __glStoreRGBStippledSpan(gc); }

void __glInitCIBuffer(BufferObject *buf, GlContext *gc) {
  __glInitBuffer(buf, gc);
  buf->resize = __glResizeCIBuffer;
  buf->readSpan = __glFetchPixelRun;
  buf->returnSpan = __glAccumReturnSpan;
  buf->clear = __glClearCIBuffer;
  buf->pick = __glPickCIProcs;
  buf->storeSpan = __glStoreCISpan;
  buf->storeMaskedSpan = __glStoreCIStippledSpan;
  buf->spanColorStages = GL_FALSE;

  // The pixel size is taken from the visual's colour bits here, while the pick procedure goes by
  // bytesPerPixel and replaces the masks, the layout, the store and the clear.
  const GLuint indexMask = __glFullIndexMask(gc);
  buf->bits = gc->visual.colorBits;
  buf->redMax = (GLint)indexMask;
  buf->redScale = buf->greenScale = buf->blueScale = buf->alphaScale = 1.0f;
  buf->writeMask = indexMask;
  buf->keepMask = 0;
  buf->layout = gc->visual.colorBits <= 8 ? LAYOUT_CI8 : LAYOUT_NONE;
  buf->storeFragment = storeForBytes((gc->visual.colorBits + 7) / 8);
  buf->readPixel = buf->readPixelForBlend = fetchForBits(gc->visual.colorBits);
}

void __glPickCIProcs(GlContext *gc, BufferObject *buf) {
  const GLuint indexMask = __glFullIndexMask(gc);
  const bool none = gc->colorBufferState.drawBuffer == GL_NONE;
  const GLuint writeMask = gc->colorBufferState.indexWriteMask;
  // With GL_NONE nothing is writable and the whole index is kept, so a store just writes the old
  // pixel back. Otherwise the two masks split the index bits between them: an index write mask of
  // 0x0F on 8 bits gives 0x0F to write and 0xF0 to keep.
  buf->writeMask = none ? 0 : indexMask & writeMask;
  buf->keepMask = none ? indexMask : indexMask & ~writeMask;
  buf->layout = buf->bytesPerPixel == 1 ? LAYOUT_CI8 : LAYOUT_NONE;
  buf->storeFragment = storeForBytes(buf->bytesPerPixel);
  // The fast clears overwrite whole bytes without reading them, so they need every index bit
  // writable and one byte per pixel. The choice also depends on the dither bit, so the pick must
  // run again when any of these change.
  const bool fast = buf->writeMask == indexMask && buf->bytesPerPixel == 1;
  if (!fast)
    buf->clear = __glClearCIBuffer;
  else if (gc->span.rasterMode & MODE_DITHER)
    buf->clear = __glClearCIBufferFastDithered;
  else
    buf->clear = __glClearCIBufferFast;
}

GLubyte __glResizeCIBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit) {
  // A pixel size not yet known counts as one byte, which also avoids a division by zero.
  GLint bpp = buf->bytesPerPixel > 0 ? buf->bytesPerPixel : 1;
  // The result is a width in pixels: 5 one-byte pixels become 8, and 5 two-byte pixels take 12
  // bytes, which is 6 pixels.
  GLint padded = ((width * bpp + 3) & ~3) / bpp;  // rows padded to 4 bytes
  return __glResizeBuffer(buf, padded, height, bufferBit);
}

// Clears.

void __glClearCIBuffer(BufferObject *buf) {
  Fragment frag = {};
  frag.color[0] = buf->owner->colorBufferState.clearIndex;
  // Only the logic op is switched off. The ownership test, dither and index write mask still act
  // on each pixel, which is why this clear serves partial masks.
  __glClearByFragments(buf, &frag, MODE_LOGICOP);
}

void __glClearCIBufferFast(BufferObject *buf) {
  GlContext *gc = buf->owner;
  const GLuint value = (GLuint)__glTruncToInt(gc->colorBufferState.clearIndex) & 0xFF;
  DrawableSurface *s = buf->surface;
  // A surface with its own fill takes the rectangles in drawable coordinates, hence the bias is
  // subtracted. Empty candidates are passed over, and the buffer's memory is not touched.
  if (s && s->fill) {
    GLint n = clearRectCount(gc);
    for (GLint i = 0; i < n; i++) {
      ClearRect r;
      if (!clearRectAt(gc, i, &r)) continue;
      s->fill(s, gc->bufferSet, value, r.x0 - gc->limits.windowBiasX, r.y0 - gc->limits.windowBiasY,
              r.x1 - r.x0, r.y1 - r.y0);
    }
    return;
  }
  forEachLockedClearRect(gc, buf, [&](const ClearRect &r) {
    GLint w = r.x1 - r.x0;
    // One pixel is one byte here, so the gap between rows is simply the stride less the width: a
    // stride of 64 and a width of 50 leave 14 bytes to skip.
    __glFillRect8(gc, pixelAddress(buf, r.x0, r.y0), w, r.y1 - r.y0, buf->strideBytes - w, value);
  });
}

void __glClearCIBufferFastDithered(BufferObject *buf) {
  GlContext *gc = buf->owner;
  const GLfloat index = gc->colorBufferState.clearIndex;
  // The byte of each matrix position, indexed [y & 3][x & 3]; the four bytes of a row pattern are
  // in memory order, so a pixel column that is a multiple of 4 starts a whole word.
  GLubyte pattern[4][4];
  // Rounding after subtracting one half matches adding the offset and truncating, except where the
  // sum is a whole number. A whole index gives the same byte in all 16 cells; 5.25 gives 6 in the
  // four cells with the largest offsets and 5 in the others.
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++)
      pattern[j][i] = (GLubyte)lrintf(index + ditherOffset(i, j) - 0.5f);
  forEachLockedClearRect(gc, buf, [&](const ClearRect &r) {
    for (GLint y = r.y0; y < r.y1; y++) {
      const GLubyte *row = pattern[y & 3];
      GLubyte *p = pixelAddress(buf, r.x0, y);
      GLint x = r.x0;
      // Single bytes are stored until x is a multiple of 4, so that the copy below can start at
      // row[0]. For x from 6 to 13 this stores 6 and 7, the copy stores 8 to 11, and the last loop
      // stores 12. A narrow rectangle may end within this loop.
      for (; x < r.x1 && (x & 3); x++) *p++ = row[x & 3];
      for (; x + 4 <= r.x1; x += 4, p += 4) memcpy(p, row, 4);
      for (; x < r.x1; x++) *p++ = row[x & 3];
    }
  });
}
