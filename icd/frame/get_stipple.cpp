// glGetPolygonStipple: the 32 x 32 stipple packed into the caller's memory as a GL_COLOR_INDEX,
// GL_BITMAP image with the current pack modes, as a read of a colour-index bitmap would pack it:
// each stipple bit is an index of 0 or 1 that passes through the index transfer, and the lowest
// bit of the result is stored.
#include "frame/glapi.h"
#include "frame/state_util.h"

// The index transfer of one index on its way to a colour-index destination: shift (limited by the
// visual's index bits), offset, then the index-to-index map when colour mapping is on.
static GLint TransferIndex(GlContext *gc, GLint n) {
  const GlPixelTransferState &t = gc->pixel.transfer;
  GLint k = t.indexShift;
  if (k > gc->visual.indexBits) {
    k &= 31;
    if (k > gc->visual.indexBits) k = gc->visual.indexBits;
  }
  n = k >= 0 ? (GLint)((GLuint)n << (k & 31)) : n >> ((-k) & 31);
  n += t.indexOffset;
  const PixelMap &map = gc->pixel.pixelMaps[0];  // GL_PIXEL_MAP_I_TO_I
  if (t.mapColor && map.size > 0 && map.table) n = ((const GLint *)map.table)[n & (map.size - 1)];
  return n;
}

extern "C" void APIENTRY glGetPolygonStipple(GLubyte *mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  // Both possible stipple bits through the transfer once, then a plain bit copy.
  const GLubyte bitFor[2] = {(GLubyte)(TransferIndex(gc, 0) & 1), (GLubyte)(TransferIndex(gc, 1) & 1)};

  const PixelStoreModes &m = gc->pixel.packModes;
  const GLint width = POLYGON_STIPPLE_ROWS;  // the stipple is square
  GLint rowLength = m.rowLength > 0 ? m.rowLength : width;
  GLint alignment = m.alignment > 0 ? m.alignment : 1;
  size_t rowStride = ((size_t)(rowLength + 7) / 8 + alignment - 1) / alignment * alignment;
  GLubyte *row = mask + (size_t)m.skipRows * rowStride + m.skipPixels / 8;
  const GLint bitOffset = m.skipPixels % 8;

  const GLubyte *src = gc->polygonStipple;  // rows of 4 bytes, most significant bit leftmost
  for (GLint y = 0; y < (GLint)POLYGON_STIPPLE_ROWS; y++, row += rowStride, src += 4) {
    for (GLint x = 0; x < width; x++) {
      GLubyte value = bitFor[(src[x >> 3] >> (7 - (x & 7))) & 1];
      // Bit by bit, so the bits of the first and last byte outside the row keep their values.
      GLint bit = bitOffset + x;
      GLubyte *byte = row + (bit >> 3);
      GLubyte select = m.lsbFirst ? (GLubyte)(1u << (bit & 7)) : (GLubyte)(0x80u >> (bit & 7));
      *byte = value ? (GLubyte)(*byte | select) : (GLubyte)(*byte & ~select);
    }
  }
}
