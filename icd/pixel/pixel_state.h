// Pixel store, transfer and map state of a context.
#pragma once

#include "frame/gltypes.h"

struct PixelStoreModes {
  GLubyte swapBytes;
  GLubyte lsbFirst;
  GLint rowLength;
  GLint skipRows;
  GLint skipPixels;
  GLint alignment;
};

struct PixelMap {
  GLint size;
  void *table;  // size 32-bit entries: integers for I_TO_I and S_TO_S, floats otherwise
};

enum : GLuint { PIXEL_MAP_COUNT = 10 };

// The pixel-transfer group: what GL_PIXEL_MODE_BIT saves together with the read buffer.
struct GlPixelTransferState {
  GLfloat redScale, greenScale, blueScale, alphaScale, depthScale;
  GLfloat redBias, greenBias, blueBias, alphaBias, depthBias;
  GLfloat zoomX, zoomY;
  GLint indexShift, indexOffset;
  GLubyte mapColor, mapStencil;
};

// Derived pixel-transfer state: the flags and the default colour that validation computes, and the
// lookup tables that the pixel paths build from them.
struct PixelTransferCache {
  GLubyte modifyRgba;     // map colour, a colour bias not zero or a colour scale not 1
  GLubyte modifyIndex;    // map colour, an RGBA visual, or a nonzero index shift or offset
  GLubyte modifyDepth;    // depth scale not 1 or depth bias not zero
  GLubyte modifyStencil;  // map stencil, or a nonzero index shift or offset
  GLfloat missingRgba[4];  // what a component that the source lacks becomes, colour-buffer units
  GLfloat *scaleTables[4];
  GLfloat *indexMaskTable;
  GLfloat *curIndexTable;
  GLfloat *curRgbaTables[4];
  GLubyte rgbaTablesValid;
  GLfloat *rgbaTables[4];
  GLubyte indexTableValid;
  GLfloat *indexTable;
  GLubyte indexToRgbaValid;
  GLfloat *indexToRgbaTables[4];
};

struct GlPixelState {
  GlPixelTransferState transfer;
  PixelMap pixelMaps[PIXEL_MAP_COUNT];
  PixelStoreModes packModes;
  PixelStoreModes unpackModes;
  GLenum readBuffer;           // after mapping against the visual
  GLenum readBufferRequested;  // as passed to glReadBuffer
  PixelTransferCache pixelCache;
};

// Pixel-state defaults at the first make-current: scales and zoom 1, the ten maps reset to one zero
// entry, pack and unpack alignment 4, read buffer GL_BACK when double-buffered, else GL_FRONT,
// then the identity scale tables. A map whose entry cannot be allocated is left empty (size 0).
void __glPxInitState(GlContext *gc);
// Gives a map a fresh one-entry table holding 0; a name outside I_TO_I..A_TO_A is GL_INVALID_ENUM.
void __glPxResetMap(GlContext *gc, GLenum map);
// Allocates (once) and fills the five identity tables of the transfer cache. False when they
// could not be allocated: the tables stay null, GL_OUT_OF_MEMORY is recorded, and the pixel paths
// must take a route without tables.
GLboolean __glPxBuildScaleTables(GlContext *gc);
// Frees the maps and every table of the transfer cache (context destruction).
void __glPxFreeMaps(GlContext *gc);

// Argument checks of glDrawPixels and glReadPixels (and of the display-list executor): true when
// the arguments are acceptable, else one error is recorded.
GLboolean __glPxCheckDrawArgs(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type);
GLboolean __glPxCheckReadArgs(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type);
// glDrawPixels after its begin-mode gate: the argument checks, the raster position's validity and
// the render mode, then the context's draw-pixels procedure. `packed`: the image is a display
// list's tightly packed copy.
void __glPxDrawPixelsChecked(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             const GLvoid *pixels, GLboolean packed);
