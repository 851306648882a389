// Set-up, defaults and teardown of a context's texture state, and the life of texture objects:
// construction, release and the freeing of their levels.
#include <string.h>

#include "frame/context.h"
#include "frame/namespace.h"
#include "hw/hw_context.h"

#ifdef __i386__
// Builds, resets and tears down what a context holds for texturing. Initialisation runs the
// hardware hooks, then allocates each unit's environments, the name space and one default object
// per target, which all units start out bound to. The defaults pass fills those records in, so it
// runs after initialisation. Lifetime rests on reference counts: an object goes through its own
// destroy pointer when its last reference drops, while the name space may be shared between
// contexts and counts its users separately.
static_assert(sizeof(TextureEnvironment) == 20, "environment entries are 20 bytes");
static_assert(sizeof(TexGenCoordState) == 36, "mode and two planes");
static_assert(sizeof(TextureBindingRecord) == 40, "eight parameter words, name and priority");
#endif

// A NaN fails both ordered comparisons, so the self-inequality test sends it to high and the
// result is a number whenever the bounds are.
GLfloat __glClampf(GLfloat x, GLfloat low, GLfloat high) {
  if (x < low) return low;
  if (x > high || x != x) return high;
  return x;
}

void __glFetchTexelNone(TextureLevel *, TextureObject *, void *, GLint, GLint, GLubyte *) {}

GLint __glTexLevelNoStorage(GlContext *, TextureObject *, GLint) { return 0; }

static void emptyLevel(TextureLevel *level) {
  // Clearing the buffer pointers as well lets a level be freed twice, since the second pass finds
  // null and skips it. The format and fetch procedure must be set after the wipe.
  memset(level, 0, sizeof(*level));
  level->requestedFormat = 1;
  level->fetch = __glFetchTexelNone;
}

void __glFreeTexLevelStorage(GlContext *gc, TextureObject *tex, GLint level) {
  TextureLevel *l = tex->levels[level];
  if (l->buffer) gc->imports.free(gc, l->buffer);
  if (l->fbCopy) gc->imports.free(gc, l->fbCopy);
  emptyLevel(l);
}

void __glFreeTexObjectLevels(GlContext *gc, TextureObject *tex) {
  if (tex->levels) {
    for (GLint i = 0; i < gc->limits.maxTextureLevels; i++)
      if (tex->freeLevel) tex->freeLevel(gc, tex, i);
    // The constructor allocates all level records as one block with levels[0] at its start, so
    // this single free covers them. It has to follow the loop, which still reads the records, and
    // precede the free of the pointer array it is read from.
    gc->imports.free(gc, tex->levels[0]);  // the block of all levels
    gc->imports.free(gc, tex->levels);
  }
  if (tex->colorTable.data) gc->imports.free(gc, tex->colorTable.data);
  gc->imports.free(gc, tex);
}

void __glReleaseTexture(GlContext *gc, void *object) {
  TextureObject *tex = (TextureObject *)object;
  if (--tex->refcount == 0) tex->destroy(gc, tex);
}

TextureObject *__glNewTextureObject(GlContext *gc, GLuint name, GLint targetIndex) {
  const GLint levelCount = gc->limits.maxTextureLevels;
  TextureObject *tex = (TextureObject *)gc->imports.calloc(gc, 1, sizeof(TextureObject));
  if (!tex) return nullptr;
  tex->levels = (TextureLevel **)gc->imports.calloc(gc, (size_t)levelCount, sizeof(TextureLevel *));
  TextureLevel *block = tex->levels ? (TextureLevel *)gc->imports.calloc(gc, (size_t)levelCount, sizeof(TextureLevel))
                                    : nullptr;
  // A null block stands for either failed allocation, so both are undone here and the caller never
  // gets a partly built object.
  if (!block) {
    if (tex->levels) gc->imports.free(gc, tex->levels);
    gc->imports.free(gc, tex);
    return nullptr;
  }
  for (GLint i = 0; i < levelCount; i++) {
    tex->levels[i] = &block[i];
    emptyLevel(&block[i]);
  }
  tex->owner = gc;
  tex->refcount = 1;
  tex->name = name;
  tex->targetIndex = targetIndex;
  tex->imageStored = 0;
  tex->priority = 1.0f;
  tex->wrapS = tex->wrapT = GL_REPEAT;
  tex->minFilter = GL_NEAREST_MIPMAP_LINEAR;
  tex->magFilter = GL_LINEAR;
  tex->colorTable.internalFormat = GL_RGBA;
  // Indexed by target index; the two proxy targets get 0 as their palette target.
  static const GLenum kTableTarget[TEXTURE_TARGETS] = {GL_TEXTURE_1D, GL_TEXTURE_2D, 0, 0};
  tex->colorTable.target = kTableTarget[targetIndex];
  tex->dimension = (targetIndex == TEXTURE_TARGET_1D || targetIndex == TEXTURE_TARGET_PROXY_1D) ? 1 : 2;
  tex->destroy = __glFreeTexObjectLevels;
  tex->pickHook = __glTexLevelNoStorage;
  tex->freeLevel = __glFreeTexLevelStorage;
  return tex;
}

