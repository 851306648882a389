// glBitmap: the bitmap procedure that copies the client's bits out, and the render-bitmap
// procedures that draw them at the raster position and move it.
#pragma once

#include "frame/gltypes.h"

// What glBitmap received, for the render-bitmap procedure.
struct BitmapInfo {
  GLint width;
  GLint height;
  GLfloat xorig, yorig;
  GLfloat xmove, ymove;
};

#if defined(KORA_I386)
static_assert(sizeof(BitmapInfo) == 24, "BitmapInfo is six words");
#endif

// Rows of ceil(width / 8) bytes, bottom row first, leftmost pixel in the top bit; null for an
// empty bitmap.
typedef void (*GlRenderBitmapProc)(GlContext *gc, const BitmapInfo *info, const GLubyte *bits);

void __glBitmapProc(GlContext *gc, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                    GLfloat xmove, GLfloat ymove, const GLubyte *bitmap);
void __glRenderBitmap(GlContext *gc, const BitmapInfo *info, const GLubyte *bits);
// glBitmap of bits already packed (a display list's copy): the begin-mode gate and validation,
// then the render-bitmap procedure.
void __glBitmapPacked(GlContext *gc, const BitmapInfo *info, const GLubyte *bits);
// Direct writers for 16-bit RGB and 8-bit colour-index draw buffers (chosen by
// __glPxPickBitmapProc).
void __glPxBitmap16(GlContext *gc, const BitmapInfo *info, const GLubyte *bits);
void __glPxBitmap8(GlContext *gc, const BitmapInfo *info, const GLubyte *bits);

// Shared by every render-bitmap procedure: false when the raster position is invalid (nothing
// happens) or the render mode is not GL_RENDER (the feedback token is written and the position
// moves); true when the caller draws and then calls __glMoveBitmapRasterPos.
GLboolean __glBitmapRenders(GlContext *gc, const BitmapInfo *info);
void __glMoveBitmapRasterPos(GlContext *gc, const BitmapInfo *info);

// Pixel index of a bitmap's first row or column from its window coordinate, truncated. Moves and
// origins take the raster position anywhere a float reaches (or to NaN); such a position is held
// at +-2^30, far outside every window, so that it converts and steps without overflow.
inline GLint __glBitmapPixel(GLfloat v) {
  if (!(v > -1073741824.0f)) return -1073741824;
  if (v > 1073741824.0f) return 1073741824;
  return (GLint)v;
}

// The fragment colour of a bitmap in buffer units: the raster colour, textured and fogged once.
void __glBitmapColor(GlContext *gc, GLfloat color[4]);
// Texturing and fog of a colour (buffer units) at the raster position, as the state has them on:
// the texel at the position's coordinates, fog by its eye depth.
void __glRasterTextureAndFog(GlContext *gc, GLfloat color[4]);
