// The texture-object entry points: names, bindings, priorities and residency.
#include "frame/glapi.h"
#include "frame/namespace.h"
#include "frame/state_util.h"
#include "frame/validate.h"

// A negative count is an error, while a zero count or a null array returns silently with no names
// generated. As in the other entry points here, a call between glBegin and glEnd is turned away
// before its arguments are looked at.
extern "C" void APIENTRY glGenTextures(GLsizei n, GLuint *textures) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (n > 0 && textures) __glNameSpaceGenNames(gc, gc->textureUnits.textureNames, n, textures);
}

extern "C" void APIENTRY glBindTexture(GLenum target, GLuint texture) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateForReentry(gc);
  GLint index;
  if (target == GL_TEXTURE_1D) {
    index = TEXTURE_TARGET_1D;
  } else if (target == GL_TEXTURE_2D) {
    index = TEXTURE_TARGET_2D;
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // The binding goes to the currently selected texture unit. An unknown target has returned by
  // now, leaving the binding and the dirty state as they were.
  __glBindTextureToUnit(gc, (GLint)gc->current.currentTexUnit, index, texture);
  __glMarkDirty(gc, DIRTY_TEXTURE);
}

// A deleted name that unit 0 has bound gives way to the default object of its target there.
static void unbindDeletedName(GlContext *gc, GLuint name) {
  for (GLint t = 0; t < TEXTURE_TARGETS; t++) {
    const TextureObject *tex = gc->textureUnits.bound[0][t];
    // Matching is by name, and the search stops at the first target that holds it. Name 0 does not
    // get here, because glDeleteTextures handles it separately.
    if (!tex || tex->name != name) continue;
    __glBindTextureToUnit(gc, 0, t, 0);
    __glMarkDirty(gc, DIRTY_GENERAL);
    return;
  }
}

extern "C" void APIENTRY glDeleteTextures(GLsizei n, const GLuint *textures) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (n == 0) return;
  NameSpace *ns = gc->textureUnits.textureNames;
  // Consecutive names go to the name space as one run.
  GLuint first = textures[0], next = textures[0];
  // The pending run is first up to but not including next. For 5, 6, 7, 9 the run grows to [5, 8);
  // 9 differs from next, so 5 to 7 are deleted as a range of three, and 9 is left for the call
  // after the loop.
  for (GLsizei i = 0; i < n; i++) {
    const GLuint name = textures[i];
    // Zero is skipped, but it ends the run, and a new empty one starts at the following name. The
    // range passed on can therefore have length zero, as when the array begins or ends with 0.
    if (name == 0) {
      __glNameSpaceDeleteRange(gc, ns, first, next - first);
      first = next = i + 1 < n ? textures[i + 1] : 0;
      continue;
    }
    // The name is unbound before the range that contains it is handed to the name space for
    // deletion.
    unbindDeletedName(gc, name);
    if (name != next) {
      __glNameSpaceDeleteRange(gc, ns, first, next - first);
      first = name;
    }
    next = name + 1;
  }
  __glNameSpaceDeleteRange(gc, ns, first, next - first);
}

extern "C" void APIENTRY glPrioritizeTextures(GLsizei n, const GLuint *textures, const GLclampf *priorities) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GlTextureUnits *tu = &gc->textureUnits;
  for (GLsizei i = 0; i < n; i++) {
    // Zero and names that are not found are passed over without an error, and the rest of the
    // array is still processed.
    if (textures[i] == 0) continue;
    TextureObject *tex = (TextureObject *)__glNameSpaceLock(gc, tu->textureNames, textures[i]);
    if (!tex) continue;
    const GLfloat p = __glClampf(priorities[i], 0.0f, 1.0f);
    tex->priority = p;
    const GLint t = tex->targetIndex;
    TextureObject *bound = tu->bound[0][t];
    // The priority is stored in up to three places: the object found by name, the object bound on
    // unit 0, and that unit's binding state. Changing only the first could leave the bound copies
    // with the old value.
    if (bound && bound->name == tex->name) {
      bound->priority = p;
      gc->texture.units[0].bindings[t].priority = p;
    }
    __glReleaseTexture(gc, tex);
  }
}

extern "C" GLboolean APIENTRY glAreTexturesResident(GLsizei n, const GLuint *textures, GLboolean *residences) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return GL_FALSE;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return GL_TRUE;
  }
  if (n == 0) return GL_FALSE;
  GLboolean all = GL_TRUE;
  for (GLsizei i = 0; i < n; i++) {
    TextureObject *tex =
        textures[i] ? (TextureObject *)__glNameSpaceLock(gc, gc->textureUnits.textureNames, textures[i]) : nullptr;
    // An unknown name ends the query with an error; the answers already written for earlier
    // entries stay in residences. Nothing is locked at this point, so there is nothing to release.
    if (!tex) {
      __glSetError(GL_INVALID_VALUE);
      return GL_FALSE;
    }
    // Resident here means that the texture is complete and its levels have storage.
    const GLboolean resident = __glIsTextureComplete(gc, tex, 0) && __glTexLevelsHaveStorage(gc, tex);
    residences[i] = resident;
    if (!resident) all = GL_FALSE;
    __glReleaseTexture(gc, tex);
  }
  return all;
}

extern "C" GLboolean APIENTRY glIsTexture(GLuint texture) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return GL_FALSE;
  if (texture == 0) return GL_FALSE;
  // The look-up serves only as an existence test, so a successful lock is released at once.
  TextureObject *tex = (TextureObject *)__glNameSpaceLock(gc, gc->textureUnits.textureNames, texture);
  if (!tex) return GL_FALSE;
  __glReleaseTexture(gc, tex);
  return GL_TRUE;
}