void __glDropCounterHook(GlContext *gc) {
  // Clearing the context's pointer makes a second call do nothing, so a context is counted out
  // only once.
  TextureHookRecord *record = gc->textureUnits.hookRecord;
  if (!record) return;
  record->attachCount--;
  gc->textureUnits.hookRecord = nullptr;
}

void __glNopHook(GlContext *) {}

static const NameSpaceKind kTextureKind = {NAMESPACE_KIND_TEXTURES, nullptr, __glReleaseTexture};

// Limits the unit count to the size of the fixed per-unit arrays: a limit of 4 yields 2, and a
// limit of 1 stays 1.
static GLint unitCount(const GlContext *gc) {
  GLint units = gc->limits.textureUnits;
  return units > (GLint)TEXTURE_UNITS ? (GLint)TEXTURE_UNITS : units;
}

GLboolean __glInitTextureState(GlContext *gc) {
  // The hooks run first because they install the construct procedure that the default objects
  // below are made with.
  void (*hooks)(GlContext *) = (void (*)(GlContext *))__glHwDeviceProcs.textureHooks;
  if (hooks) hooks(gc);
  gc->limits.textureTargets = TEXTURE_TARGETS;
  // The largest level halves down to one texel, so 11 levels give 1 << 10 = 1024.
  gc->limits.maxTextureSize = 1 << (gc->limits.maxTextureLevels - 1);
  // A failure is only noted and the loops carry on, which leaves every pointer either valid or
  // null for teardown.
  GLboolean ok = GL_TRUE;
  const GLint units = unitCount(gc);
  for (GLint u = 0; u < units; u++) {
    TextureUnitState *unit = &gc->texture.units[u];
    unit->env = (TextureEnvironment *)gc->imports.calloc(gc, (size_t)gc->limits.textureEnvsPerUnit,
                                                         sizeof(TextureEnvironment));
    if (!unit->env) ok = GL_FALSE;
  }
  GlTextureUnits *tu = &gc->textureUnits;
  if (!tu->textureNames) {
    tu->textureNames = __glCreateNameSpace(gc, NAMESPACE_KIND_TEXTURES);
    // Texture objects do not start with the generic object header (their second word is the
    // owner), so the name space releases them through the texture release procedure.
    if (tu->textureNames) tu->textureNames->kind = &kTextureKind;
  }
  if (!tu->textureNames) ok = GL_FALSE;
  for (GLint t = 0; t < TEXTURE_TARGETS; t++) {
    TextureObject *tex = tu->construct ? tu->construct(gc, 0, t) : nullptr;
    tu->defaults[t] = tex;
    if (!tex) {
      ok = GL_FALSE;
      continue;
    }
    // Replaces the constructor's single reference with one per unit binding; the entry in defaults
    // is not counted.
    tex->refcount = units;
    for (GLint u = 0; u < units; u++) tu->bound[u][t] = tex;
  }
  return ok;
}

