// The hardware layer's texture hooks: the texture-object constructor and destroy procedure that
// every context uses, the hook record, and the layer's own alpha-in-four-bits texel format.
#pragma once

#include "raster/texel_format.h"

// The chip's copy of a texture object; nothing is kept in texture memory until uploads exist.
struct HwTexMemory {
  GLuint residentBytes;
};

extern TextureHookRecord __glHwTextureHookRecord;
extern const TexelFormat __glHwTexelFormatA4;

void __glHwInitTextureHooks(GlContext *gc);
TextureObject *__glHwNewTexture(GlContext *gc, GLuint name, GLint targetIndex);
void __glHwFreeTexture(GlContext *gc, TextureObject *tex);
void __glHwFetchAlpha4(TextureLevel *level, TextureObject *tex, void *unused, GLint row, GLint column,
                       GLubyte texel[4]);
void __glHwFetchAlpha4Border(TextureLevel *level, TextureObject *tex, void *unused, GLint row,
                             GLint column, GLubyte texel[4]);
