// The description of one pixel-rectangle operation (DrawPixels, ReadPixels, CopyPixels, texture
// images, colour tables): both image sides, the clipped destination, the zoom and the chain of
// span procedures that moves one row at a time. It lives on the caller's stack for one call.
#pragma once

#include "frame/gltypes.h"

struct PixelSpanInfo;

// Formats and types of this system beside the GL ones: the storage forms of texture images.
#include "pixel/pixel_storage_codes.h"

// One side of a transfer: a client image, texture storage, or a frame-buffer row (pixels null).
struct PixelImageDesc {
  GLenum format;
  GLenum type;
  const void *pixels;
  const void *rowAddress;  // first pixel of the current row; the row loops advance it
  GLint rowStride;         // bytes
  GLint groupSize;         // bytes per pixel
  GLint elementsPerGroup;  // components per pixel (1 for packed and storage types)
  GLint elementSize;       // bytes per element
  GLint swapBytes;
  GLint lsbFirst;
  GLint skipPixels;  // the clips add to it
  GLint skipRows;
  GLint rowLength;
  GLint alignment;
  GLubyte aligned;  // readable in place: no byte swap, and a bitmap starts on a byte boundary
  GLint bitOffset;  // GL_BITMAP: bit of the first pixel within its byte
};

// A span modifier: one row from in to out. Readers fill a row from the frame buffer, renderers
// draw one.
typedef void (*PixelSpanProc)(GlContext *gc, PixelSpanInfo *info, const void *in, void *out);
typedef void (*PixelReadProc)(GlContext *gc, PixelSpanInfo *info, void *out);
typedef void (*PixelRenderProc)(GlContext *gc, PixelSpanInfo *info, const void *in);

enum : GLint { PIXEL_MAX_MODIFIERS = 13 };

struct PixelSpanInfo {
  PixelImageDesc src;
  PixelImageDesc dst;
  GLfloat zoomX, zoomY;  // draw side; 1 for reads; zoomY negated for y-inverted drawables
  GLint width, height;   // source pixels; the clips shrink them
  GLfloat readX, readY;  // biased window position of the current read row
  GLfloat drawX, drawY;  // raster position - 0.5, moved by the clip; drawY is the current row
  GLint startColumn, startRow;
  GLint endColumn;  // one past the last column in the direction of drawing
  GLint columnCount, rowCount;
  GLubyte overlap;  // copies: source and destination intersect
  GLint forwardRows, backwardRows;
  GLint ySign, xSign;
  GLfloat zoomXClamped;  // |zoomX| raised to at least 1, sign kept
  GLint windowZ;
  GLfloat forwardDrawY, backwardDrawY;
  GLint forwardWait, backwardWait;
  GLint forwardReadRow, backwardReadRow;
  GLshort *xSteps;  // the x-zoom step table, owned by the row loop
  GLint modifierCount;
  PixelReadProc firstProc;
  PixelSpanProc modifiers[PIXEL_MAX_MODIFIERS];
  PixelRenderProc finalProc;
  GLubyte clampToUnit;    // signed and float sources are clamped when no transfer step clamps
  GLubyte scaleToBuffer;  // colours travel in colour-buffer units rather than [0, 1]
  GLenum baseFormat;      // the destination format as requested
};

#if defined(KORA_I386)
static_assert(sizeof(PixelImageDesc) == 64, "PixelImageDesc is sixteen words");
#endif

// Set-ups of the kinds of operation. The draw and copy set-ups read the raster position.
void __glPxInitDrawSpanInfo(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLenum format,
                            GLenum type, const void *pixels);
void __glPxInitReadSpanInfo(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y, GLint width, GLint height,
                            GLenum format, GLenum type, void *pixels);
void __glPxInitCopySpanInfo(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y, GLint width, GLint height,
                            GLenum format);
// Source sides only: the caller fills the destination (texture storage or a colour table).
void __glPxInitCopyTexInfo(GlContext *gc, PixelSpanInfo *info, GLint x, GLint y, GLint width, GLint height);
void __glPxInitTexImageInfo(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLint depth,
                            GLenum format, GLenum type, const void *pixels, GLubyte packed);
// The context's unpack modes into src (neutral modes for images already packed into a display
// list), or its pack modes into dst; a row length of 0 means the width.
void __glPxLoadUnpackModes(GlContext *gc, PixelSpanInfo *info, GLubyte packed);
void __glPxLoadPackModes(GlContext *gc, PixelSpanInfo *info);

// Clip in place; false when nothing remains. The draw clip works against the clip box and
// fills the destination columns and rows; the read clip works against the whole drawable.
GLboolean __glPxClipDrawRect(GlContext *gc, PixelSpanInfo *info);
GLboolean __glPxClipReadRect(GlContext *gc, PixelSpanInfo *info);
// Fills the table at info->xSteps: columnCount + 1 entries are always enough.
void __glPxBuildZoomSteps(GlContext *gc, PixelSpanInfo *info);

// Pixels in one row after the first stage: one per destination column once a shrinking x zoom
// has dropped the others, else the source width.
static inline GLint __glPxRowPixels(const PixelSpanInfo *info) {
  return (info->zoomX < 1.0f && info->zoomX > -1.0f) ? info->columnCount : info->width;
}
