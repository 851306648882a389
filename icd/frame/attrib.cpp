// The server attribute stack (glPushAttrib, glPopAttrib) and the copyContext export. A push copies
// the groups of its mask into the entry at the top; a pop, and copyContext from another context,
// run the same restore, which copies back only the groups of the mask and, of the always-saved
// enables, only the bits that belong to those groups.
#include "frame/attrib.h"
#include "frame/state_util.h"

// Copies of variable-length arrays that a push takes; allocated before anything is saved so that
// a failed allocation leaves the stack and the state untouched.
struct PushCopies {
  LightSource *lights;
  GLfloat *clipPlanes;
};

static void freeCopies(GlContext *gc, AttribStackEntry *entry) {
  for (AttribTextureUnit &unit : entry->texture) {
    if (unit.env) {
      gc->imports.free(gc, unit.env);
      unit.env = nullptr;
    }
  }
  if (entry->lights) {
    gc->imports.free(gc, entry->lights);
    entry->lights = nullptr;
  }
  if (entry->clipPlanes) {
    gc->imports.free(gc, entry->clipPlanes);
    entry->clipPlanes = nullptr;
  }
}

static size_t lightBytes(GlContext *gc) { return (size_t)gc->limits.maxLights * sizeof(LightSource); }

static size_t envBytes(GlContext *gc) {
  return (size_t)gc->limits.textureEnvsPerUnit * sizeof(TextureEnvironment);
}

static GLint textureUnitCount(GlContext *gc) {
  GLint units = gc->limits.textureCoordSets;
  return units > (GLint)TEXTURE_UNITS ? (GLint)TEXTURE_UNITS : units;
}

static size_t clipPlaneBytes(GlContext *gc) { return (size_t)gc->limits.maxClipPlanes * 4 * sizeof(GLfloat); }

// The parameter mirrors may lag behind glTexParameter on the bound objects: refresh them first.
static void saveTexture(GlContext *gc, AttribStackEntry *entry, bool copyArrays) {
  for (GLint u = 0; u < textureUnitCount(gc); u++) {
    TextureUnitState &unit = gc->texture.units[u];
    for (GLint t = 0; t < TEXTURE_TARGETS; t++) {
      const TextureObject *obj = gc->textureUnits.bound[u][t];
      if (!obj) continue;
      TextureBindingRecord &b = unit.bindings[t];
      b.wrapS = obj->wrapS;
      b.wrapT = obj->wrapT;
      b.minFilter = obj->minFilter;
      b.magFilter = obj->magFilter;
      memcpy(b.borderColor, obj->borderColor, sizeof b.borderColor);
    }
    AttribTextureUnit &saved = entry->texture[u];
    memcpy(saved.texGen, unit.texGen, sizeof saved.texGen);
    memcpy(saved.bindings, unit.bindings, sizeof saved.bindings);
    if (copyArrays) memcpy(saved.env, unit.env, envBytes(gc));
  }
}

// The raster position's window z between the context's sense and GL's (the same turn both ways):
// while the 24-bit depth buffer stores depths mirrored the window transform maps them so. An entry
// keeps GL's, so that a turn of the sense while it lies on the stack (a clear that starts the
// epochs over, a make-current on a window left the other way) cannot bring it back mirrored.
static GLfloat turnedRasterDepth(const GlContext *gc, GLfloat z) {
  return gc->buffers.depthBuffer.depthInverted ? gc->limits.depthScale - z : z;
}

