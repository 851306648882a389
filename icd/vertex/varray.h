// Client vertex arrays: one GlArrayState per array and the block of array-path state around them.
// The block's leading fields are what the enables and the client attribute stack use; the array
// path's working fields follow them.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

// Sends one element, given its address, through the live dispatch table.
typedef void(APIENTRY *GlArrayElementProc)(const void *element);
// Converts one element into a vertex.
typedef void (*GlArrayFetchProc)(GlContext *gc, const void *element, GlVertex *v);

struct GlArrayState {
  const void *pointer;
  GLint size;
  GLenum type;
  GLint stride;      // userStride, or the packed element size when userStride is 0
  GLint userStride;
  GLint count;       // from the EXT pointer calls; 0 after the core ones
  GlArrayElementProc elementProc;
  GlArrayFetchProc fetchProc;
};

// enabledArrays bits.
enum : GLuint {
  ARRAY_NORMAL = 0x01,
  ARRAY_COLOR = 0x02,
  ARRAY_TEXCOORD = 0x04,
  ARRAY_INDEX = 0x08,
  ARRAY_EDGEFLAG = 0x10,
  ARRAY_VERTEX = 0x20,
};

struct GlArrayBlock {
  GlArrayState vertexArray;
  GlArrayState normalArray;
  GlArrayState colorArray;
  GlArrayState indexArray;
  GlArrayState texCoordArray;
  GlArrayState edgeFlagArray;
  GLuint arrayFormat;        // type and size codes per array
  GLuint enabledFormatMask;  // arrayFormat's fields of the enabled arrays
  GLuint enabledArrays;      // ARRAY_* bits
  GLuint arrayFlags;
  GLuint arraySizeFlag;
  GLint lockFirst;
  GLint lockCount;
};
