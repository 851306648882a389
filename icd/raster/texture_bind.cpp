// Bindings of texture objects to units and targets, and the completeness checks.
#include "frame/context.h"
#include "frame/namespace.h"

// Resolves texture targets to slots in each unit's binding arrays, swaps the object bound to a
// slot, and decides whether a bound texture can be used. Each slot is held twice: the object
// pointer in textureUnits.bound, and a record of its name and priority in texture.units. A bind
// writes the record back into the outgoing object before loading it from the new one. Completeness
// is cached in the object until its changed flag is set.
static GLint boundTargetIndex(GLenum target) {
  switch (target) {
    case GL_TEXTURE_1D: return TEXTURE_TARGET_1D;
    case GL_TEXTURE_2D: return TEXTURE_TARGET_2D;
    case GL_PROXY_TEXTURE_1D: return TEXTURE_TARGET_PROXY_1D;
    case GL_PROXY_TEXTURE_2D: return TEXTURE_TARGET_PROXY_2D;
    default: return -1;
  }
}

TextureObject *__glLookupBoundTexture(GlContext *gc, GLint unit, GLenum target) {
  GLint t = boundTargetIndex(target);
  return t < 0 ? nullptr : gc->textureUnits.bound[unit][t];
}

GLenum *__glLookupTextureParams(GlContext *gc, GLint unit, GLenum target) {
  // Proxy targets are refused here, although __glLookupBoundTexture would resolve them.
  if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) return nullptr;
  TextureObject *tex = __glLookupBoundTexture(gc, unit, target);
  return tex ? &tex->wrapS : nullptr;
}

TextureBindingRecord *__glLookupTextureTargetState(GlContext *gc, GLint unit, GLenum target) {
  // Testing the target first also guarantees that boundTargetIndex cannot answer -1 as an array
  // index.
  if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) return nullptr;
  return &gc->texture.units[unit].bindings[boundTargetIndex(target)];
}

void __glBindTextureToUnit(GlContext *gc, GLint unit, GLint targetIndex, GLuint name) {
  GlTextureUnits *tu = &gc->textureUnits;
  TextureObject *tex;
  if (name == 0) {
    // Default objects are bound without taking a reference, which is why the release below skips
    // name 0.
    tex = tu->defaults[targetIndex];
  } else {
    tex = (TextureObject *)__glNameSpaceLock(gc, tu->textureNames, name);
    if (!tex) {
      tex = tu->construct(gc, name, targetIndex);
      if (!tex) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
      }
      if (!__glNameSpaceInsert(gc, tu->textureNames, name, tex)) {
        tex->refcount = 0;
        tex->destroy(gc, tex);
        __glSetError(GL_OUT_OF_MEMORY);  // the name space has recorded it already when it could
        return;
      }
      tex->refcount++;  // the binding's, beside the name space's
    } else if (tex->targetIndex != targetIndex) {
      __glSetError(GL_INVALID_OPERATION);
      __glReleaseTexture(gc, tex);
      return;
    }
  }
  TextureBindingRecord *rec = &gc->texture.units[unit].bindings[targetIndex];
  TextureObject *old = tu->bound[unit][targetIndex];
  // The new object is referenced before the old one is released, so rebinding the same name cannot
  // drop its last reference.
  if (old) {
    old->name = rec->name;
    old->priority = rec->priority;
    if (old->name != 0) __glReleaseTexture(gc, old);
  }
  tu->bound[unit][targetIndex] = tex;
  rec->name = tex->name;
  rec->priority = tex->priority;
}

GLboolean __glIsTextureComplete(GlContext *gc, TextureObject *tex, GLint unit) {
  const TextureLevel *l0 = tex->levels[0];
  const TextureEnvironment *env = gc->texture.units[unit].env;
  // The decal test depends on the unit's environment, not on the texture, so it runs before the
  // cached answer and is never stored in it.
  if (env && env[0].mode == GL_DECAL && l0->baseFormat != GL_RGB && l0->baseFormat != GL_RGBA) return GL_FALSE;
  if (!tex->changed) return tex->complete;
  // Recording incomplete first lets every early return below leave the right cached answer.
  tex->complete = 0;
  tex->changed = 0;
  if (l0->width == 0 || l0->height == 0 || l0->depth == 0) return GL_FALSE;
  // Stored sizes include the border on both sides: a 1D level of width 66 and border 1 is 66x3x3,
  // which gives w = 64, h = 1, d = 1.
  const GLint b2 = 2 * l0->border;
  GLint w = l0->width - b2, h = l0->height - b2, d = l0->depth - b2;
  if (l0->baseFormat == GL_COLOR_INDEX &&
      (tex->colorTable.baseFormat == 0 || tex->colorTable.baseFormat == GL_COLOR_INDEX))
    return GL_FALSE;
  if (tex->minFilter != GL_NEAREST && tex->minFilter != GL_LINEAR) {
    for (GLint i = 1; i < gc->limits.maxTextureLevels; i++) {
      // The chain ends at 1x1: an 8x2 base needs levels 4x1, 2x1 and 1x1, and later levels are not
      // looked at.
      if (w == 1 && h == 1) break;
      w = w >> 1 ? w >> 1 : 1;
      h = h >> 1 ? h >> 1 : 1;
      d = d >> 1 ? d >> 1 : 1;
      const TextureLevel *l = tex->levels[i];
      if (l->border != l0->border || l->requestedFormat != l0->requestedFormat || l->width - b2 != w ||
          l->height - b2 != h || l->depth - b2 != d)
        return GL_FALSE;
    }
  }
  tex->complete = 1;
  return GL_TRUE;
}

GLboolean __glTexLevelsHaveStorage(GlContext *gc, TextureObject *tex) {
  for (GLint i = 0; i < gc->limits.maxTextureLevels; i++) {
    const TextureLevel *l = tex->levels[i];
    if (!l->buffer) return GL_FALSE;
    // Without mipmapping only level 0 has to have a buffer.
    if (tex->minFilter == GL_NEAREST || tex->minFilter == GL_LINEAR) return GL_TRUE;
    if (l->width == 1 && l->height == 1) return GL_TRUE;
  }
  return GL_TRUE;
}