// Saves the groups of mask (and always the enables) from gc into entry. A push has allocated the
// entry's light and clip-plane copies and fills them (copyArrays); copyContext points them at the
// source context's own arrays instead.
static void saveGroups(GlContext *gc, AttribStackEntry *entry, GLbitfield mask, bool copyArrays) {
  entry->mask = mask;
  entry->enables = gc->enables;
  if (mask & GL_CURRENT_BIT) {
    entry->current = gc->current;
    GLfloat &z = entry->current.rasterPos.window[2];
    z = turnedRasterDepth(gc, z);
  }
  if (mask & GL_POINT_BIT) entry->pointState = gc->pointState;
  if (mask & GL_LINE_BIT) entry->lineState = gc->lineState;
  if (mask & GL_POLYGON_BIT) entry->polygonState = gc->polygonState;
  if (mask & GL_POLYGON_STIPPLE_BIT) memcpy(entry->polygonStipple, gc->polygonStipple, sizeof entry->polygonStipple);
  if (mask & GL_PIXEL_MODE_BIT) {
    entry->pixelTransfer = gc->pixel.transfer;
    entry->readBuffer = gc->pixel.readBuffer;
    entry->readBufferRequested = gc->pixel.readBufferRequested;
  }
  if (mask & GL_LIGHTING_BIT) {
    entry->lightingState = gc->lightingState;
    if (copyArrays) memcpy(entry->lights, gc->lightingState.lightSources, lightBytes(gc));
  }
  if (mask & GL_FOG_BIT) entry->fogState = gc->fogState;
  if (mask & GL_DEPTH_BUFFER_BIT) entry->depthState = gc->depthState;
  if (mask & GL_ACCUM_BUFFER_BIT) entry->accumState = gc->accumState;
  if (mask & GL_STENCIL_BUFFER_BIT) entry->stencilState = gc->stencilState;
  if (mask & GL_VIEWPORT_BIT) {
    memcpy(entry->viewport, gc->transform.viewport, sizeof entry->viewport);
    entry->depthNear = gc->transform.depthNear;
    entry->depthFar = gc->transform.depthFar;
    entry->viewportXform = gc->transform.viewportXform;
  }
  if (mask & GL_TRANSFORM_BIT) {
    entry->matrixMode = gc->transform.matrixMode;
    if (copyArrays) memcpy(entry->clipPlanes, gc->transform.eyeClipPlanes, clipPlaneBytes(gc));
  }
  if (mask & GL_COLOR_BUFFER_BIT) entry->colorBufferState = gc->colorBufferState;
  if (mask & GL_HINT_BIT) entry->hintState = gc->hintState;
  if (mask & GL_EVAL_BIT) entry->evalGrid = gc->eval.grid;
  if (mask & GL_LIST_BIT) entry->listBase = gc->listState.listBase;
  if (mask & GL_SCISSOR_BIT) memcpy(entry->scissorBox, gc->transform.scissorBox, sizeof entry->scissorBox);
  if (mask & GL_TEXTURE_BIT) saveTexture(gc, entry, copyArrays);
}

// Texture units: generation, the names bound at the save (bound again where another name took
// their place), the binding records with their parameters (which go back into the bound object
// too), the environments and the enable word. copyContext restores the generation of every unit
// but the rest of unit 0 only.
static void restoreTexture(GlContext *gc, const AttribStackEntry *src, bool fromContext) {
  for (GLint u = 0; u < textureUnitCount(gc); u++) {
    TextureUnitState &unit = gc->texture.units[u];
    const AttribTextureUnit &saved = src->texture[u];
    memcpy(unit.texGen, saved.texGen, sizeof unit.texGen);
    if (fromContext && u > 0) continue;
    for (GLint t = 0; t < TEXTURE_TARGETS; t++) {
      const TextureBindingRecord &b = saved.bindings[t];
      if (b.name != unit.bindings[t].name) {
        __glBindTextureToUnit(gc, u, t, b.name);
        if (unit.bindings[t].name != b.name) continue;  // the object could not be made
      }
      unit.bindings[t] = b;
      TextureObject *obj = gc->textureUnits.bound[u][t];
      if (!obj) continue;
      obj->wrapS = b.wrapS;
      obj->wrapT = b.wrapT;
      obj->minFilter = b.minFilter;
      obj->magFilter = b.magFilter;
      memcpy(obj->borderColor, b.borderColor, sizeof obj->borderColor);
      obj->changed = 1;
    }
    memcpy(unit.env, saved.env, envBytes(gc));
    gc->enables.unitEnables[u] = src->enables.unitEnables[u];
  }
}

static void restoreBits(GLuint *live, GLuint saved, GLuint bits) { *live = (*live & ~bits) | (saved & bits); }

static void mark(GlContext *gc, GLuint dirty) { __glMarkDirty(gc, dirty); }

