// The lookup tables of unsigned-byte draws: the whole pixel transfer of one byte value as one
// float per component, built when a draw first needs them after the transfer state changed.
#include <math.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/pixel_round.h"
#include "pixel/span_chain.h"

namespace {

enum : GLint { MAP_I_TO_I = 0, MAP_I_TO_R = 2, MAP_R_TO_R = 6 };

// Tables come from the context's allocator once and are reused; false when one could not be had
// (those already allocated stay for the next try).
bool allocateTables(GlContext *gc, GLfloat **tables, GLint count) {
  for (GLint i = 0; i < count; i++) {
    if (!tables[i]) tables[i] = static_cast<GLfloat *>(gc->imports.calloc(gc, 256, sizeof(GLfloat)));
    if (!tables[i]) {
      __glSetError(GL_OUT_OF_MEMORY);
      return false;
    }
  }
  return true;
}

// A map entry; a map left empty by a failed allocation acts as the one-entry default, 0.
GLfloat floatEntry(const PixelMap &m, GLint j) {
  if (m.size <= 0 || !m.table) return 0.0f;
  return static_cast<const GLfloat *>(m.table)[j & (m.size - 1)];
}

// The index shift as a factor and the offset, as the table builders apply them.
void indexFactor(GlContext *gc, GLfloat *factor, GLfloat *offset) {
  const GLint shift = gc->pixel.transfer.indexShift;
  *factor = shift >= 0 ? (GLfloat)ldexp(1.0, shift & 31) : (GLfloat)ldexp(1.0, -((-shift) & 31));
  *offset = (GLfloat)gc->pixel.transfer.indexOffset;
}

GLint nearest(GLfloat v) { return __glPxRoundHalfAway((double)v, v >= 0.0f); }

}  // namespace

GLboolean __glPxBuildRgbaModifyTables(GlContext *gc, PixelTransferCache *cache) {
  if (!allocateTables(gc, cache->rgbaTables, 4)) return GL_FALSE;
  const GlPixelTransferState &t = gc->pixel.transfer;
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
  const GLfloat bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
  const GLfloat bufferScale[4] = {f.redScale, f.greenScale, f.blueScale, f.alphaScale};
  for (GLint c = 0; c < 4; c++) {
    const PixelMap &m = gc->pixel.pixelMaps[MAP_R_TO_R + c];
    const GLint last = m.size > 0 && m.table ? m.size - 1 : 0;
    for (GLint i = 0; i < 256; i++) {
      GLfloat x = (GLfloat)(i * 0.00392156862745098) * scale[c] + bias[c];
      if (t.mapColor) {
        GLint j = __glPxTruncDouble((double)((GLfloat)last * x) + 0.5);
        if (j < 0) j = 0;
        if (j > last) j = last;
        x = floatEntry(m, j);
      } else {
        x = __glClampUnitBits(x);
      }
      cache->rgbaTables[c][i] = x * bufferScale[c];
    }
  }
  cache->rgbaTablesValid = 1;
  return GL_TRUE;
}

GLboolean __glPxBuildIndexModifyTables(GlContext *gc, PixelTransferCache *cache) {
  if (!allocateTables(gc, &cache->indexTable, 1)) return GL_FALSE;
  GLfloat factor, offset;
  indexFactor(gc, &factor, &offset);
  const PixelMap &m = gc->pixel.pixelMaps[MAP_I_TO_I];
  const GLuint mask = __glFullIndexMask(gc);
  for (GLint i = 0; i < 256; i++) {
    GLfloat v = (GLfloat)i * factor + offset;
    if (gc->pixel.transfer.mapColor) {
      const GLint j = nearest(v);
      v = (m.size > 0 && m.table) ? (GLfloat) static_cast<const GLint *>(m.table)[j & (m.size - 1)] : 0.0f;
    }
    cache->indexTable[i] = (GLfloat)((GLuint)__glPxTruncDouble(v) & mask);
  }
  cache->indexTableValid = 1;
  return GL_TRUE;
}

GLboolean __glPxBuildIndexToRgbaTables(GlContext *gc, PixelTransferCache *cache) {
  if (!allocateTables(gc, cache->indexToRgbaTables, 4)) return GL_FALSE;
  GLfloat factor, offset;
  indexFactor(gc, &factor, &offset);
  const BufferObject &f = gc->buffers.frontBuffer;
  const GLfloat bufferScale[4] = {f.redScale, f.greenScale, f.blueScale, f.alphaScale};
  for (GLint i = 0; i < 256; i++) {
    const GLint j = nearest((GLfloat)i * factor + offset);
    for (GLint c = 0; c < 4; c++)
      cache->indexToRgbaTables[c][i] = floatEntry(gc->pixel.pixelMaps[MAP_I_TO_R + c], j) * bufferScale[c];
  }
  cache->indexToRgbaValid = 1;
  return GL_TRUE;
}
