// The hardware layer's texture hooks: the texture-object constructor and destroy procedure that
// every context uses, the hook record, and the layer's own alpha-in-four-bits texel format.
#pragma once

#include "raster/texel_format.h"

struct IDirectDrawSurface;

// The chip's copy of a texture object: where its levels lie (video memory or the PCI heap) and
// which stored levels it holds. Nothing is placed in texture memory until uploads exist.
struct HwTexMemory {
  GLuint dmaOffset;
  GLubyte *cpuAddress;
  GLuint size;
  GLuint kind;  // HW_TEX_VIDEO_MEMORY or HW_TEX_PCI_HEAP: also the triangle object's handle
  IDirectDrawSurface *surface;
  GLuint kickStamp;
  GLubyte flags;
  GLubyte log2Bottom, log2Top;
  HwTexMemory *lruNext, *lruPrev;
  HwTexMemory *newerCopy, *olderCopy;
  GLfloat coordBias, coordScale;
};

enum : GLuint {
  HW_TEX_VIDEO_MEMORY = 0x100C,
  HW_TEX_PCI_HEAP = 0x100D,
};

// HwTexMemory flags.
enum : GLubyte {
  TEX_LAYOUT_PENDING = 0x1,
  TEX_RESIDENT = 0x2,
  TEX_NO_VIDMEM = 0x4,
  TEX_OLD_COPY = 0x8,
};

extern TextureHookRecord __glHwTextureHookRecord;
extern const TexelFormat __glHwTexelFormatA4;

void __glHwInitTextureHooks(GlContext *gc);
TextureObject *__glHwNewTexture(GlContext *gc, GLuint name, GLint targetIndex);
void __glHwFreeTexture(GlContext *gc, TextureObject *tex);
// 1 when the texture's levels are in texture memory, after placing them there when they were not.
GLboolean __glHwMakeResident(GlContext *gc, TextureObject *tex);
// Level procedures of 1D and 2D objects: the storage-format chooser of levels without border, the
// level allocation, the stores with their hardware follow-up and the sub-image update.
const TexelFormat *__glHwChooseTexFormat(GLenum internalFormat, GLenum *baseFormat);
void *__glHwTexImageLevel(GlContext *gc, TextureObject *tex, GLint level, GLenum internalFormat, GLint width,
                          GLint height, GLint depth, GLint border, GLint dimension);
void __glHwStoreTexImage(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
void __glHwCopyTexFromFramebuffer(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
void __glHwTexSubImage(GlContext *gc, TextureObject *tex, GLint level, GLint x0, GLint y0, GLint x1, GLint y1);
void __glHwFetchAlpha4(TextureLevel *level, TextureObject *tex, void *unused, GLint row, GLint column,
                       GLubyte texel[4]);
void __glHwFetchAlpha4Border(TextureLevel *level, TextureObject *tex, void *unused, GLint row,
                             GLint column, GLubyte texel[4]);
