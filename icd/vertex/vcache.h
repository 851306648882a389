#pragma once

#include "frame/gltypes.h"

struct GlVertex;

// Vertex-cache state. Validation reads `enabled` for the finish need mask; the cache itself
// completes the record in this field order.
struct GlVertexCache {
  GlVertex *vertices;  // slot 0: the vertex buffer of the array path
  GLint count;
  GLint step;
  GLuint flags;
  GLubyte enabled;  // the cache is in use
};