// Restores the groups of mask from src into gc, in the fixed order that the dependent
// recomputations (clip box, colour material, stipple words) need. fromContext selects the
// copyContext variant, which leaves recomputation to validation and frees nothing.
static void restoreGroups(GlContext *gc, const AttribStackEntry *src, GLbitfield mask, bool fromContext) {
  GlEnables &live = gc->enables;
  const GlEnables &saved = src->enables;

  if (mask & GL_ACCUM_BUFFER_BIT) gc->accumState = src->accumState;
  if (mask & GL_COLOR_BUFFER_BIT) {
    gc->colorBufferState = src->colorBufferState;
    restoreBits(&live.enableFlags, saved.enableFlags,
                ENABLE_ALPHA_TEST | ENABLE_BLEND | ENABLE_INDEX_LOGIC_OP | ENABLE_DITHER | ENABLE_COLOR_LOGIC_OP);
    gc->derivedDirtyMask |= DERIVED_ALPHA;
  }
  if (mask & GL_CURRENT_BIT) {
    gc->current = src->current;
    // The raster position's colour pointer must point into this context's record.
    gc->current.rasterPos.color = gc->current.rasterPos.frontColor;
    GLfloat &z = gc->current.rasterPos.window[2];
    z = turnedRasterDepth(gc, z);
  }
  if (mask & GL_DEPTH_BUFFER_BIT) {
    gc->depthState = src->depthState;
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_DEPTH_TEST);
    mark(gc, DIRTY_DEPTH);
  }
  if (mask & GL_ENABLE_BIT) {
    live = saved;
    if (fromContext) {
      mark(gc, DIRTY_LINE | DIRTY_POLYGON | DIRTY_POINT | DIRTY_LIGHTING | DIRTY_DEPTH | DIRTY_SCISSOR);
      gc->procs.pickColorMaterialProcs(gc);
      gc->procs.applyColor(gc);
    } else {
      mark(gc, DIRTY_LINE | DIRTY_POLYGON | DIRTY_POINT | DIRTY_PIXEL | DIRTY_LIGHTING | DIRTY_DEPTH |
                   DIRTY_SCISSOR);
      gc->procs.pickColorMaterialProcs(gc);
      gc->procs.applyColor(gc);
      gc->procs.computeClipBox(gc);
      gc->procs.resizeBuffers(gc);
    }
  }
  if (mask & GL_EVAL_BIT) {
    gc->eval.grid = src->evalGrid;
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_AUTO_NORMAL);
    live.map1Enables = saved.map1Enables;
    live.map2Enables = saved.map2Enables;
  }
  if (mask & GL_FOG_BIT) {
    gc->fogState = src->fogState;
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_FOG);
  }
  if (mask & GL_HINT_BIT) gc->hintState = src->hintState;
  if (mask & GL_LIGHTING_BIT) {
    GlLightingState &ls = gc->lightingState;
    LightSource *sources = ls.lightSources;
    GLenum ciFace = ls.ciColorMaterialFace, ciParameter = ls.ciColorMaterialParameter;
    ls = src->lightingState;
    ls.lightSources = sources;
    if (fromContext) {
      ls.ciColorMaterialFace = ciFace;
      ls.ciColorMaterialParameter = ciParameter;
    }
    memcpy(sources, src->lights, lightBytes(gc));
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_LIGHTING | ENABLE_COLOR_MATERIAL);
    live.lightEnables = saved.lightEnables;
    mark(gc, DIRTY_LIGHTING);
  }
  if (mask & GL_LINE_BIT) {
    gc->lineState = src->lineState;
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_LINE_STIPPLE | ENABLE_LINE_SMOOTH);
    mark(gc, DIRTY_LINE);
  }
  if (mask & GL_LIST_BIT) gc->listState.listBase = src->listBase;
  if (mask & GL_PIXEL_MODE_BIT) {
    gc->pixel.transfer = src->pixelTransfer;
    gc->pixel.readBuffer = src->readBuffer;
    gc->pixel.readBufferRequested = src->readBufferRequested;
    mark(gc, DIRTY_PIXEL);
  }
  if (mask & GL_POINT_BIT) {
    gc->pointState = src->pointState;
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_POINT_SMOOTH);
    mark(gc, DIRTY_POINT);
  }
  if (mask & GL_POLYGON_BIT) {
    gc->polygonState = src->polygonState;
    restoreBits(&live.enableFlags, saved.enableFlags,
                ENABLE_POLYGON_SMOOTH | ENABLE_CULL_FACE | ENABLE_POLYGON_STIPPLE | ENABLE_POLYGON_OFFSET_POINT |
                    ENABLE_POLYGON_OFFSET_LINE | ENABLE_POLYGON_OFFSET_FILL);
    mark(gc, DIRTY_POLYGON);
  }
  if (mask & GL_POLYGON_STIPPLE_BIT) {
    memcpy(gc->polygonStipple, src->polygonStipple, sizeof gc->polygonStipple);
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_POLYGON_STIPPLE);
    if (fromContext) {
      mark(gc, DIRTY_POLYGON | DIRTY_STIPPLE);
    } else {
      gc->procs.convertStipple(gc);
      mark(gc, DIRTY_POLYGON);
    }
  }
  if (mask & GL_SCISSOR_BIT) {
    memcpy(gc->transform.scissorBox, src->scissorBox, sizeof gc->transform.scissorBox);
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_SCISSOR_TEST);
    mark(gc, DIRTY_SCISSOR);
    if (!fromContext) {
      gc->procs.computeClipBox(gc);
      gc->procs.resizeBuffers(gc);
    }
  }
  if (mask & GL_STENCIL_BUFFER_BIT) {
    gc->stencilState = src->stencilState;
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_STENCIL_TEST);
    gc->derivedDirtyMask |= DERIVED_STENCIL_FUNC | DERIVED_STENCIL_OP;
  }
  if (mask & GL_TEXTURE_BIT) restoreTexture(gc, src, fromContext);
  if (mask & GL_TRANSFORM_BIT) {
    gc->transform.matrixMode = src->matrixMode;
    memcpy(gc->transform.eyeClipPlanes, src->clipPlanes, clipPlaneBytes(gc));
    restoreBits(&live.enableFlags, saved.enableFlags, ENABLE_NORMALIZE);
    live.clipPlaneEnables = saved.clipPlaneEnables;
  }
  if (mask & GL_VIEWPORT_BIT) {
    memcpy(gc->transform.viewport, src->viewport, sizeof gc->transform.viewport);
    gc->transform.depthNear = src->depthNear;
    gc->transform.depthFar = src->depthFar;
    gc->transform.viewportXform = src->viewportXform;
    gc->procs.resizeAndViewport(gc);
  }
}

