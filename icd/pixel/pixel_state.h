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

struct GlPixelState {
  GlPixelTransferState transfer;
  PixelMap pixelMaps[PIXEL_MAP_COUNT];
  PixelStoreModes packModes;
  PixelStoreModes unpackModes;
  GLenum readBuffer;           // after mapping against the visual
  GLenum readBufferRequested;  // as passed to glReadBuffer
};

// Pixel-state defaults at context creation: scales and zoom 1, the ten maps reset to one zero
// entry, pack and unpack alignment 4, read buffer GL_BACK when double-buffered, else GL_FRONT.
// A map whose entry cannot be allocated is left empty (size 0).
void __glPxInitState(GlContext *gc);
// Frees the pixel maps (context destruction).
void __glPxFreeMaps(GlContext *gc);
