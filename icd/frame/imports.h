// The procedures the window-system layer lends a context (GlImports) and those the context lends
// back (GlExports).
#pragma once

#include "frame/gltypes.h"

struct GlImports {
  void *(*alloc)(GlContext *gc, size_t bytes);
  void *(*calloc)(GlContext *gc, size_t count, size_t size);
  void *(*realloc)(GlContext *gc, void *block, size_t bytes);
  void (*free)(GlContext *gc, void *block);
  void *(*getDrawablePrivate)(GlContext *gc);
  void (*getDrawableSize)(GlContext *gc, GLint *width, GLint *height);
  void *(*getFrameBase)(GlContext *gc);
  // Takes the window's present size, place and state after its change counter moved.
  void (*followWindow)(GlContext *gc);
  void *contextHandle;
};

struct GlExports {
  GLboolean (*destroy)(GlContext *gc);
  GLboolean (*loseCurrent)(GlContext *gc);
  GLboolean (*makeCurrent)(GlContext *gc);
  GLboolean (*shareLists)(GlContext *gc, GlContext *other);
  void (*copyContext)(GlContext *dst, GlContext *src, GLuint mask);
  void (*notifySwap)(GlContext *gc);
  GLboolean (*notifyResize)(GlContext *gc, GLint width, GLint height);
  // Brackets around direct access to the drawable's buffers; they nest (hardware contexts only).
  GLboolean (*beginDrawableAccess)(GlContext *gc);
  void (*endDrawableAccess)(GlContext *gc);
};