extern "C" void APIENTRY glPushAttrib(GLbitfield mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GlAttribStacks &stacks = gc->attribStacks;
  if (stacks.attribStackTop >= stacks.attribStack + gc->limits.maxAttribStackDepth) {
    __glSetError(GL_STACK_OVERFLOW);
    return;
  }
  AttribStackEntry *entry = *stacks.attribStackTop;
  if (!entry) {
    entry = (AttribStackEntry *)gc->imports.calloc(gc, 1, sizeof(AttribStackEntry));
    if (!entry) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    *stacks.attribStackTop = entry;
  }
  // Take every copy before saving anything: a failure pushes nothing.
  if (mask & GL_LIGHTING_BIT) {
    entry->lights = (LightSource *)gc->imports.alloc(gc, lightBytes(gc));
  }
  if (mask & GL_TRANSFORM_BIT) {
    entry->clipPlanes = (GLfloat *)gc->imports.alloc(gc, clipPlaneBytes(gc));
  }
  bool failed = ((mask & GL_LIGHTING_BIT) && !entry->lights) || ((mask & GL_TRANSFORM_BIT) && !entry->clipPlanes);
  if (mask & GL_TEXTURE_BIT) {
    for (GLint u = 0; u < textureUnitCount(gc); u++) {
      entry->texture[u].env = (TextureEnvironment *)gc->imports.alloc(gc, envBytes(gc));
      if (!entry->texture[u].env) failed = true;
    }
  }
  if (failed) {
    freeCopies(gc, entry);
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  saveGroups(gc, entry, mask, true);
  stacks.attribStackTop++;
}

extern "C" void APIENTRY glPopAttrib(void) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GlAttribStacks &stacks = gc->attribStacks;
  if (stacks.attribStackTop <= stacks.attribStack) {
    __glSetError(GL_STACK_UNDERFLOW);
    return;
  }
  AttribStackEntry *entry = *--stacks.attribStackTop;
  restoreGroups(gc, entry, entry->mask, false);
  freeCopies(gc, entry);
  entry->mask = 0;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

void __glCopyContextAttribs(GlContext *dst, GlContext *src, GLuint mask) {
  // The restore reads an entry: build one that borrows the source's light and clip-plane arrays.
  AttribStackEntry view{};
  view.lights = src->lightingState.lightSources;
  view.clipPlanes = &src->transform.eyeClipPlanes[0][0];
  for (GLint u = 0; u < textureUnitCount(src); u++) view.texture[u].env = src->texture.units[u].env;
  saveGroups(src, &view, mask, false);
  restoreGroups(dst, &view, mask, true);
  __glMarkDirty(dst, DIRTY_GENERAL);
}

void __glFreeAttribStack(GlContext *gc) {
  AttribStackEntry **slot = gc->attribStacks.attribStack;
  if (!slot) return;
  for (GLint i = 0; i < gc->limits.maxAttribStackDepth && slot[i]; i++) {
    freeCopies(gc, slot[i]);
    gc->imports.free(gc, slot[i]);
    slot[i] = nullptr;
  }
  gc->attribStacks.attribStackTop = slot;
}