void __glDefaultTextureState(GlContext *gc) {
  static const GLfloat kPlaneS[4] = {1, 0, 0, 0}, kPlaneT[4] = {0, 1, 0, 0};
  for (GLint s = 0; s < gc->limits.textureCoordSets && s < (GLint)TEXTURE_UNITS; s++)
    gc->current.currentTexCoord[s][3] = 1.0f;
  // Unit 1 never generates coordinates nor answers binding queries through these records, but it
  // gets the same defaults so that nothing in it is left undefined.
  for (GLint u = 0; u < unitCount(gc); u++) {
    TextureUnitState *unit = &gc->texture.units[u];
    // The environment array is null if its allocation failed, hence the test. Only the mode is
    // written; the colour keeps its zeros from calloc.
    for (GLint e = 0; unit->env && e < gc->limits.textureEnvsPerUnit; e++) unit->env[e].mode = GL_MODULATE;
    for (TexGenCoordState &c : unit->texGen) {
      // R and Q keep these zero planes, as only S and T are given unit planes below.
      memset(&c, 0, sizeof(c));
      c.mode = GL_EYE_LINEAR;
    }
    memcpy(unit->texGen[0].eyePlane, kPlaneS, sizeof(kPlaneS));
    memcpy(unit->texGen[0].objectPlane, kPlaneS, sizeof(kPlaneS));
    memcpy(unit->texGen[1].eyePlane, kPlaneT, sizeof(kPlaneT));
    memcpy(unit->texGen[1].objectPlane, kPlaneT, sizeof(kPlaneT));
    for (GLint t = 0; t < TEXTURE_TARGETS; t++) {
      TextureBindingRecord &b = unit->bindings[t];
      b = TextureBindingRecord{GL_REPEAT, GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, {0, 0, 0, 0}, 0, 1.0f};
      TextureObject *tex = gc->textureUnits.bound[u][t];
      // Initialisation binds the same default object to every unit, so handling it under unit 0 is
      // enough.
      if (u != 0 || !tex) continue;
      tex->owner = gc;
      tex->dimension = (t == TEXTURE_TARGET_1D || t == TEXTURE_TARGET_PROXY_1D) ? 1 : 2;
      for (GLint i = 0; tex->levels && i < gc->limits.maxTextureLevels; i++) tex->levels[i]->requestedFormat = 1;
    }
    for (GLfloat &f : unit->ones) f = 1.0f;
  }
}

void __glFreeTextureState(GlContext *gc) {
  GlTextureUnits *tu = &gc->textureUnits;
  const GLint units = unitCount(gc);
  for (GLint t = 0; t < TEXTURE_TARGETS; t++) {
    TextureObject *def = tu->defaults[t];
    for (GLint u = 0; u < units; u++) {
      TextureObject *old = tu->bound[u][t];
      // Only textures other than the default give up a reference here; the default's are settled
      // together after the loop.
      if (old && old != def) __glReleaseTexture(gc, old);
      tu->bound[u][t] = def;
    }
    if (def) {
      def->refcount -= units;
      // Destroyed directly rather than through the counted release, so the default goes whatever
      // its count has come to.
      def->destroy(gc, def);
    }
    for (GLint u = 0; u < units; u++) tu->bound[u][t] = nullptr;
    tu->defaults[t] = nullptr;
  }
  tu->textureInUse = nullptr;
  // Another context may still use the name space, so it is destroyed only with its last user.
  if (tu->textureNames && --tu->textureNames->refCount == 0) __glDestroyNameSpace(gc, tu->textureNames);
  tu->textureNames = nullptr;
  // Covers the whole array, not just the units in use; an unused unit's null pointer is skipped.
  for (TextureUnitState &unit : gc->texture.units) {
    if (unit.env) gc->imports.free(gc, unit.env);
    unit.env = nullptr;
  }
  if (tu->hookRecord && tu->hookRecord->detach) tu->hookRecord->detach(gc);
}

void __glShareTextureNameSpace(GlContext *gc, GlContext *other) {
  GlTextureUnits *tu = &gc->textureUnits;
  NameSpace *theirs = other->textureUnits.textureNames;
  // Sharing with itself must stop here: with a count of 1, the next step would destroy the very
  // name space about to be adopted.
  if (!theirs || theirs == tu->textureNames) return;
  // Gives up the old name space before taking the new one. If both counts are 1, the old one is
  // destroyed and the adopted one rises to 2.
  if (tu->textureNames && --tu->textureNames->refCount == 0) __glDestroyNameSpace(gc, tu->textureNames);
  tu->textureNames = theirs;
  theirs->refCount++;
}
