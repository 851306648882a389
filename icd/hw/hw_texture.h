// The hardware layer's texture hooks: the texture-object constructor and destroy procedure that
// every context uses, the hook record, and the layer's own alpha-in-four-bits texel format.
#pragma once

#include <math.h>

#include "raster/texel_format.h"

struct HwChannelState;

// flags of a texture record.
enum : GLubyte {
  TEX_LAYOUT_PENDING = 0x1,  // levels not laid out
  TEX_RESIDENT = 0x2,        // has memory and is on the LRU list
  TEX_NO_VIDMEM = 0x4,       // keep out of video memory
  TEX_OLD_COPY = 0x8,        // an older copy kept for queued commands
};

// kind: where the texels lie, also the handle of the triangle object that reads them.
enum : GLuint {
  HW_TEX_VIDEO = 0x100C,
  HW_TEX_PCI = 0x100D,
};

// The chip's copy of a texture object (and of each older copy): square 16-bit levels in Morton
// order from log2Top down to log2Bottom, one after another.
struct HwTexMemory {
  GLuint dmaOffset;  // level 0 within the texture DMA window of `kind`
  GLubyte *cpuAddress;
  GLuint size;
  GLuint kind;
  void *surface;  // the DirectDraw surface of video memory
  GLuint kickStamp;
  GLubyte flags;
  GLubyte log2Bottom, log2Top;
  HwTexMemory *lruNext, *lruPrev;
  HwTexMemory *newerCopy, *olderCopy;
  GLfloat coordBias, coordScale;
};

// The triangles' coordinate bias and scale for a level 0 of side 2^m.
static inline void __glHwSetCoordScale(HwTexMemory *record, GLint m) {
  record->coordBias = ldexpf(7.0f, -(m + 4));
  record->coordScale = ldexpf(1.0f, 11 - m);
}

// Level addressing and the Morton-order copies. The walks step the spread coordinates: the next x
// (in the even bits) and the next y (already in the odd bits) with one add and one mask.
GLuint __glHwSpread(GLuint v);
static inline GLuint __glHwNextSpreadX(GLuint x) { return (x + 0x2AAAAAABu) & 0x55555555u; }
static inline GLuint __glHwNextSpreadY(GLuint y) { return (y + 0x55555556u) & 0xAAAAAAAAu; }
GLubyte *__glHwLevelAddress(const HwTexMemory *record, GLint n);
typedef void (*HwSwizzleProc)(GLint x0, GLint y0, GLint x1, GLint y1, GLint w, GLint h, GLint sourcePitch,
                              const GLushort *source, GLushort *destination);
void __glHwSwizzleCopy(GLint x0, GLint y0, GLint x1, GLint y1, GLint w, GLint h, GLint sourcePitch,
                       const GLushort *source, GLushort *destination);
void __glHwSwizzleStretch(GLint x0, GLint y0, GLint x1, GLint y1, GLint w, GLint h, GLint sourcePitch,
                          const GLushort *source, GLushort *destination);
void __glHwSwizzleShrink(GLint x0, GLint y0, GLint x1, GLint y1, GLint w, GLint h, GLint sourcePitch,
                         const GLushort *source, GLushort *destination);
void __glHwUploadLevel(const GLushort *source, GLint n, HwTexMemory *record, GLint w, GLint h);

// The hardware tail of a context; null for a context that the GL core made on its own (the core's
// tests), whose textures get the hooks but have no chip to go to.
HwChannelState *__glHwTextureChannel(GlContext *gc);

// Texture memory: placement, residency with LRU eviction, copies kept for queued commands.
GLint __glHwISqrt(GLint x);
GLuint __glHwAllocTexMemory(HwChannelState *state, HwTexMemory *record, GLuint bytes);
void __glHwFreeTexMemory(HwChannelState *state, HwTexMemory *record);
GLuint __glHwValidateTexture(GlContext *gc, TextureObject *tex, GLint level, GLint mipmapped);
GLuint __glHwMakeResident(GlContext *gc, TextureObject *tex);
void __glHwCloneTexture(HwChannelState *state, TextureObject *tex);
void __glHwUnloadTexture(GlContext *gc, TextureObject *tex);
void __glHwLruAppend(HwChannelState *state, HwTexMemory *record);
void __glHwLruUnlink(HwChannelState *state, HwTexMemory *record);
void __glHwLruTouch(HwChannelState *state, HwTexMemory *record);
void __glHwEvictAll(HwChannelState *state);

// The hardware context's built-in textures, made at bring-up and freed at teardown.
void __glHwCreateWhiteTexture(HwChannelState *state);
void __glHwCreatePointTexture(HwChannelState *state);
void __glHwCreateLineTexture(HwChannelState *state);
void __glHwFreeWhiteTexture(HwChannelState *state);
void __glHwFreePointTexture(HwChannelState *state);
void __glHwFreeLineTexture(HwChannelState *state);

extern TextureHookRecord __glHwTextureHookRecord;
extern const TexelFormat __glHwTexelFormatA4;

void __glHwInitTextureHooks(GlContext *gc);
TextureObject *__glHwNewTexture(GlContext *gc, GLuint name, GLint targetIndex);
void __glHwFreeTexture(GlContext *gc, TextureObject *tex);
// Level procedures of 1D and 2D objects: the storage-format chooser of levels without border, the
// level allocation, the stores with their hardware follow-up and the sub-image update.
const TexelFormat *__glHwChooseTexFormat(GLenum internalFormat, GLenum *baseFormat);
void *__glHwTexImageLevel(GlContext *gc, TextureObject *tex, GLint level, GLenum internalFormat, GLint width,
                          GLint height, GLint depth, GLint border, GLint dimension);
void __glHwStoreTexImage(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
void __glHwCopyTexFromFramebuffer(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
// A level (re)defined without texels (glTexImage with no pixels): the chip's copy follows its size.
void __glHwTexLevelDefined(GlContext *gc, TextureObject *tex, GLint level);
void __glHwTexSubImage(GlContext *gc, TextureObject *tex, GLint level, GLint x0, GLint y0, GLint x1, GLint y1);
void __glHwFetchAlpha4(TextureLevel *level, TextureObject *tex, void *unused, GLint row, GLint column,
                       GLubyte texel[4]);
void __glHwFetchAlpha4Border(TextureLevel *level, TextureObject *tex, void *unused, GLint row,
                             GLint column, GLubyte texel[4]);
