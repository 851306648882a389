// Set-up of the PixelSpanInfo for each kind of pixel-rectangle operation and the loading of the
// pixel-store modes into its image sides.
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/span_info.h"
#include "raster/depth.h"

namespace {

// The frame buffer's side of a transfer: rows of floats that the readers and renderers hold.
void frameBufferSide(GlContext *gc, PixelImageDesc *side) {
  side->format = gc->visual.rgbaMode ? GL_RGBA : GL_COLOR_INDEX;
  side->type = GL_FLOAT;
  side->elementSize = 4;
  side->pixels = nullptr;
  side->swapBytes = 0;
  side->aligned = 0;
}

// Depth conversions (half a stored step added, so that the store rounds) truncate to 64 bits and
// keep the low word.
GLint depthUnits(GLfloat z, GLfloat factor, GLuint half) {
  const double d = (double)z * (double)factor + (double)half;
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return (GLint)(GLuint)(unsigned long long)(long long)d;
}

// Steps 1 to 3 of the draw side, shared by DrawPixels and CopyPixels.
void drawSide(GlContext *gc, PixelSpanInfo *info) {
  const GlVertex &rp = gc->current.rasterPos;
  info->drawX = rp.window[0] - 0.5f;
  info->drawY = rp.window[1] - 0.5f;
  info->windowZ = depthUnits(rp.window[2], gc->limits.depthMaxScaled, __glDepthHalfStep(&gc->buffers.depthBuffer));

  const GLfloat zoomX = gc->pixel.transfer.zoomX;
  info->zoomX = zoomX;
  if ((GLint)__glFloatBits(zoomX) > 0) {
    info->xSign = 1;
    info->zoomXClamped = zoomX > 1.0f ? zoomX : 1.0f;
  } else {
    info->xSign = -1;
    // (-1, +0]: the patterns below that of -1.0 as unsigned numbers.
    info->zoomXClamped = __glFloatBits(zoomX) < __glFloatBits(-1.0f) ? -1.0f : zoomX;
  }

  const GLfloat zoomY = gc->pixel.transfer.zoomY;
  if (gc->drawable.yInverted) {
    info->zoomY = -zoomY;
  } else {
    info->zoomY = zoomY;
    info->drawY += gc->limits.subpixelEpsilon;
  }
  info->ySign = (GLint)__glFloatBits(info->zoomY) > 0 ? 1 : -1;
}

// The read position of the first row: rows run downward in a y-inverted drawable.
void readPosition(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y) {
  // In 64 bits: a position near the end of the 32-bit range must not wrap round into the window.
  const long long biasY = gc->limits.windowBiasY;
  info->readX = (GLfloat)((long long)x + gc->limits.windowBiasX);
  info->readY = (GLfloat)(gc->drawable.yInverted ? biasY + gc->drawable.height - (long long)y - 1
                                                 : biasY + (long long)y);
}

void loadModes(PixelImageDesc *side, const PixelStoreModes &m, GLint width) {
  side->swapBytes = m.swapBytes;
  side->lsbFirst = m.lsbFirst;
  side->rowLength = m.rowLength > 0 ? m.rowLength : width;
  side->skipRows = m.skipRows;
  side->skipPixels = m.skipPixels;
  side->alignment = m.alignment;
}

}  // namespace

void __glPxLoadUnpackModes(GlContext *gc, PixelSpanInfo *info, GLubyte packed) {
  if (packed) {
    // Images stored in display lists are tightly packed, whatever the modes were at compile time.
    const PixelStoreModes neutral = {0, 0, 0, 0, 0, 1};
    loadModes(&info->src, neutral, info->width);
  } else {
    loadModes(&info->src, gc->pixel.unpackModes, info->width);
  }
}

void __glPxLoadPackModes(GlContext *gc, PixelSpanInfo *info) {
  loadModes(&info->dst, gc->pixel.packModes, info->width);
}

void __glPxInitDrawSpanInfo(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLenum format,
                            GLenum type, const void *pixels) {
  memset(info, 0, sizeof *info);
  drawSide(gc, info);
  info->width = width;
  info->height = height;
  info->src.format = format;
  info->src.type = type;
  info->src.pixels = pixels;
  // Colour indices drawn into an RGBA buffer become colours on the way.
  info->dst.format = format == GL_COLOR_INDEX && gc->visual.rgbaMode ? GL_RGBA : format;
  info->baseFormat = info->dst.format;
  info->dst.type = GL_FLOAT;
  info->dst.elementSize = 4;
  info->dst.pixels = nullptr;
  info->dst.swapBytes = 0;
}

void __glPxInitReadSpanInfo(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y, GLint width, GLint height,
                            GLenum format, GLenum type, void *pixels) {
  memset(info, 0, sizeof *info);
  readPosition(gc, info, x, y);
  info->width = width;
  info->height = height;
  info->dst.format = info->baseFormat = format;
  info->dst.type = type;
  info->dst.pixels = pixels;
  info->zoomX = 1.0f;
  info->drawX = 0.0f;
  __glPxLoadPackModes(gc, info);
  frameBufferSide(gc, &info->src);
}

void __glPxInitCopySpanInfo(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y, GLint width, GLint height,
                            GLenum format) {
  memset(info, 0, sizeof *info);
  drawSide(gc, info);
  readPosition(gc, info, x, y);
  info->width = width;
  info->height = height;
  info->dst.format = info->baseFormat = format;
  // Depth and stencil copies too: the reader is chosen by the destination format.
  frameBufferSide(gc, &info->src);
  frameBufferSide(gc, &info->dst);
  info->dst.format = format;
  info->clampToUnit = 1;
  info->scaleToBuffer = 1;
}

void __glPxInitCopyTexInfo(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y, GLint width, GLint height) {
  readPosition(gc, info, x, y);
  frameBufferSide(gc, &info->src);
  info->width = width;
  info->height = height;
  info->drawX = 0.0f;
  info->zoomX = 1.0f;
  info->src.skipPixels = info->src.skipRows = 0;
  info->src.lsbFirst = 0;
  info->src.rowLength = width;
  info->src.alignment = 1;
}

void __glPxInitTexImageInfo(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLint depth,
                            GLenum format, GLenum type, const void *pixels, GLubyte packed) {
  (void)depth;  // the pixel paths move one image at a time
  info->width = width;
  info->height = height;
  info->src.format = format;
  info->src.type = type;
  info->src.pixels = pixels;
  info->drawX = 0.0f;
  info->zoomX = 1.0f;
  __glPxLoadUnpackModes(gc, info, packed);
}
