// Storage formats of texture levels: one constant record per format, with the component sizes,
// the pixel-transfer format and type that images convert through, and the two texel fetches.
#pragma once

#include "raster/texel_decode.h"
#include "raster/texture_state.h"
#include "pixel/pixel_storage_codes.h"

struct TexelFormat {
  GLint index;
  GLint reserved0;
  GLint redBits, greenBits, blueBits, alphaBits, luminanceBits, intensityBits;
  GLint bitsPerTexel;
  GLenum transferFormat;
  GLenum transferType;
  GLint elementSize;  // bytes per transfer element: the row alignment of the level
  TexelFetchProc fetch;
  TexelFetchProc borderFetch;  // levels with a one-texel border
  void *storeStep;
  void *readBackStep;
  GLint reserved1, reserved2;
};

enum : GLint {
  TEXEL_L8 = 0,
  TEXEL_L8A8,
  TEXEL_RGB888,
  TEXEL_RGB332,
  TEXEL_RGB555,
  TEXEL_RGB565,
  TEXEL_RGBA8888,
  TEXEL_RGBA4444,
  TEXEL_ARGB4444,
  TEXEL_RGBA5551,
  TEXEL_ARGB1555,
  TEXEL_A8,
  TEXEL_I8,
  TEXEL_CI8,
  TEXEL_CI16,
  TEXEL_FORMAT_COUNT,
  TEXEL_A4 = 15,  // the hardware layer's own record
};

extern const TexelFormat __glTexelFormats[TEXEL_FORMAT_COUNT];

#define __GL_TEXEL_FETCH(name)                                                                  \
  void __glFetchTexel##name(TextureLevel *level, TextureObject *tex, void *unused, GLint row,  \
                            GLint column, GLubyte texel[4]);                                   \
  void __glFetchTexel##name##Border(TextureLevel *level, TextureObject *tex, void *unused,     \
                                    GLint row, GLint column, GLubyte texel[4]);
__GL_TEXEL_FETCH(L8)
__GL_TEXEL_FETCH(L8A8)
__GL_TEXEL_FETCH(RGB888)
__GL_TEXEL_FETCH(RGB332)
__GL_TEXEL_FETCH(RGB555)
__GL_TEXEL_FETCH(RGB565)
__GL_TEXEL_FETCH(RGBA8888)
__GL_TEXEL_FETCH(RGBA4444)
__GL_TEXEL_FETCH(ARGB4444)
__GL_TEXEL_FETCH(RGBA5551)
__GL_TEXEL_FETCH(ARGB1555)
__GL_TEXEL_FETCH(A8)
__GL_TEXEL_FETCH(I8)
__GL_TEXEL_FETCH(CI8)
__GL_TEXEL_FETCH(CI16)
#undef __GL_TEXEL_FETCH

