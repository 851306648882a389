// A current 64 x 64 context for the texture-state tests, with helpers that reach the objects the
// entry points work on.
#pragma once

#include "../window_ortho.h"
#include "fixture.h"
#include "frame/glapi.h"
#include "frame/namespace.h"
#include "frame/thread.h"
#include "vertex/vcache.h"

namespace texturetest {

struct TextureContext : ::testing::Test {
  rastertest::Drawn window{rastertest::kRGB565, 64, 64};
  GlContext *gc = window.gc;

  GLenum error() {
    GLenum e = gc->error;
    gc->error = GL_NO_ERROR;
    return e;
  }
  TextureObject *bound(GLint unit, GLint target) { return gc->textureUnits.bound[unit][target]; }
  TextureBindingRecord &record(GLint unit, GLint target) { return gc->texture.units[unit].bindings[target]; }
  void selectUnit(GLint unit) { gc->current.currentTexUnit = (GLuint)unit; }
  // One unit per pixel of the 64 x 64 window, without dither. The core's glBegin and glEnd are
  // the immediate ones: the vertex cache is reached only through the dispatch table.
  void pixelOrtho() {
    __glTurnVertexCacheOff(gc);
    OrthoOverWindow64();
    glDisable(GL_DITHER);
  }
  // Gives level 0 of an object a 1 x 1 image of a base format without going through the image
  // procedures.
  void fakeImage(TextureObject *tex, GLint level, GLint size, GLenum baseFormat, GLenum requested) {
    TextureLevel *l = tex->levels[level];
    l->width = l->height = size;
    l->depth = 1;
    l->width0 = l->height0 = size;
    l->baseFormat = baseFormat;
    l->requestedFormat = requested;
    if (!l->buffer) l->buffer = gc->imports.calloc(gc, (size_t)size * (size_t)size, 4);
    tex->changed = 1;
  }
};

// A heap that cannot grow a block: the context's realloc for the tests of failed growth.
inline void *failingRealloc(GlContext *, void *, size_t) { return nullptr; }

}  // namespace texturetest
