// Set-up, defaults and teardown of a context's texture state.
#include <string.h>

#include "frame/context.h"

GLboolean __glInitTextureState(GlContext *gc) {
  gc->limits.textureTargets = TEXTURE_TARGETS;
  gc->limits.maxTextureSize = 1 << (gc->limits.maxTextureLevels - 1);
  GLboolean ok = GL_TRUE;
  for (GLint u = 0; u < gc->limits.textureUnits && u < (GLint)TEXTURE_UNITS; u++) {
    TextureUnitState *unit = &gc->texture.units[u];
    unit->env = (TextureEnvironment *)gc->imports.calloc(gc, (size_t)gc->limits.textureEnvsPerUnit,
                                                         sizeof(TextureEnvironment));
    if (!unit->env) ok = GL_FALSE;
  }
  return ok;
}

void __glDefaultTextureState(GlContext *gc) {
  static const GLfloat kPlaneS[4] = {1, 0, 0, 0}, kPlaneT[4] = {0, 1, 0, 0};
  for (GLint u = 0; u < gc->limits.textureUnits && u < (GLint)TEXTURE_UNITS; u++) {
    TextureUnitState *unit = &gc->texture.units[u];
    for (TexGenCoordState &c : unit->texGen) {
      memset(&c, 0, sizeof(c));
      c.mode = GL_EYE_LINEAR;
    }
    TexGenCoordState &s = unit->texGen[0], &t = unit->texGen[1];
    memcpy(s.eyePlane, kPlaneS, sizeof(kPlaneS));
    memcpy(s.objectPlane, kPlaneS, sizeof(kPlaneS));
    memcpy(t.eyePlane, kPlaneT, sizeof(kPlaneT));
    memcpy(t.objectPlane, kPlaneT, sizeof(kPlaneT));
    for (TextureBindingRecord &b : unit->bindings) {
      b = TextureBindingRecord{GL_REPEAT, GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, {0, 0, 0, 0}, 0, 1.0f};
    }
    for (GLint e = 0; unit->env && e < gc->limits.textureEnvsPerUnit; e++)
      unit->env[e] = TextureEnvironment{GL_MODULATE, {0, 0, 0, 0}};
    for (GLfloat &f : unit->ones) f = 1.0f;
  }
}

void __glFreeTextureState(GlContext *gc) {
  for (TextureUnitState &unit : gc->texture.units) {
    if (unit.env) gc->imports.free(gc, unit.env);
    unit.env = nullptr;
  }
}

void __glShareTextureNameSpace(GlContext *gc, GlContext *other) {
  gc->textureUnits.textureNames = other->textureUnits.textureNames;
}
