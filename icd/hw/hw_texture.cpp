// The hardware layer's texture hooks and its alpha-4 texel format.
#include "hw/hw_texture.h"

#include "hw/hw_context.h"
#include "raster/texture_image.h"

// Pairs each texture object made here with a zeroed chip record and routes its level allocation,
// stores and destruction to the hardware layer. Once the hooks are installed, a context creates
// its textures through this constructor. Destruction takes the chip's copy away before the record
// and the levels go.
TextureHookRecord __glHwTextureHookRecord = {0, __glDropCounterHook, __glNopHook};

void __glHwInitTextureHooks(GlContext *gc) {
  gc->textureUnits.construct = __glHwNewTexture;
  __glHwTextureHookRecord.attachCount++;
  gc->textureUnits.hookRecord = &__glHwTextureHookRecord;
}

HwChannelState *__glHwTextureChannel(GlContext *gc) {
  // The makeCurrent pointer serves as the type test: only a match makes the cast to HwContext
  // valid.
  return gc->exports.makeCurrent == __glHwMakeCurrent ? &((HwContext *)gc)->hw : nullptr;
}

TextureObject *__glHwNewTexture(GlContext *gc, GLuint name, GLint targetIndex) {
  TextureObject *tex = __glNewTextureObject(gc, name, targetIndex);
  if (!tex) return nullptr;
  tex->hwMemory = (HwTexMemory *)gc->imports.calloc(gc, 1, sizeof(HwTexMemory));
  if (!tex->hwMemory) {
    __glFreeTexObjectLevels(gc, tex);
    return nullptr;
  }
  // With this flag set, __glHwUnloadTexture returns at once, so an object never laid out can be
  // destroyed.
  tex->hwMemory->flags = TEX_LAYOUT_PENDING;
  tex->destroy = __glHwFreeTexture;
  const bool proxy = targetIndex == TEXTURE_TARGET_PROXY_1D || targetIndex == TEXTURE_TARGET_PROXY_2D;
  tex->allocLevel = proxy ? __glAllocProxyTexLevel : __glHwTexImageLevel;
  tex->storeImage = __glHwStoreTexImage;
  tex->copyFromFramebuffer = __glHwCopyTexFromFramebuffer;
  return tex;
}

void __glHwFreeTexture(GlContext *gc, TextureObject *tex) {
  // Unloading comes first because it reads the record, unlinks it from the LRU list and frees its
  // older copies.
  if (tex->hwMemory && tex->levels && tex->levels[0]->border == 0 && __glHwTextureChannel(gc))
    __glHwUnloadTexture(gc, tex);
  // __glHwFreeTexMemory frees only records flagged TEX_OLD_COPY, so the live one is freed here.
  if (tex->hwMemory) gc->imports.free(gc, tex->hwMemory);
  tex->hwMemory = nullptr;
  __glFreeTexObjectLevels(gc, tex);
}

// Alpha in the high nibble of a 16-bit element: the shared decoder, as every other format's fetch.
void __glHwFetchAlpha4(TextureLevel *level, TextureObject *tex, void *, GLint row, GLint column,
                       GLubyte texel[4]) {
  texelfmt::storeCarried<texelfmt::A4>(texelfmt::plainAt<texelfmt::A4>(tex, level, row, column), texel);
}

void __glHwFetchAlpha4Border(TextureLevel *level, TextureObject *tex, void *, GLint row, GLint column,
                             GLubyte texel[4]) {
  texelfmt::storeCarried<texelfmt::A4>(texelfmt::borderedAt<texelfmt::A4>(tex, level, row, column), texel);
}

const TexelFormat __glHwTexelFormatA4 = {
    TEXEL_A4, 0, 0, 0, 0, 4, 0, 0, 16, GL_ALPHA, PX_STORAGE_A4, 2, __glHwFetchAlpha4, __glHwFetchAlpha4Border,
    nullptr, nullptr, 0, 0};
